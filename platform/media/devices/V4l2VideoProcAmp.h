// IAMVideoProcAmp's properties over the V4L2 user-class controls of a node.
//
//   brightness              V4L2_CID_BRIGHTNESS                auto through V4L2_CID_AUTOBRIGHTNESS
//   contrast                V4L2_CID_CONTRAST
//   hue                     V4L2_CID_HUE                       auto through V4L2_CID_HUE_AUTO
//   saturation              V4L2_CID_SATURATION
//   sharpness               V4L2_CID_SHARPNESS
//   gamma                   V4L2_CID_GAMMA
//   colour enable           (no V4L2 control)                  never supported
//   white balance           V4L2_CID_WHITE_BALANCE_TEMPERATURE auto through V4L2_CID_AUTO_WHITE_BALANCE
//   backlight compensation  V4L2_CID_BACKLIGHT_COMPENSATION
//   gain                    V4L2_CID_GAIN                      auto through V4L2_CID_AUTOGAIN
//
// Values, ranges, steps and defaults are the driver's. An automatic mode exists where the node
// has the switch. Keeps no state: every call asks the device, so it may be used from any thread.
#pragma once

#include <cstdint>

#include "V4l2Device.h"
#include "platform/media/DeviceInterfaces.h"

class V4l2VideoProcAmp {
public:
    explicit V4l2VideoProcAmp(V4l2Device& device) : device_(device) {}

    // E_NOTIMPL for a property the node does not have (or a number outside 0..9); the outputs
    // are zero then.
    HRESULT GetRange(long property, long* min, long* max, long* step, long* defaultValue, long* capsFlags);
    // `flags` is VideoProcAmp_Flags_Auto or VideoProcAmp_Flags_Manual. A manual value switches
    // the automatic mode off first. E_INVALIDARG for other flags, for automatic mode where the
    // node has no switch, or for a manual value outside the range; E_NOTIMPL for an unsupported
    // property; the device's error otherwise.
    HRESULT Set(long property, long value, long flags);
    HRESULT Get(long property, long* value, long* flags);

    // True when at least one property is supported.
    bool anySupported();

private:
    struct Mapping {
        uint32_t value;       // 0: no such control in V4L2
        uint32_t autoSwitch;  // 0: no automatic mode
    };
    static Mapping mappingOf(long property);
    bool hasAuto(const Mapping& m);

    V4l2Device& device_;
};
