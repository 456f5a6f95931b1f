// IAMAnalogVideoDecoder over the analog television standards of a V4L2 node (VIDIOC_ENUMSTD,
// VIDIOC_G_STD, VIDIOC_S_STD), with the AnalogVideo_* values mapped to V4L2 standard bits.
// Keeps no state: every call asks the device.
#pragma once

#include <cstdint>

#include "platform/media/DeviceInterfaces.h"
#include "V4l2Device.h"

// V4L2 standard bits of a combination of AnalogVideo_* values; 0 when `standards` is 0 or has
// a bit that is not a known standard.
uint64_t v4l2StandardOf(long standards);
// AnalogVideo_* bits of a V4L2 standard set (bits without an equivalent are dropped).
long analogStandardOf(uint64_t v4l2Standard);

class V4l2Standards {
public:
    explicit V4l2Standards(V4l2Device& device) : device_(device) {}

    // True when the node lists any standard (an analog input).
    bool supported();

    HRESULT get_AvailableTVFormats(long* standards);
    // E_INVALIDARG for 0, for an unknown value, or for standards the node does not have; the
    // device's error otherwise (HRESULT_DEVICE_BUSY from drivers that refuse while streaming).
    HRESULT put_TVFormat(long standard);
    HRESULT get_TVFormat(long* standard);
    // 1 when the current input has horizontal sync, 0 without.
    HRESULT get_HorizontalLocked(long* locked);
    // 525 or 625 by the current standard.
    HRESULT get_NumberOfLines(long* lines);

private:
    uint64_t available();
    V4l2Device& device_;
};
