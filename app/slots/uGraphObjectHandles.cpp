/*
 * Maps integers to live graph objects in one table guarded by a mutex. Lookups return the bare
 * pointer after the lock is released, so the lock protects the table and not the object's
 * lifetime.
 */
#include "uGraphObjectHandles.h"

#include <map>
#include <mutex>

#include "app/capture/uKvAsfCap.h"

namespace {
std::mutex handlesLock;
std::map<int64_t, TKvAsfBase*> handles;  // guarded by handlesLock
int64_t lastHandle = 0;                  // guarded by handlesLock
}  // namespace

int64_t registerGraphObject(TKvAsfBase* object) {
    if (!object) return 0;
    std::lock_guard lock(handlesLock);
    // The counter is raised before use, so the first handle is 1, and an erased number is not
    // handed out again.
    handles[++lastHandle] = object;
    return lastHandle;
}

void unregisterGraphObject(int64_t handle) {
    std::lock_guard lock(handlesLock);
    handles.erase(handle);
}

TKvAsfBase* graphObjectByHandle(int64_t handle) {
    std::lock_guard lock(handlesLock);
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second;
}

TKvAsfCap* captureByHandle(int64_t handle) { return dynamic_cast<TKvAsfCap*>(graphObjectByHandle(handle)); }
