/*
 * Builds the station's folder paths from environment variables with fixed fallbacks; only
 * ensureFolder touches the disk.
 */
#include "Folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace folders {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return (v && *v) ? std::string(v) : fallback;
}

std::string productUnder(const std::string& root) {
    return joinPath(joinPath(root, kCompanyFolder), kProductFolder);
}

}  // namespace

std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const bool aSlash = a.back() == '/';
    const bool bSlash = b.front() == '/';
    // "/a/" and "/b" each bring a slash, so one is dropped to give "/a/b".
    if (aSlash && bSlash) return a + b.substr(1);
    if (aSlash || bSlash) return a + b;
    return a + "/" + b;
}

std::string commonDataFolder() { return productUnder(envOr("KAVRO_COMMON_APPDATA", "/var/lib")); }

std::string userConfigFolder() {
    std::string root = envOr("KAVRO_USER_CONFIG", "");
    if (root.empty()) root = envOr("XDG_CONFIG_HOME", "");
    if (root.empty()) root = joinPath(envOr("HOME", "/tmp"), ".config");
    return productUnder(root);
}

std::string tempFolder() {
    // Trailing slashes go, so "/tmp//" becomes "/tmp", but a lone "/" stays because it is the
    // root.
    std::string t = envOr("TMPDIR", "/tmp");
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    return t;
}

bool ensureFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so the answer comes from
    // looking at the path itself.
    return std::filesystem::is_directory(path, ec);
}

}  // namespace folders
