// IAMCameraControl's properties over the V4L2 camera-class controls of a node.
//
//   pan      V4L2_CID_PAN_ABSOLUTE       manual only
//   tilt     V4L2_CID_TILT_ABSOLUTE      manual only
//   roll     (V4L2 has no roll control)  never supported
//   zoom     V4L2_CID_ZOOM_ABSOLUTE      manual only
//   exposure V4L2_CID_EXPOSURE_ABSOLUTE  auto through V4L2_CID_EXPOSURE_AUTO (auto, aperture priority)
//   iris     V4L2_CID_IRIS_ABSOLUTE      auto through V4L2_CID_EXPOSURE_AUTO (auto, shutter priority)
//   focus    V4L2_CID_FOCUS_ABSOLUTE     auto through V4L2_CID_FOCUS_AUTO
//
// Values are the driver's own units (pan and tilt in arc seconds, exposure in 100 µs, zoom,
// iris and focus in the camera's steps); ranges, steps and defaults are the driver's. The
// class keeps no state: every call asks the device, so it may be used from any thread.
#pragma once

#include "platform/media/DeviceInterfaces.h"
#include "V4l2Device.h"

class V4l2CameraControl {
public:
    explicit V4l2CameraControl(V4l2Device& device) : device_(device) {}

    // E_NOTIMPL for a property the node does not have (or a number outside 0..6); the outputs
    // are zero then.
    HRESULT GetRange(long property, long* min, long* max, long* step, long* defaultValue, long* capsFlags);
    // `flags` is CameraControl_Flags_Auto or CameraControl_Flags_Manual. E_INVALIDARG for other
    // flags, for automatic mode where the camera has none, or for a manual value outside the
    // range; E_NOTIMPL for an unsupported property; the device's error otherwise.
    HRESULT Set(long property, long value, long flags);
    HRESULT Get(long property, long* value, long* flags);

    // True when at least one of the seven properties is supported.
    bool anySupported();

private:
    enum class AutoKind { None, ExposureMode, Focus };
    struct Mapping {
        uint32_t valueControl;  // 0: no such control in V4L2
        AutoKind autoKind;
    };
    static Mapping mappingOf(long property);

    bool query(uint32_t id, long* min, long* max, long* step, long* def);
    bool menuHas(uint32_t id, uint32_t index);
    bool canAuto(long property);
    // Current automatic state of a property with an automatic mode.
    HRESULT isAuto(long property, bool* automatic);
    HRESULT setAuto(long property, bool automatic);
    HRESULT getControl(uint32_t id, long* value);
    HRESULT setControl(uint32_t id, long value);

    V4l2Device& device_;
};
