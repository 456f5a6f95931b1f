// INSSBuffer3 over a buffer the caller owns (the input pin hands the sample's own bytes to the
// buffer-pass callback without copying), with the properties the callback sets.
#pragma once

#include <utility>
#include <vector>

#include "WMInterfaces.h"

class CNSSBuffer : public CUnknown, public INSSBuffer3 {
public:
    // `data` (max bytes, `length` in use) must outlive the object's use.
    CNSSBuffer(BYTE* data, DWORD length, DWORD max) : CUnknown(nullptr), data_(data), length_(length), max_(max) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetLength(DWORD* length) override;
    HRESULT SetLength(DWORD length) override;
    HRESULT GetMaxLength(DWORD* length) override;
    HRESULT GetBuffer(BYTE** buffer) override;
    HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override;
    HRESULT SetProperty(REFGUID id, const void* value, DWORD size) override;
    HRESULT GetProperty(REFGUID id, void* value, DWORD* size) override;

private:
    BYTE* data_;
    DWORD length_;
    DWORD max_;
    std::vector<std::pair<GUID, std::vector<uint8_t>>> properties_;  // used by one thread at a time
};
