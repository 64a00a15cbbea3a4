// Names read from a disc become names in a local folder: whatever a disc
// holds, the result is one plain name inside that folder.
#pragma once

#include <QString>

namespace corvana::app {

// The local name for a name read from a disc. "/", "\" and control
// characters become "_"; trailing dots and blanks are dropped (the image
// tree gives names without an extension a trailing dot); a name that is then
// empty, "." or ".." becomes "_"; a name too long for the file system is cut.
// cleaned tells whether the name had to be changed for safety, not merely
// for the trailing dot.
QString SafeLocalName(const QString& discName, bool* cleaned = nullptr);

// A name in folder that no existing entry (file, folder or link) has:
// name itself, else "stem (2).ext", "stem (3).ext", ...
QString FreeName(const QString& folder, const QString& name);

}  // namespace corvana::app
