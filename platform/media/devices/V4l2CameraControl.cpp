/*
 * Translates camera properties into V4L2 controls and back. mappingOf picks the value control and
 * the kind of automatic mode, and the public methods first query the device to see whether that
 * control exists. Focus has an automatic switch of its own, but exposure and iris share one mode
 * menu, so setting either has to take the other's state into account. Manual values are written
 * only after automatic mode has been turned off.
 */
#include "V4l2CameraControl.h"

#include <linux/videodev2.h>

#include "V4l2ControlAccess.h"

// A valueControl of 0 marks a property without a V4L2 counterpart; callers test for it before
// querying the device.
V4l2CameraControl::Mapping V4l2CameraControl::mappingOf(long property) {
    switch (property) {
        case CameraControl_Pan:
            return {V4L2_CID_PAN_ABSOLUTE, AutoKind::None};
        case CameraControl_Tilt:
            return {V4L2_CID_TILT_ABSOLUTE, AutoKind::None};
        case CameraControl_Zoom:
            return {V4L2_CID_ZOOM_ABSOLUTE, AutoKind::None};
        case CameraControl_Exposure:
            return {V4L2_CID_EXPOSURE_ABSOLUTE, AutoKind::ExposureMode};
        case CameraControl_Iris:
            return {V4L2_CID_IRIS_ABSOLUTE, AutoKind::ExposureMode};
        case CameraControl_Focus:
            return {V4L2_CID_FOCUS_ABSOLUTE, AutoKind::Focus};
        default:  // roll and unknown numbers
            return {0, AutoKind::None};
    }
}

// Null outputs are skipped, so a call with four nulls is a plain test for existence. On failure
// the outputs stay untouched.
bool V4l2CameraControl::query(uint32_t id, long* min, long* max, long* step, long* def) {
    V4l2ControlInfo info;
    if (!queryV4l2Control(device_, id, &info)) return false;
    if (min) *min = info.min;
    if (max) *max = info.max;
    if (step) *step = info.step;
    if (def) *def = info.defaultValue;
    return true;
}

bool V4l2CameraControl::menuHas(uint32_t id, uint32_t index) { return v4l2MenuHas(device_, id, index); }

// Tells whether the device can run the property automatically, which takes more than the mapping:
// the automatic control must exist too.
bool V4l2CameraControl::canAuto(long property) {
    const Mapping m = mappingOf(property);
    switch (m.autoKind) {
        case AutoKind::Focus:
            return query(V4L2_CID_FOCUS_AUTO, nullptr, nullptr, nullptr, nullptr);
        case AutoKind::ExposureMode: {
            if (!query(V4L2_CID_EXPOSURE_AUTO, nullptr, nullptr, nullptr, nullptr)) return false;
            // Each property is automatic in two modes: full auto, and the priority mode in which
            // the user fixes the other one. Aperture priority leaves exposure to the camera,
            // shutter priority the iris. One of the two in the menu is enough.
            const uint32_t partner =
                property == CameraControl_Exposure ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_SHUTTER_PRIORITY;
            return menuHas(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO) || menuHas(V4L2_CID_EXPOSURE_AUTO, partner);
        }
        case AutoKind::None:
            return false;
    }
    return false;
}

HRESULT V4l2CameraControl::getControl(uint32_t id, long* value) { return getV4l2Control(device_, id, value); }

HRESULT V4l2CameraControl::setControl(uint32_t id, long value) { return setV4l2Control(device_, id, value); }

namespace {

bool exposureAutoIn(long mode) { return mode == V4L2_EXPOSURE_AUTO || mode == V4L2_EXPOSURE_APERTURE_PRIORITY; }
bool irisAutoIn(long mode) { return mode == V4L2_EXPOSURE_AUTO || mode == V4L2_EXPOSURE_SHUTTER_PRIORITY; }

// The inverse of the two tests above: the four combinations of automatic exposure and iris
// correspond to the four menu entries.
long modeOf(bool exposureAuto, bool irisAuto) {
    if (exposureAuto) return irisAuto ? V4L2_EXPOSURE_AUTO : V4L2_EXPOSURE_APERTURE_PRIORITY;
    return irisAuto ? V4L2_EXPOSURE_SHUTTER_PRIORITY : V4L2_EXPOSURE_MANUAL;
}

}  // namespace

// A property without an automatic mode reports false with S_OK, so Get can call this for any
// property. Only a failed read of the mode is an error.
HRESULT V4l2CameraControl::isAuto(long property, bool* automatic) {
    const Mapping m = mappingOf(property);
    *automatic = false;
    if (m.autoKind == AutoKind::None || !canAuto(property)) return S_OK;
    long v = 0;
    if (m.autoKind == AutoKind::Focus) {
        if (HRESULT hr = getControl(V4L2_CID_FOCUS_AUTO, &v); FAILED(hr)) return hr;
        *automatic = v != 0;
        return S_OK;
    }
    if (HRESULT hr = getControl(V4L2_CID_EXPOSURE_AUTO, &v); FAILED(hr)) return hr;
    *automatic = property == CameraControl_Exposure ? exposureAutoIn(v) : irisAutoIn(v);
    return S_OK;
}

