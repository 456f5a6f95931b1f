/*
 * Keeps the shared bridge hosts and their factory behind one lock; createBridge only makes a host,
 * and listing it takes a separate addBridge.
 */
#include "uKvBridgeList.h"

#include <mutex>

#include "uKvExceptions.h"

namespace {

std::mutex g_lock;
std::vector<std::shared_ptr<TKvBridgeHost>> g_bridges;  // guarded by g_lock
TKvBridgeFactory g_factory;                             // guarded by g_lock

}  // namespace

// The copy shares ownership, so hosts in it outlive a later clearBridgeList.
std::vector<std::shared_ptr<TKvBridgeHost>> bridgeList() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_bridges;
}

void addBridge(std::shared_ptr<TKvBridgeHost> bridge) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_bridges.push_back(std::move(bridge));
}

void clearBridgeList() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_bridges.clear();
}

void setBridgeFactory(TKvBridgeFactory factory) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_factory = std::move(factory);
}

std::shared_ptr<TKvBridgeHost> createBridge(const std::string& deviceName) {
    // Copied so the call runs unlocked: a factory that used this list would deadlock on the
    // non-recursive mutex.
    TKvBridgeFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        factory = g_factory;
    }
    if (!factory) throw EKavroCCTVCrossBar("To nie jest wielokanałowe urządzenie przechwytujące");
    return factory(deviceName);
}
