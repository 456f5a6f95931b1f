#include "Autostart.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Folders.h"

namespace autostart {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string userConfigRoot() {
    std::string root = envOr("KAVRO_USER_CONFIG", "");
    if (root.empty()) root = envOr("XDG_CONFIG_HOME", "");
    if (root.empty()) root = folders::joinPath(envOr("HOME", "/tmp"), ".config");
    return root;
}

// The string rule of the file format: \s, \n, \t, \r and \\ stand for a space, line feed, tab,
// carriage return and a backslash.
std::string unescapeString(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The first argument of an Exec value (after the string rule): quoted with backslash escapes, or
// up to the first space.
std::string firstExecArgument(const std::string& exec) {
    if (exec.empty()) return {};
    if (exec[0] != '"') return exec.substr(0, exec.find(' '));
    std::string out;
    for (size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        out += exec[i];
    }
    return out;
}

}  // namespace

std::string autostartFilePath() {
    return folders::joinPath(folders::joinPath(userConfigRoot(), "autostart"), "KavroCCTV.desktop");
}

std::string quoteExecArgument(const std::string& arg) {
    // Quoting rule: inside double quotes, '"', '`', '$' and '\' take a backslash. String rule of
    // the file format: every backslash is written as "\\". So '$' becomes "\\$" and '\' "\\\\".
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$') {
            out += "\\\\";
            out += c;
        } else if (c == '\\') {
            out += "\\\\\\\\";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

bool enable(const std::string& programPath) {
    const std::string path = autostartFilePath();
    if (!folders::ensureFolder(std::filesystem::path(path).parent_path().string())) return false;
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f << "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Kavro CCTV\n"
             "Exec="
          << quoteExecArgument(programPath)
          << "\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n";
        if (!f.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

bool disable() {
    std::error_code ec;
    std::filesystem::remove(autostartFilePath(), ec);
    return !std::filesystem::exists(autostartFilePath(), ec);
}

bool isEnabled() { return !registeredProgram().empty(); }

std::string registeredProgram() {
    std::ifstream f(autostartFilePath(), std::ios::binary);
    if (!f) return {};
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("Exec=", 0) == 0) return firstExecArgument(unescapeString(line.substr(5)));
    return {};
}

}  // namespace autostart
