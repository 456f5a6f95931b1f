// The adjustable controls of a capture device as its settings page shows them: a flat list of
// numbers, switches and choices, each with its range, default and a caption in the user's
// language. A V4L2 capture filter lists its picture controls (brightness, contrast, white
// balance, ...), an ALSA capture filter the capture volume and switch of its card. The page
// (platform/media/qt/DeviceControlsPage.h) writes every change to the device at once.
//
// Thread: any. The controls live in the device (driver or mixer), which serialises the calls;
// the page calls from the GUI thread while the device captures on its streaming thread.
#pragma once

#include <cstdint>

#include "FilterInterfaces.h"

KAVRO_DS_GUID(IID_IKavroDeviceControls, 0x6B1A0C02, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x02, 0x01);
// The settings pages of capture devices (creatable once kavro_media_qt is loaded).
KAVRO_DS_GUID(CLSID_KavroVideoDevicePage, 0x6B1A0C03, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x03, 0x01);
KAVRO_DS_GUID(CLSID_KavroAudioDevicePage, 0x6B1A0C03, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x03, 0x02);

enum KvControlKind : int32_t { KvControl_Integer = 0, KvControl_Boolean = 1, KvControl_Menu = 2 };

struct KvDeviceControl {
    uint32_t id;   // the device's own number of the control (a V4L2 control id, ...)
    int32_t kind;  // KvControlKind
    int32_t min, max, step, defaultValue;
    // The switch that lets the device choose this value itself (automatic white balance for the
    // colour temperature, ...): while it is on, the value is the device's. 0 when there is none.
    uint32_t autoSwitch;
    char caption[64];  // UTF-8, zero-terminated
};

struct IKavroDeviceControls : IUnknown {
    KAVRO_IID(IID_IKavroDeviceControls);
    virtual HRESULT GetControlCount(long* count) = 0;
    // E_INVALIDARG for an index outside 0..count-1.
    virtual HRESULT GetControl(long index, KvDeviceControl* control) = 0;
    // The caption of one value of a menu control into `caption` (UTF-8, `size` bytes with the
    // terminating zero); S_FALSE when the device does not offer that value.
    virtual HRESULT GetMenuItem(uint32_t id, long value, char* caption, uint32_t size) = 0;
    virtual HRESULT GetValue(uint32_t id, long* value) = 0;
    // E_INVALIDARG for a value outside the range or an unknown control; the device's error
    // otherwise (E_ACCESSDENIED for a value the device sets itself while its switch is on).
    virtual HRESULT SetValue(uint32_t id, long value) = 0;

protected:
    ~IKavroDeviceControls() = default;
};
