// Switches of the program's command line that the shell reads before the application object
// exists.
#pragma once

#include <optional>

struct StartupOptions {
    // "--quit-after <ms>": leave the event loop after this many milliseconds (smoke tests).
    std::optional<int> quitAfterMs;
};

StartupOptions parseStartupOptions(int argc, char** argv);

// Without a display server (no DISPLAY, no WAYLAND_DISPLAY) and no platform chosen by the user
// (QT_QPA_PLATFORM unset), selects Qt's offscreen platform so that the program runs headless.
// Must run before the QApplication is created. Returns true when it chose offscreen.
bool chooseHeadlessPlatformIfNoDisplay();
