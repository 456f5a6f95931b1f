/*
 * Presents a caller's memory block as an INSSBuffer3 and keeps a small list of properties beside
 * it. The buffer getters hand out the caller's own pointer, so writes through it change the
 * original bytes, while property values are copied in and out.
 */
#include "NSSBuffer.h"

#include <cstring>

HRESULT CNSSBuffer::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_INSSBuffer) return getInterface(static_cast<INSSBuffer*>(this), ppv);
    if (riid == IID_INSSBuffer3) return getInterface(static_cast<INSSBuffer3*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CNSSBuffer::GetLength(DWORD* length) {
    if (!length) return E_POINTER;
    *length = length_;
    return S_OK;
}

// Changes only the count of bytes in use; the memory is neither resized nor cleared.
HRESULT CNSSBuffer::SetLength(DWORD length) {
    if (length > max_) return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT CNSSBuffer::GetMaxLength(DWORD* length) {
    if (!length) return E_POINTER;
    *length = max_;
    return S_OK;
}

HRESULT CNSSBuffer::GetBuffer(BYTE** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = data_;
    return S_OK;
}

HRESULT CNSSBuffer::GetBufferAndLength(BYTE** buffer, DWORD* length) {
    if (!buffer || !length) return E_POINTER;
    *buffer = data_;
    *length = length_;
    return S_OK;
}

// Setting an id again replaces its value, so each id occurs once. Size 0 stores an empty value,
// and value may then be null.
HRESULT CNSSBuffer::SetProperty(REFGUID id, const void* value, DWORD size) {
    if (size && !value) return E_POINTER;
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    for (auto& p : properties_)
        if (p.first == id) {
            p.second = std::move(bytes);
            return S_OK;
        }
    properties_.emplace_back(id, std::move(bytes));
    return S_OK;
}

// A null value only asks for the size. If the buffer is too small, nothing is copied and *size
// tells how much is needed.
HRESULT CNSSBuffer::GetProperty(REFGUID id, void* value, DWORD* size) {
    if (!size) return E_POINTER;
    for (auto& p : properties_) {
        if (p.first != id) continue;
        const DWORD need = DWORD(p.second.size());
        if (value) {
            if (*size < need) {
                *size = need;
                return E_INVALIDARG;
            }
            std::memcpy(value, p.second.data(), need);
        }
        *size = need;
        return S_OK;
    }
    return NS_E_ATTRIBUTE_NOT_FOUND;
}
