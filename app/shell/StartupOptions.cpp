/*
 * Turns the command line into a StartupOptions value and picks a Qt platform from the environment.
 * The argc/argv overload only repacks its arguments for the vector one, which does the matching.
 */
#include "StartupOptions.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

StartupOptions parseStartupOptions(const std::vector<std::string>& args) {
    StartupOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // As the last argument the switch has no value and falls through to the table, where it
        // matches nothing.
        if (a == "--quit-after" && i + 1 < args.size()) {
            try {
                // The value is consumed even when it is no number; a negative one leaves
                // quitAfterMs unset.
                const int ms = std::stoi(args[++i]);
                if (ms >= 0) options.quitAfterMs = ms;
            } catch (const std::exception&) {
                // not a number: the switch is ignored
            }
            continue;
        }
        if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) continue;
        // Only one leading character is dropped: "-nosplash" matches, "--nosplash" does not.
        const char* name = a.c_str() + 1;
        struct {
            const char* name;
            bool StartupOptions::*flag;
        } const table[] = {
            {"SUSPEND", &StartupOptions::suspend},   {"RESTARTWRITE", &StartupOptions::restartWrite},
            {"NOSPLASH", &StartupOptions::noSplash}, {"NOMENU", &StartupOptions::noMenu},
            {"NORESIZE", &StartupOptions::noResize}, {"NOMOVE", &StartupOptions::noMove},
            {"NOCLOSE", &StartupOptions::noClose},
        };
        for (const auto& s : table)
            if (strcasecmp(name, s.name) == 0) options.*(s.flag) = true;
    }
    return options;
}

StartupOptions parseStartupOptions(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parseStartupOptions(args);
}

bool chooseHeadlessPlatformIfNoDisplay() {
    // An empty display variable counts as no display, but QT_QPA_PLATFORM counts as chosen even
    // when empty.
    if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM")) return false;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}
