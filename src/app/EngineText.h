// The engine (drive, recorder, image tree) speaks Russian in plain C++
// strings. Its texts are translated where they reach the user: here.
#pragma once

#include <QString>

#include <string>

namespace corvana::app {

// The engine's text in the user's language. Texts are looked up whole; texts
// the engine builds from parts are recognised by their patterns, a ">>> "
// mark of the log and a " [reason]" or " (details)" after the text are kept
// and their parts translated. Lines are translated one by one; what is not
// known stays as it is.
QString EngineText(const std::string& text);
QString EngineText(const QString& text);

}  // namespace corvana::app
