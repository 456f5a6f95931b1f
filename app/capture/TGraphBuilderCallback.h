// The filter-selection policy of automatic graph building: while the graph connects pins on its
// own it asks SelectedFilter for every candidate, and only filters of this system's maker and of
// the operating system's maker may take part unless the user allowed external codecs.
//
// Maker: the company the COM runtime records for the class (classCompany: the built-in's company
// or the registered module's "CompanyName"). The makers allowed are "kavro software" and, standing
// in for the operating system's maker, "microsoft" and "linux" (the built-in platform filters).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/media/GraphInterfaces.h"

class TGraphBuilderCallback : public CUnknown, public IAMGraphBuilderCallback {
public:
    // `company` looks up the maker of a class; the default is classCompany. A seam for tests.
    using CompanyLookup = std::function<std::string(const CLSID&)>;
    explicit TGraphBuilderCallback(CompanyLookup company = {});

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SelectedFilter(IMoniker* moniker) override;
    HRESULT CreatedFilter(IBaseFilter* filter) override;

    // Apply the policy; when false every filter is allowed.
    bool Enabled = true;

    // The verdict for one class (cached).
    HRESULT VerdictFor(const CLSID& clsid);

private:
    CompanyLookup company_;
    std::mutex lock_;
    std::map<std::string, HRESULT> verdicts_;  // guarded by lock_; key: class id in registry form
};
