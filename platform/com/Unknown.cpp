#include "Unknown.h"

namespace {

// Every CUnknown of the process: the platform library is shared by the program and all modules,
// so this is one count for all of them.
std::atomic<long> g_liveObjects{0};

}  // namespace

CUnknown::CUnknown(IUnknown* outer) : inner_(this), outer_(outer ? outer : &inner_) { ++g_liveObjects; }

CUnknown::~CUnknown() { --g_liveObjects; }

long CUnknown::liveObjects() { return g_liveObjects.load(); }

HRESULT CUnknown::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) return getInterface(static_cast<IUnknown*>(&inner_), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::nonDelegatingAddRef() { return refs_.fetch_add(1) + 1; }

ULONG CUnknown::nonDelegatingRelease() {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
        // A destructor that hands out and drops a temporary reference to itself must not
        // bring the count back to zero and delete the object a second time.
        refs_.store(1);
        delete this;
        return 0;
    }
    return left;
}