// Expects a property with an automatic mode; Set makes sure of that through canAuto. Anything
// other than focus is handled as exposure or iris.
HRESULT V4l2CameraControl::setAuto(long property, bool automatic) {
    const Mapping m = mappingOf(property);
    if (m.autoKind == AutoKind::Focus) return setControl(V4L2_CID_FOCUS_AUTO, automatic ? 1 : 0);
    // Exposure and iris share one mode control; the other property keeps its state where the
    // camera offers a mode for that, else the one mode that gives this property its state.
    long mode = 0;
    if (HRESULT hr = getControl(V4L2_CID_EXPOSURE_AUTO, &mode); FAILED(hr)) return hr;
    const bool exposure = property == CameraControl_Exposure;
    // The other property's state is read from the current mode, so that it can be carried into the
    // new one.
    const bool otherAuto = exposure ? irisAutoIn(mode) : exposureAutoIn(mode);
    const long wanted = exposure ? modeOf(automatic, otherAuto) : modeOf(otherAuto, automatic);
    // Same state for this property, opposite for the other. Turning exposure to manual in full
    // auto asks for shutter priority, which keeps the iris automatic; a camera without that entry
    // gets full manual instead.
    const long alternative = exposure ? modeOf(automatic, !otherAuto) : modeOf(!otherAuto, automatic);
    // The menu is asked first because drivers may leave out entries.
    if (menuHas(V4L2_CID_EXPOSURE_AUTO, uint32_t(wanted))) return setControl(V4L2_CID_EXPOSURE_AUTO, wanted);
    if (menuHas(V4L2_CID_EXPOSURE_AUTO, uint32_t(alternative))) return setControl(V4L2_CID_EXPOSURE_AUTO, alternative);
    return E_INVALIDARG;
}

HRESULT V4l2CameraControl::GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                                    long* capsFlags) {
    if (!min || !max || !step || !defaultValue || !capsFlags) return E_POINTER;
    *min = *max = *step = *defaultValue = *capsFlags = 0;
    const Mapping m = mappingOf(property);
    // The outputs were zeroed above and are filled in only after the query succeeds, so a failure
    // leaves them zero.
    if (m.valueControl == 0) return E_NOTIMPL;
    long lo = 0, hi = 0, st = 0, def = 0;
    if (!query(m.valueControl, &lo, &hi, &st, &def)) return E_NOTIMPL;
    *min = lo;
    *max = hi;
    *step = st;
    *defaultValue = def;
    *capsFlags = CameraControl_Flags_Manual | (canAuto(property) ? CameraControl_Flags_Auto : 0);
    return S_OK;
}

HRESULT V4l2CameraControl::Set(long property, long value, long flags) {
    const Mapping m = mappingOf(property);
    long lo = 0, hi = 0;
    // Support is tested before the flags, so an unsupported property gives E_NOTIMPL even when the
    // flags are wrong as well.
    if (m.valueControl == 0 || !query(m.valueControl, &lo, &hi, nullptr, nullptr)) return E_NOTIMPL;
    if (flags != CameraControl_Flags_Auto && flags != CameraControl_Flags_Manual) return E_INVALIDARG;
    // The value is ignored in automatic mode, even when it lies outside the range.
    if (flags == CameraControl_Flags_Auto) {
        if (!canAuto(property)) return E_INVALIDARG;
        return setAuto(property, true);
    }
    // Checked before the mode is touched, so a rejected value does not switch automatic mode off.
    if (value < lo || value > hi) return E_INVALIDARG;
    // Drivers commonly refuse or ignore a manual value while the automatic mode is on, so that
    // mode goes off first. When the property is already manual, the mode is not written again.
    if (canAuto(property)) {
        bool automatic = false;
        if (HRESULT hr = isAuto(property, &automatic); FAILED(hr)) return hr;
        if (automatic) {
            if (HRESULT hr = setAuto(property, false); FAILED(hr)) return hr;
        }
    }
    return setControl(m.valueControl, value);
}

HRESULT V4l2CameraControl::Get(long property, long* value, long* flags) {
    if (!value || !flags) return E_POINTER;
    *value = *flags = 0;
    const Mapping m = mappingOf(property);
    if (m.valueControl == 0 || !query(m.valueControl, nullptr, nullptr, nullptr, nullptr)) return E_NOTIMPL;
    // Value and mode are read into locals and stored together at the end; if either read fails,
    // the caller sees zeros.
    long v = 0;
    if (HRESULT hr = getControl(m.valueControl, &v); FAILED(hr)) return hr;
    bool automatic = false;
    if (HRESULT hr = isAuto(property, &automatic); FAILED(hr)) return hr;
    *value = v;
    *flags = automatic ? CameraControl_Flags_Auto : CameraControl_Flags_Manual;
    return S_OK;
}

// Relies on the property numbers being consecutive from pan to focus. Roll lies between them and
// is skipped by its zero mapping.
bool V4l2CameraControl::anySupported() {
    for (long p = CameraControl_Pan; p <= CameraControl_Focus; ++p) {
        const Mapping m = mappingOf(p);
        if (m.valueControl != 0 && query(m.valueControl, nullptr, nullptr, nullptr, nullptr)) return true;
    }
    return false;
}
