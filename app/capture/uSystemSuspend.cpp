/*
 * Holds one process-wide atomic flag behind a setter and getter.
 */
#include "uSystemSuspend.h"

#include <atomic>

namespace {
std::atomic<bool> g_suspending{false};
}

void setSystemSuspending(bool suspending) { g_suspending = suspending; }
bool systemSuspending() { return g_suspending; }
