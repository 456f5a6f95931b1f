// Switches of the program's command line, read before the application object exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StartupOptions {
    bool suspend = false;       // "SUSPEND": started by a predecessor going into system suspend
    bool restartWrite = false;  // "RESTARTWRITE": switch capture on once the cameras are loaded
    bool noSplash = false;      // "NOSPLASH"
    bool noMenu = false;        // "NOMENU": compact mode, no ribbon tab headers
    bool noResize = false;      // "NORESIZE": fixed border at the stored position and size
    bool noMove = false;        // "NOMOVE": the window cannot be moved
    bool noClose = false;       // "NOCLOSE": every request to close is refused
    // "--quit-after <ms>": leave the event loop (and any message box) after this many
    // milliseconds; for smoke tests and unattended checks.
    std::optional<int> quitAfterMs;
};

// Switches are matched without regard to case, with a leading "/" or "-"; anything else is
// ignored.
StartupOptions parseStartupOptions(int argc, char** argv);
StartupOptions parseStartupOptions(const std::vector<std::string>& args);

// Without a display server (no DISPLAY, no WAYLAND_DISPLAY) and no platform chosen by the user
// (QT_QPA_PLATFORM unset), selects Qt's offscreen platform so that the program runs headless.
// Must run before the QApplication is created. Returns true when it chose offscreen.
bool chooseHeadlessPlatformIfNoDisplay();
