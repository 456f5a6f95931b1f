/*
 * Offers the picture controls of a video node to a settings page. The constructor probes the
 * device for each entry of a fixed table and records those it finds in list_, with kind, range,
 * default and automatic switch. The other methods look an id up in that list first and refuse one
 * it does not hold, then pass the request on to the device.
 */
#include "V4l2PictureControls.h"

#include <linux/videodev2.h>

#include "V4l2ControlAccess.h"

namespace {

// One control that may be offered, together with the control that switches its automatic mode.
struct Offered {
    uint32_t id;
    uint32_t autoSwitch;  // 0: none
    const char* caption;
};

// Table order is the order in which controls are added to the list, so each automatic switch comes
// before the control it governs. The captions are text shown to the user.
const Offered kOffered[] = {
    {V4L2_CID_AUTOBRIGHTNESS, 0, "Automatyczna jasność"},
    {V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS, "Jasność"},
    {V4L2_CID_CONTRAST, 0, "Kontrast"},
    {V4L2_CID_SATURATION, 0, "Nasycenie"},
    {V4L2_CID_HUE_AUTO, 0, "Automatyczny odcień"},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, "Odcień"},
    {V4L2_CID_GAMMA, 0, "Gamma"},
    {V4L2_CID_SHARPNESS, 0, "Wyostrzanie"},
    {V4L2_CID_BACKLIGHT_COMPENSATION, 0, "Kompensacja tylnego światła"},
    {V4L2_CID_AUTOGAIN, 0, "Automatyczne wzmocnienie"},
    {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, "Wzmocnienie"},
    {V4L2_CID_AUTO_WHITE_BALANCE, 0, "Automatyczny balans bieli"},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, "Balans bieli [K]"},
    {V4L2_CID_POWER_LINE_FREQUENCY, 0, "Częstotliwość sieci"},
};

// Types without a case of their own also come out as integer, so the constructor compares the V4L2
// type once more before it accepts an integer control.
KvControlKind kindOf(uint32_t v4l2Type) {
    switch (v4l2Type) {
        case V4L2_CTRL_TYPE_BOOLEAN:
            return KvControl_Boolean;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            return KvControl_Menu;
        default:
            return KvControl_Integer;
    }
}

// The power line filter's items in the user's words (drivers name them in English).
const char* powerLineCaption(long value) {
    switch (value) {
        case V4L2_CID_POWER_LINE_FREQUENCY_DISABLED:
            return "Wyłączona";
        case V4L2_CID_POWER_LINE_FREQUENCY_50HZ:
            return "50 Hz";
        case V4L2_CID_POWER_LINE_FREQUENCY_60HZ:
            return "60 Hz";
        case V4L2_CID_POWER_LINE_FREQUENCY_AUTO:
            return "Automatyczna";
        // Null makes GetMenuItem fall back to the driver's own name for the item.
        default:
            return nullptr;
    }
}

}  // namespace

V4l2PictureControls::V4l2PictureControls(V4l2Device& device) : device_(device) {
    for (const Offered& o : kOffered) {
        V4l2ControlInfo info;
        // A control that the query does not find is skipped, so the list differs from one device
        // to another.
        if (!queryV4l2Control(device_, o.id, &info)) continue;
        const KvControlKind kind = kindOf(info.type);
        // Only the plain kinds a page can show; a button or a string control is left out.
        if (kind == KvControl_Integer && info.type != V4L2_CTRL_TYPE_INTEGER) continue;
        // The link is kept only if the device has the switch too; otherwise 0 is stored, and the
        // control stands on its own.
        const uint32_t autoSwitch = o.autoSwitch != 0 && queryV4l2Control(device_, o.autoSwitch) ? o.autoSwitch : 0;
        list_.add(o.id, kind, info.min, info.max, info.step, info.defaultValue, autoSwitch, o.caption);
    }
}

HRESULT V4l2PictureControls::GetMenuItem(uint32_t id, long value, char* caption, uint32_t size) {
    if (!caption) return E_POINTER;
    const KvDeviceControl* c = list_.find(id);
    if (!c || c->kind != KvControl_Menu) return E_INVALIDARG;
    std::string name;
    // Menus may have gaps between minimum and maximum. S_FALSE marks such a value, so a caller can
    // walk the whole range and skip it. The range test comes before the cast to unsigned.
    if (value < c->min || value > c->max || !v4l2MenuHas(device_, id, uint32_t(value), &name)) return S_FALSE;
    const char* own = id == V4L2_CID_POWER_LINE_FREQUENCY ? powerLineCaption(value) : nullptr;
    // The caption is taken from the first source that has one: the translated text, the driver's
    // name, then the number itself.
    copyControlText(own ? std::string(own) : name.empty() ? std::to_string(value) : name, caption, size);
    return S_OK;
}

HRESULT V4l2PictureControls::GetValue(uint32_t id, long* value) {
    if (!value) return E_POINTER;
    if (!list_.find(id)) return E_INVALIDARG;
    return getV4l2Control(device_, id, value);
}

HRESULT V4l2PictureControls::SetValue(uint32_t id, long value) {
    // The list rejects an unknown id or unsuitable value with its own error code before the device
    // is touched.
    if (const HRESULT hr = list_.check(id, value); FAILED(hr)) return hr;
    return setV4l2Control(device_, id, value);
}
