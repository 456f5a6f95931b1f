#include "BuiltinFilters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Function-local statics: static initialisers of other files of this library register their
// filters and providers before main, in an order nobody controls.
struct Tables {
    std::mutex lock;
    std::vector<BuiltinFilterInfo> filters;  // guarded by lock
    std::deque<std::string> names;           // guarded by lock; stable storage for the class names
    struct Provider {
        CLSID category;
        std::string name;
        DeviceProvider provider;
    };
    std::vector<Provider> providers;  // guarded by lock
};

Tables& tables() {
    static Tables t;
    return t;
}

}  // namespace

bool registerBuiltinFilter(const BuiltinFilterInfo& info, BuiltinCreateFn create) {
    Tables& t = tables();
    const char* name;
    {
        std::lock_guard lk(t.lock);
        bool replaced = false;
        for (auto& f : t.filters)
            if (f.clsid == info.clsid) {
                f = info;
                replaced = true;
            }
        if (!replaced) t.filters.push_back(info);
        name = t.names.emplace_back(info.name).c_str();
    }
    registerBuiltinClass(info.clsid, name, create, "Linux");
    return true;
}

std::vector<BuiltinFilterInfo> builtinFilters() {
    Tables& t = tables();
    std::lock_guard lk(t.lock);
    return t.filters;
}

bool registerDeviceProvider(REFCLSID category, const std::string& name, DeviceProvider provider) {
    Tables& t = tables();
    std::lock_guard lk(t.lock);
    for (auto& p : t.providers)
        if (p.category == category && p.name == name) {
            p.provider = std::move(provider);
            return true;
        }
    t.providers.push_back({category, name, std::move(provider)});
    return true;
}

std::vector<DeviceEntry> providedDevices(REFCLSID category) {
    std::vector<DeviceProvider> list;
    {
        Tables& t = tables();
        std::lock_guard lk(t.lock);
        for (auto& p : t.providers)
            if (p.category == category && p.provider) list.push_back(p.provider);
    }
    // Providers probe hardware; they run outside the lock so that one slow device does not
    // hold up registrations.
    std::vector<DeviceEntry> out;
    for (auto& provider : list)
        for (auto& d : provider()) out.push_back(std::move(d));
    return out;
}

int testPatternDeviceCount() {
    const char* v = std::getenv("KAVRO_TEST_DEVICES");
    if (!v || !*v) return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < 1) return 0;
    return int(std::min(n, 16L));
}

bool testDevicesEnabled() { return testPatternDeviceCount() > 0; }
