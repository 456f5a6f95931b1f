/*
 * Decides whether a filter may join automatic graph building by the company recorded for its
 * class. SelectedFilter finds the candidate's class id and hands it to VerdictFor, which looks up
 * the company and keeps the answer per class in a locked map.
 */
#include "TGraphBuilderCallback.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/com/ComRuntime.h"

TGraphBuilderCallback::TGraphBuilderCallback(CompanyLookup company)
    : CUnknown(nullptr), company_(company ? std::move(company) : CompanyLookup(&classCompany)) {}

HRESULT TGraphBuilderCallback::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMGraphBuilderCallback) return getInterface(static_cast<IAMGraphBuilderCallback*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT TGraphBuilderCallback::VerdictFor(const CLSID& clsid) {
    const std::string key = guidToString(clsid);
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (auto it = verdicts_.find(key); it != verdicts_.end()) return it->second;
    }
    // The lookup runs outside the lock, so a slow one blocks no other thread; two threads may both
    // look up one class, and emplace then keeps the first verdict.
    std::string company = company_(clsid);
    std::transform(company.begin(), company.end(), company.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Substring match on lower case: "Microsoft Corporation" passes, an empty company is refused.
    const bool allowed = company.find("kavro software") != std::string::npos ||
                         company.find("microsoft") != std::string::npos || company.find("linux") != std::string::npos;
    const HRESULT verdict = allowed ? S_OK : E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(lock_);
    verdicts_.emplace(key, verdict);
    return verdict;
}

HRESULT TGraphBuilderCallback::SelectedFilter(IMoniker* moniker) {
    if (!Enabled || !moniker) return S_OK;
    std::optional<GUID> clsid;
    ComPtr<IPropertyBag> bag;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) && bag) {
        VARIANT value;
        if (SUCCEEDED(bag->Read("CLSID", &value, nullptr)) && value.vt == VT_BSTR) clsid = guidFromString(value.bstrVal);
    }
    // Without a readable class id in the property bag the filter itself is created and asked; a
    // candidate that yields none either way passes.
    if (!clsid) {
        ComPtr<IBaseFilter> filter;
        CLSID id{};
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.putVoid())) && filter &&
            SUCCEEDED(filter->GetClassID(&id)))
            clsid = id;
    }
    if (!clsid) return S_OK;
    return VerdictFor(*clsid);
}

HRESULT TGraphBuilderCallback::CreatedFilter(IBaseFilter*) { return S_OK; }
