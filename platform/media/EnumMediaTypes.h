// IEnumMediaTypes over a CBasePin: position i is the pin's GetMediaType(i). It notices a change
// of the pin's preferred types (the pin's type version) and then answers VFW_E_ENUM_OUT_OF_SYNC
// until Reset.
#pragma once

#include "platform/com/Unknown.h"
#include "FilterInterfaces.h"

class CBasePin;

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
public:
    // Holds a reference on the pin (and so on its filter).
    explicit CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* copyFrom = nullptr);
    ~CEnumMediaTypes() override;

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** out) override;

private:
    CBasePin* pin_;  // a reference is held
    int position_ = 0;
    int version_ = 0;
};
