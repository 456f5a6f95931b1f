/*
 * Reads the range and the current setting of each camera property once, then answers reads from
 * that cache. Both constructors end in fill(); SetCameraProperty rounds a request to the step,
 * skips the device when nothing would change, and updates the cache only after the device accepted
 * the new setting.
 */
#include "TCameraControl.h"

#include "uKvExceptions.h"

TCameraControl::TCameraControl(IBaseFilter* sourceFilter) {
    if (!sourceFilter) throw EDirectShowException(E_POINTER);
    dsCheck(sourceFilter->QueryInterface(IID_IAMCameraControl, Control.putVoid()));
    fill();
}

TCameraControl::TCameraControl(ComPtr<IAMCameraControl> control) : Control(std::move(control)) {
    if (!Control) throw EDirectShowException(E_NOINTERFACE);
    fill();
}

void TCameraControl::fill() {
    for (int p = 0; p < 7; ++p) {
        long min = 0, max = 0, step = 0, def = 0, caps = 0, value = 0, flags = 0;
        TCameraProp prop;
        if (SUCCEEDED(Control->GetRange(p, &min, &max, &step, &def, &caps)))
            prop = {int32_t(min), int32_t(max), int32_t(step), int32_t(def), int32_t(caps), 0, 0};
        // A failed Get leaves Value and Flags at 0, which matches neither the auto nor the manual
        // flag, so the first set still reaches the device.
        if (SUCCEEDED(Control->Get(p, &value, &flags))) {
            prop.Value = int32_t(value);
            prop.Flags = int32_t(flags);
        }
        Props[p] = prop;
    }
}

TCameraProp TCameraControl::GetCameraProperty(int prop) const {
    if (prop < 0 || prop > 6) return {};
    return Props[prop];
}

HRESULT TCameraControl::SetCameraProperty(int prop, int32_t value, bool automatic) {
    if (prop < 0 || prop > 6) return E_INVALIDARG;
    TCameraProp& cached = Props[prop];
    // A supported property reporting a step of 0 would divide by zero: it is treated as unsupported.
    if (cached.CapsFlags == 0 || cached.Step == 0) return E_NOTIMPL;
    // Integer division rounds toward zero: with step 5, 13 becomes 10 and -13 becomes -10.
    const int32_t v = (value / cached.Step) * cached.Step;
    const int32_t flags = automatic ? CameraControl_Flags_Auto : CameraControl_Flags_Manual;
    if (v == cached.Value && flags == cached.Flags) return S_FALSE;
    const HRESULT result = Control->Set(prop, v, flags);
    if (SUCCEEDED(result)) {
        cached.Value = v;
        cached.Flags = flags;
    }
    return result;
}
