// The picture controls of a V4L2 node that its settings page offers (IKavroDeviceControls), in
// this order where the node has them: brightness (with its automatic switch), contrast,
// saturation, hue (automatic switch), gamma, sharpness, backlight compensation, gain (automatic
// gain), white balance temperature (automatic white balance), power line frequency (a menu).
// Each switch comes right before the value it governs. The list is read once, when the filter
// is made; values are read and written on the device at every call.
#pragma once

#include "DeviceControlList.h"
#include "V4l2Device.h"

class V4l2PictureControls {
public:
    explicit V4l2PictureControls(V4l2Device& device);

    bool empty() const { return list_.empty(); }
    HRESULT GetControlCount(long* count) { return list_.GetControlCount(count); }
    HRESULT GetControl(long index, KvDeviceControl* control) { return list_.GetControl(index, control); }
    HRESULT GetMenuItem(uint32_t id, long value, char* caption, uint32_t size);
    HRESULT GetValue(uint32_t id, long* value);
    HRESULT SetValue(uint32_t id, long value);

private:
    V4l2Device& device_;
    DeviceControlList list_;
};
