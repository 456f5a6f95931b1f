// The list part of an IKavroDeviceControls implementation: the controls found on a device, looked
// up by index or id, and the checks every device applies to a value before writing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/DeviceControlInterfaces.h"

class DeviceControlList {
public:
    void add(uint32_t id, KvControlKind kind, long min, long max, long step, long defaultValue, uint32_t autoSwitch,
             const std::string& caption);
    bool empty() const { return controls_.empty(); }
    const KvDeviceControl* find(uint32_t id) const;

    HRESULT GetControlCount(long* count) const;
    HRESULT GetControl(long index, KvDeviceControl* control) const;
    // S_OK when `id` is listed and `value` lies in its range, E_INVALIDARG otherwise.
    HRESULT check(uint32_t id, long value) const;

private:
    std::vector<KvDeviceControl> controls_;
};

// Copies `text` into a zero-terminated UTF-8 buffer of `size` bytes (cut at a character boundary).
void copyControlText(const std::string& text, char* out, uint32_t size);

// ISpecifyPropertyPages::GetPages of a device with one settings page.
HRESULT pagesOf(REFCLSID page, CAUUID* pages);
