// The Send To entry: a desktop entry in the file managers' send-to folder
// that starts this program with the files sent to it.
#pragma once

#include <QString>

namespace corvana::gui {

// $XDG_DATA_HOME/Thunar/sendto/corvana.desktop (~/.local/share without XDG_DATA_HOME).
QString SendToPath();

// The entry's content for a program file.
QString SendToEntry(const QString& program);
// Quotes one argument of a desktop entry's Exec key (quoting and escaping of
// the freedesktop.org Desktop Entry format, then of the file's string values).
QString DesktopExecArgument(const QString& argument);
// The program an entry starts (the first word of its Exec key), or empty.
QString SendToTarget(const QString& entryPath);

// Creates (replacing) or removes the entry; false when that failed.
bool CreateSendTo(bool create, const QString& program, const QString& entryPath = SendToPath());

// What the start-up check finds.
enum class SendToState { Missing, Current, OtherProgram };
SendToState CheckSendTo(const QString& program, const QString& entryPath = SendToPath());

}  // namespace corvana::gui
