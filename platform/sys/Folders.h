// Where the station keeps its files. Every location can be moved by an environment variable,
// and tests always move them to a temporary folder.
//
//   KAVRO_COMMON_APPDATA  root of the machine-wide data (default /var/lib)
//   KAVRO_USER_CONFIG     root of the per-user files (default $XDG_CONFIG_HOME, else ~/.config)
#pragma once

#include <string>

namespace folders {

inline constexpr const char* kCompanyFolder = "Kavro Software";
inline constexpr const char* kProductFolder = "Kavro CCTV";

// <common root>/Kavro Software/Kavro CCTV — database, stock clip, machine registry hive.
std::string commonDataFolder();
// <user root>/Kavro Software/Kavro CCTV — user registry hive and other per-user files.
std::string userConfigFolder();
// The user's temporary folder ($TMPDIR, else /tmp), without a trailing "/".
std::string tempFolder();

// Creates a folder with its parents; true when it exists afterwards.
bool ensureFolder(const std::string& path);

// Joins two path parts with exactly one "/" between them.
std::string joinPath(const std::string& a, const std::string& b);

}  // namespace folders
