// The program entry after the application object exists: single instance, database check,
// splash, main window, message loop, shutdown. Returns the process exit code: 0 after a normal
// run (also when the access password was cancelled), 1 when start-up was refused (second
// instance, database missing or unusable, an error during initialisation).
#pragma once

#include "StartupOptions.h"

int runKavroCCTV(const StartupOptions& options);
