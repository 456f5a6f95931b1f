/*
 * Reads one string property from a moniker's property bag; a null moniker, failed bind, missing
 * property or other value type gives nullopt.
 */
#include "Inspect.h"
#include "platform/com/ComPtr.h"

std::optional<std::string> monikerString(IMoniker* moniker, const char* name) {
    ComPtr<IPropertyBag> bag;
    if (!moniker || FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) || !bag)
        return std::nullopt;
    VARIANT v;
    v.vt = VT_BSTR;
    if (FAILED(bag->Read(name, &v, nullptr)) || v.vt != VT_BSTR) return std::nullopt;
    return v.bstrVal;
}
