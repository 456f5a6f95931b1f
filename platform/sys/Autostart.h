// Starting the program when the user logs in. The per-user "Run" value of the original design
// becomes an XDG autostart entry: "<user config root>/autostart/KavroCCTV.desktop", where the root
// is $KAVRO_USER_CONFIG, else $XDG_CONFIG_HOME, else ~/.config (the same root as Folders.h).
// Desktop sessions that follow the XDG autostart rules start every such entry at login.
#pragma once

#include <string>

namespace autostart {

std::string autostartFilePath();

// Writes the entry whose Exec line starts programPath (quoted as the desktop-entry rules want);
// false when the file cannot be written.
bool enable(const std::string& programPath);
// Removes the entry; true when it is gone afterwards (also when it never existed).
bool disable();
bool isEnabled();
// The program path of the entry's Exec line; empty when there is no entry.
std::string registeredProgram();

// "Exec" value quoting of the desktop-entry rules: the argument in double quotes with '"', '`',
// '$' and '\' escaped by a backslash (and the backslash of the string escaping doubled).
std::string quoteExecArgument(const std::string& arg);

}  // namespace autostart
