#pragma once

#include <QIcon>
#include <QString>

// The program's icons, drawn at whatever size they are shown: the program icon ("app"), the
// command icons ("login", "logout", "exit", "lines", "play", "pause", "stop", "forward",
// "back", "start", "end", "volup", "voldown", "save", "export", "filter", "monitor", "users",
// "options", "language", "events", "about", "show", "hide") and the grid's recording icons
// ("recording", "playing").
namespace icons {

QIcon icon(const QString& name);

} // namespace icons
