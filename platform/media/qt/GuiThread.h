// Running code on the GUI thread (the thread of the QApplication) from any thread.
#pragma once

#include <functional>

namespace kavroqt {

// True when a QApplication exists, so widgets can be made.
bool guiAvailable();
// True on the thread of the application object (false when there is none).
bool onGuiThread();

// Queues `fn` to the GUI thread and returns at once. False (and `fn` dropped) without an
// application object.
bool postToGuiThread(std::function<void()> fn);

// Runs `fn` on the GUI thread: at once when called there, else queued, waiting up to `waitMs`
// for it to finish. The wait is bounded so that a GUI thread that is itself waiting for the
// caller cannot deadlock it: after the timeout the caller goes on and `fn` runs when the GUI
// thread returns to its event loop. False when `fn` did not run (yet).
bool runOnGuiThread(std::function<void()> fn, int waitMs);

}  // namespace kavroqt
