/*
 * Holds the descriptions of a device's controls in the order they were added, which is also their
 * index. Values are only checked against the stored ranges here; reading and writing them is left
 * to the owner of the list.
 */
#include "DeviceControlList.h"

#include <algorithm>
#include <cstring>

#include "platform/media/MediaTypes.h"

void copyControlText(const std::string& text, char* out, uint32_t size) {
    if (!out || size == 0) return;
    // One byte is kept for the terminator. If the cut lands on a continuation byte, it moves back:
    // "aé" is three bytes, and a buffer of three keeps only "a".
    size_t n = std::min<size_t>(text.size(), size - 1);
    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) --n;  // not inside a character
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void DeviceControlList::add(uint32_t id, KvControlKind kind, long min, long max, long step, long defaultValue,
                            uint32_t autoSwitch, const std::string& caption) {
    KvDeviceControl c{};
    c.id = id;
    c.kind = kind;
    c.min = int32_t(min);
    c.max = int32_t(max);
    // A step of zero or less becomes 1, so users of the list can divide by it.
    c.step = int32_t(step > 0 ? step : 1);
    c.defaultValue = int32_t(defaultValue);
    c.autoSwitch = autoSwitch;
    copyControlText(caption, c.caption, sizeof c.caption);
    controls_.push_back(c);
}

const KvDeviceControl* DeviceControlList::find(uint32_t id) const {
    for (const KvDeviceControl& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

HRESULT DeviceControlList::GetControlCount(long* count) const {
    if (!count) return E_POINTER;
    *count = long(controls_.size());
    return S_OK;
}

HRESULT DeviceControlList::GetControl(long index, KvDeviceControl* control) const {
    if (!control) return E_POINTER;
    if (index < 0 || size_t(index) >= controls_.size()) return E_INVALIDARG;
    *control = controls_[size_t(index)];
    return S_OK;
}

HRESULT DeviceControlList::check(uint32_t id, long value) const {
    const KvDeviceControl* c = find(id);
    // Both bounds are allowed; the step is not checked.
    return c && value >= c->min && value <= c->max ? S_OK : E_INVALIDARG;
}

HRESULT pagesOf(REFCLSID page, CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    // The caller frees the array with CoTaskMemFree, as COM requires for returned memory.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->cElems = 1;
    pages->pElems[0] = page;
    return S_OK;
}
