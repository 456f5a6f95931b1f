// The camera-control cache of one video source: range and last value of the seven properties
// (pan, tilt, roll, zoom, exposure, iris, focus) of IAMCameraControl.
#pragma once

#include <cstdint>

#include "platform/com/ComPtr.h"
#include "platform/media/DeviceInterfaces.h"

struct TCameraProp {
    int32_t Min = 0, Max = 0, Step = 0, Default = 0;
    int32_t CapsFlags = 0;  // 0 = not supported
    int32_t Value = 0, Flags = 0;
};
static_assert(sizeof(TCameraProp) == 28);

class TCameraControl {
public:
    // Raises EDirectShowException(E_NOINTERFACE) when the source has no camera control.
    explicit TCameraControl(IBaseFilter* sourceFilter);
    // Fills the cache from an existing camera control (a seam for tests and the network camera).
    explicit TCameraControl(ComPtr<IAMCameraControl> control);

    TCameraProp GetCameraProperty(int prop) const;
    // E_NOTIMPL when unsupported (or the step is 0), S_FALSE when the rounded value and flags equal
    // the cache (no device call), else the device's result.
    HRESULT SetCameraProperty(int prop, int32_t value, bool automatic);

    ComPtr<IAMCameraControl> Control;
    TCameraProp Props[7];

private:
    void fill();
};
