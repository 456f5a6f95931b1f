/*
 * Serves the picture properties by mapping each number to a V4L2 value control and, for some, an
 * automatic switch, then reading or writing those controls on the node. Every call first checks
 * that the value control exists, so an absent one ends in E_NOTIMPL before anything is written.
 */
#include "V4l2VideoProcAmp.h"

#include <linux/videodev2.h>

#include "V4l2ControlAccess.h"

V4l2VideoProcAmp::Mapping V4l2VideoProcAmp::mappingOf(long property) {
    switch (property) {
        case VideoProcAmp_Brightness:
            return {V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS};
        case VideoProcAmp_Contrast:
            return {V4L2_CID_CONTRAST, 0};
        case VideoProcAmp_Hue:
            return {V4L2_CID_HUE, V4L2_CID_HUE_AUTO};
        case VideoProcAmp_Saturation:
            return {V4L2_CID_SATURATION, 0};
        case VideoProcAmp_Sharpness:
            return {V4L2_CID_SHARPNESS, 0};
        case VideoProcAmp_Gamma:
            return {V4L2_CID_GAMMA, 0};
        case VideoProcAmp_WhiteBalance:
            return {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE};
        case VideoProcAmp_BacklightCompensation:
            return {V4L2_CID_BACKLIGHT_COMPENSATION, 0};
        case VideoProcAmp_Gain:
            return {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN};
        default:  // colour enable and unknown numbers
            return {0, 0};
    }
}

// The mapping only says that V4L2 defines a switch; whether this node has it is asked here. The
// test for 0 comes first so that no query is made for a control that does not exist.
bool V4l2VideoProcAmp::hasAuto(const Mapping& m) {
    return m.autoSwitch != 0 && queryV4l2Control(device_, m.autoSwitch);
}

HRESULT V4l2VideoProcAmp::GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                                   long* capsFlags) {
    if (!min || !max || !step || !defaultValue || !capsFlags) return E_POINTER;
    *min = *max = *step = *defaultValue = *capsFlags = 0;
    const Mapping m = mappingOf(property);
    V4l2ControlInfo info;
    if (m.value == 0 || !queryV4l2Control(device_, m.value, &info)) return E_NOTIMPL;
    *min = info.min;
    *max = info.max;
    *step = info.step;
    *defaultValue = info.defaultValue;
    *capsFlags = VideoProcAmp_Flags_Manual | (hasAuto(m) ? VideoProcAmp_Flags_Auto : 0);
    return S_OK;
}

HRESULT V4l2VideoProcAmp::Set(long property, long value, long flags) {
    const Mapping m = mappingOf(property);
    V4l2ControlInfo info;
    if (m.value == 0 || !queryV4l2Control(device_, m.value, &info)) return E_NOTIMPL;
    if (flags != VideoProcAmp_Flags_Auto && flags != VideoProcAmp_Flags_Manual) return E_INVALIDARG;
    const bool automatic = hasAuto(m);
    // `value` is ignored in automatic mode, so even one outside the range is accepted here.
    if (flags == VideoProcAmp_Flags_Auto) return automatic ? setV4l2Control(device_, m.autoSwitch, 1) : E_INVALIDARG;
    // Checked before the switch is touched: a value that is refused leaves the automatic mode as
    // it was.
    if (value < info.min || value > info.max) return E_INVALIDARG;
    // The switch goes off before the value is written, since a driver may refuse or override a
    // value that its automatic mode governs. It is written only when it is on. If the value write
    // then fails, the automatic mode stays off.
    if (automatic) {
        long on = 0;
        if (HRESULT hr = getV4l2Control(device_, m.autoSwitch, &on); FAILED(hr)) return hr;
        if (on != 0) {
            if (HRESULT hr = setV4l2Control(device_, m.autoSwitch, 0); FAILED(hr)) return hr;
        }
    }
    return setV4l2Control(device_, m.value, value);
}

HRESULT V4l2VideoProcAmp::Get(long property, long* value, long* flags) {
    if (!value || !flags) return E_POINTER;
    *value = *flags = 0;
    const Mapping m = mappingOf(property);
    if (m.value == 0 || !queryV4l2Control(device_, m.value)) return E_NOTIMPL;
    long v = 0, on = 0;
    if (HRESULT hr = getV4l2Control(device_, m.value, &v); FAILED(hr)) return hr;
    // Without a switch `on` stays 0 and the property reads as manual. The outputs are filled only
    // after both reads succeed, so a failure leaves them zero.
    if (hasAuto(m)) {
        if (HRESULT hr = getV4l2Control(device_, m.autoSwitch, &on); FAILED(hr)) return hr;
    }
    *value = v;
    *flags = on != 0 ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual;
    return S_OK;
}

bool V4l2VideoProcAmp::anySupported() {
    // Relies on the property numbers being contiguous from brightness to gain. Colour enable lies
    // among them and is passed over because its mapping is 0.
    for (long p = VideoProcAmp_Brightness; p <= VideoProcAmp_Gain; ++p) {
        const Mapping m = mappingOf(p);
        if (m.value != 0 && queryV4l2Control(device_, m.value)) return true;
    }
    return false;
}
