#pragma once

#include <QString>

// Start of a program at logon, as an XDG autostart desktop entry "<name>.desktop" in the
// "autostart" folder of the user's configuration folder (XDG_CONFIG_HOME, else ~/.config).
// A name that cannot be a file name (empty, ".", "..", containing "/") has no entry: every
// function fails for it.

// The entry's file; empty for a name that cannot have one.
QString autostartEntryPath(const QString& name);
bool autostartEntryExists(const QString& name);
// Writes (or replaces) the entry that runs program with no arguments. The path is quoted as the
// desktop entry format requires, so blanks and shell characters in folders are safe.
bool writeAutostartEntry(const QString& name, const QString& program);
// False when there was no entry or it could not be removed.
bool deleteAutostartEntry(const QString& name);
