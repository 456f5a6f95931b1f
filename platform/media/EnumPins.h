// IEnumPins over a CBaseFilter. It notices pins added or removed since it was made or reset
// (the filter's pin version) and then answers VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include <vector>

#include "platform/com/ComPtr.h"
#include "FilterInterfaces.h"

class CBaseFilter;

class CEnumPins : public CUnknown, public IEnumPins {
public:
    // Holds a reference on the filter; the pins are read from it at creation and at Reset.
    explicit CEnumPins(CBaseFilter* filter, const CEnumPins* copyFrom = nullptr);
    ~CEnumPins() override;

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins** out) override;

private:
    void refresh();
    bool outOfSync() const;

    // An enumerator is used by one thread at a time, as the platform's are.
    CBaseFilter* filter_;  // a reference is held
    std::vector<ComPtr<IPin>> pins_;
    size_t position_ = 0;
    int version_ = 0;
};
