// IAMCameraControl over the V4L2 controls of a recorded UVC webcam: ranges and flags, manual and
// automatic settings, refused values.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include "RecordedFilter.h"

namespace {

// Exercises IAMCameraControl on a recorded webcam and compares its answers with the control values
// the replayed device holds. The range test walks the properties through rangeOf and a table,
// while the exposure and focus tests switch between manual and automatic and read the state back
// through both the interface and the device. Refused calls are followed by a look at the device to
// show that its values stayed put. Each test loads its own camera, so the recorded starting
// values, such as exposure 250, apply again.
struct Range {
    long min, max, step, def, caps;
};

// Fills the range with -1 beforehand, so that the zeros expected for unsupported properties prove
// that GetRange clears its outputs even when it fails. The result code goes out through the
// pointer because the return value carries the range.
Range rangeOf(IAMCameraControl* control, long property, HRESULT* result) {
    Range r{-1, -1, -1, -1, -1};
    *result = control->GetRange(property, &r.min, &r.max, &r.step, &r.def, &r.caps);
    return r;
}

}  // namespace

// The flags depend on whether a property has an automatic counterpart: exposure and focus report
// both modes, while pan, tilt and zoom report manual alone. Property 7 lies past the last known
// one, Focus, and is answered like a missing control.
TEST(V4l2CameraControl, RangesStepsDefaultsAndFlagsComeFromTheControls) {
    RecordedFilter cam("usb-webcam.v4l2");
    auto control = cam.as<IAMCameraControl>();
    ASSERT_TRUE(control);
    constexpr long both = CameraControl_Flags_Auto | CameraControl_Flags_Manual;
    struct Case {
        long property;
        HRESULT result;
        Range range;
    } const cases[] = {
        {CameraControl_Pan, S_OK, {-36000, 36000, 3600, 0, CameraControl_Flags_Manual}},
        {CameraControl_Tilt, S_OK, {-36000, 36000, 3600, 0, CameraControl_Flags_Manual}},
        {CameraControl_Roll, E_NOTIMPL, {0, 0, 0, 0, 0}},
        {CameraControl_Zoom, S_OK, {100, 500, 1, 100, CameraControl_Flags_Manual}},
        {CameraControl_Exposure, S_OK, {3, 2047, 1, 250, both}},
        {CameraControl_Iris, E_NOTIMPL, {0, 0, 0, 0, 0}},  // this camera has no iris
        {CameraControl_Focus, S_OK, {0, 250, 5, 0, both}},
        {7, E_NOTIMPL, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        HRESULT hr;
        const Range r = rangeOf(control.get(), c.property, &hr);
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(r.min, c.range.min);
        EXPECT_EQ(r.max, c.range.max);
        EXPECT_EQ(r.step, c.range.step);
        EXPECT_EQ(r.def, c.range.def);
        EXPECT_EQ(r.caps, c.range.caps);
    }
}

// One exposure property spans two device controls: exposure_auto holds the mode and
// exposure_absolute the value. A manual Set has to change both, an automatic one just the mode.
TEST(V4l2CameraControl, ManualExposureLeavesAperturePriorityAndAutoReturnsToIt) {
    RecordedFilter cam("usb-webcam.v4l2");
    auto control = cam.as<IAMCameraControl>();
    long value = 0, flags = 0;
    ASSERT_EQ(control->Get(CameraControl_Exposure, &value, &flags), S_OK);
    EXPECT_EQ(value, 250);
    EXPECT_EQ(flags, CameraControl_Flags_Auto);  // aperture priority = automatic exposure

    ASSERT_EQ(control->Set(CameraControl_Exposure, 100, CameraControl_Flags_Manual), S_OK);
    EXPECT_EQ(cam.device->controlValue("exposure_auto"), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(cam.device->controlValue("exposure_absolute"), 100);
    ASSERT_EQ(control->Get(CameraControl_Exposure, &value, &flags), S_OK);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(flags, CameraControl_Flags_Manual);

    // This camera has no fully automatic mode: aperture priority is its automatic exposure.
    ASSERT_EQ(control->Set(CameraControl_Exposure, 0, CameraControl_Flags_Auto), S_OK);
    EXPECT_EQ(cam.device->controlValue("exposure_auto"), V4L2_EXPOSURE_APERTURE_PRIORITY);
    // The value passed along with the automatic flag is ignored: 0 lies below the minimum of 3 and
    // would be refused as a manual setting, yet the call succeeds and the earlier 100 remains.
    EXPECT_EQ(cam.device->controlValue("exposure_absolute"), 100);
    ASSERT_EQ(control->Get(CameraControl_Exposure, &value, &flags), S_OK);
    EXPECT_EQ(flags, CameraControl_Flags_Auto);
}

// Focus follows the same pattern with focus_auto as a plain switch, 0 for manual and 1 for
// automatic. The value 125 fits the range 0 to 250 in steps of 5.
TEST(V4l2CameraControl, FocusSwitchesAutoFocusOffForAManualValue) {
    RecordedFilter cam("usb-webcam.v4l2");
    auto control = cam.as<IAMCameraControl>();
    ASSERT_EQ(control->Set(CameraControl_Focus, 125, CameraControl_Flags_Manual), S_OK);
    EXPECT_EQ(cam.device->controlValue("focus_auto"), 0);
    EXPECT_EQ(cam.device->controlValue("focus_absolute"), 125);
    ASSERT_EQ(control->Set(CameraControl_Focus, 0, CameraControl_Flags_Auto), S_OK);
    EXPECT_EQ(cam.device->controlValue("focus_auto"), 1);
    long value = 0, flags = 0;
    ASSERT_EQ(control->Get(CameraControl_Focus, &value, &flags), S_OK);
    // The 0 given with the automatic flag was not stored, so Get reports the last manual position
    // together with the automatic flag.
    EXPECT_EQ(value, 125);
    EXPECT_EQ(flags, CameraControl_Flags_Auto);
}

// Two kinds of refusal are kept apart: E_NOTIMPL when the camera lacks the property, E_INVALIDARG
// when the property exists but the value or flags do not fit. Exactly one flag must be given, and
// it must be a mode the property supports.
TEST(V4l2CameraControl, BadValuesFlagsAndPropertiesAreRefused) {
    RecordedFilter cam("usb-webcam.v4l2");
    auto control = cam.as<IAMCameraControl>();
    struct Case {
        long property, value, flags;
        HRESULT result;
    } const cases[] = {
        {CameraControl_Exposure, 2048, CameraControl_Flags_Manual, E_INVALIDARG},  // above the range
        {CameraControl_Exposure, 2, CameraControl_Flags_Manual, E_INVALIDARG},     // below
        {CameraControl_Pan, -36001, CameraControl_Flags_Manual, E_INVALIDARG},
        {CameraControl_Pan, 0, CameraControl_Flags_Auto, E_INVALIDARG},  // pan has no automatic mode
        {CameraControl_Zoom, 200, 0, E_INVALIDARG},                      // neither flag
        {CameraControl_Zoom, 200, 3, E_INVALIDARG},                      // both flags
        {CameraControl_Roll, 0, CameraControl_Flags_Manual, E_NOTIMPL},
        {CameraControl_Iris, 10, CameraControl_Flags_Manual, E_NOTIMPL},
        {-1, 0, CameraControl_Flags_Manual, E_NOTIMPL},
    };
    // The rows share one camera, so the checks after the loop would reveal a change made by any of
    // them.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.property << " " << c.value << " " << c.flags);
        EXPECT_EQ(control->Set(c.property, c.value, c.flags), c.result);
    }
    // Nothing reached the camera's values.
    EXPECT_EQ(cam.device->controlValue("exposure_absolute"), 250);
    EXPECT_EQ(cam.device->controlValue("pan_absolute"), 0);
    EXPECT_EQ(cam.device->controlValue("zoom_absolute"), 100);
    // A value inside the range is taken.
    EXPECT_EQ(control->Set(CameraControl_Pan, -7200, CameraControl_Flags_Manual), S_OK);
    // -7200 is two steps of 3600 below zero, which also shows that negative values arrive with
    // their sign.
    EXPECT_EQ(cam.device->controlValue("pan_absolute"), -7200);
}

// Without matching controls the interface itself is absent, so callers test the pointer instead of
// meeting E_NOTIMPL on each property.
TEST(V4l2CameraControl, ADeviceWithoutCameraControlsOffersNoInterface) {
    RecordedFilter card("pci-dvr4.v4l2");
    EXPECT_FALSE(card.as<IAMCameraControl>());
}
