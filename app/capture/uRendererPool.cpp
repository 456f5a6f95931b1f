/*
 * Makes video renderers ahead of time and hands them out one by one. Filling replaces the old
 * contents and tries one renderer class after another until one can supply the whole count. Taking
 * removes the oldest entry, or makes a new renderer when the pool is empty, so an unfilled pool
 * does not stop a caller from getting one.
 */
#include "uRendererPool.h"

#include <mutex>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/VideoInterfaces.h"
#include "uKvExceptions.h"

namespace {

// The main thread fills and empties the pool; the camera channels take from it on their threads.
std::mutex& poolLock() {
    static std::mutex lock;
    return lock;
}
std::vector<ComPtr<IBaseFilter>>& pool() {
    static std::vector<ComPtr<IBaseFilter>> renderers;  // guarded by poolLock()
    return renderers;
}

// Adds to the pool without locking, so the caller must already hold poolLock().
bool fillWith(const CLSID& clsid, int count) {
    ComPtr<IClassFactory> factory;
    if (FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, IID_IClassFactory, factory.putVoid())) || !factory)
        return false;
    for (int i = 0; i < count; ++i) {
        ComPtr<IBaseFilter> renderer;
        if (FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, renderer.putVoid())) || !renderer) {
            // A partly made set is dropped, so that the next class starts from an empty pool and
            // the renderers are all of one class.
            pool().clear();
            return false;
        }
        pool().push_back(renderer);
    }
    return true;
}

}  // namespace

bool CreateRendererPool(bool preferVMR9, int count) {
    std::lock_guard lock(poolLock());
    pool().clear();
    // A count below 1 is a way to empty the pool and counts as success.
    if (count < 1) return true;
    if (preferVMR9 && fillWith(CLSID_VideoMixingRenderer9, count)) return true;
    if (fillWith(CLSID_VideoRendererDefault, count)) return true;
    return fillWith(CLSID_VideoRenderer, count);
}

int RendererPoolSize() {
    std::lock_guard lock(poolLock());
    return static_cast<int>(pool().size());
}

ComPtr<IBaseFilter> TakeRenderer(bool preferVMR9) {
    ComPtr<IBaseFilter> renderer;
    {
        // The lock covers just the removal; a slow creation below does not hold up other threads.
        std::lock_guard lock(poolLock());
        if (!pool().empty()) {
            // A pooled renderer is handed out whatever its class; preferVMR9 matters here just for
            // a newly made one.
            renderer = pool().front();
            pool().erase(pool().begin());
        }
    }
    if (!renderer) {
        const CLSID candidates[] = {CLSID_VideoMixingRenderer9, CLSID_VideoRendererDefault, CLSID_VideoRenderer};
        for (const CLSID& clsid : preferVMR9 ? std::vector<CLSID>(std::begin(candidates), std::end(candidates))
                                             : std::vector<CLSID>{CLSID_VideoRenderer}) {
            if (SUCCEEDED(createInstance(clsid, renderer)) && renderer) break;
        }
        if (!renderer) throw EDirectShowException(REGDB_E_CLASSNOTREG);
    }
    // Mixing mode: the VMR-9 needs it for its window and picture interfaces in a windowed graph.
    if (auto config = renderer.as<IVMRFilterConfig9>()) config->SetNumberOfStreams(1);
    return renderer;
}
