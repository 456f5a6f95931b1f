#include "StartupOptions.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

StartupOptions parseStartupOptions(int argc, char** argv) {
    StartupOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
            try {
                const int ms = std::stoi(argv[++i]);
                if (ms >= 0) options.quitAfterMs = ms;
            } catch (const std::exception&) {
                // not a number: the switch is ignored
            }
        }
    }
    return options;
}

bool chooseHeadlessPlatformIfNoDisplay() {
    if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM")) return false;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}
