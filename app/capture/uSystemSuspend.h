// The station's one "the system is entering suspend" flag: set by the main window when the system
// announces a suspend, read by the capture objects (a renderer-device reset then does not restart
// the sinks). Atomic: any thread.
#pragma once

void setSystemSuspending(bool suspending);
bool systemSuspending();
