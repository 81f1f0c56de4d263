#pragma once

#include <QString>
#include <QStringList>

// How a started program should show itself. Programs started here get no window state passed on,
// so both start the same way.
enum class ShowCommand { Normal, Hidden };

// The shell's "open": a target with a URL scheme ("https://...", "mailto:...") goes to the desktop's
// handler for it; anything else is a program, started detached with the given arguments in the
// current folder. True when the program started or the address was handed over.
bool ShellOpen(const QString& target, const QStringList& arguments = {},
               ShowCommand show = ShowCommand::Normal);

// The application title: the caption of the program's own message boxes. Window captions are
// each window's own text; the title is never added to them.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();
