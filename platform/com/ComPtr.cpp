#include "ComPtr.h"

bool isSameObject(IUnknown* a, IUnknown* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    // The identity of an object is the pointer it answers for IUnknown, whichever interface was asked.
    ComPtr<IUnknown> ua = ComPtr<IUnknown>(a).as<IUnknown>();
    ComPtr<IUnknown> ub = ComPtr<IUnknown>(b).as<IUnknown>();
    return ua && ub && ua.get() == ub.get();
}
