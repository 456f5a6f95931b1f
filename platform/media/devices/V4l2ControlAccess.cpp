/*
 * Wraps the node's control calls so that callers see plain values and HRESULTs instead of kernel
 * structures. The two queries answer only yes or no and drop the error code, while reading and
 * writing a value pass the driver's error on. No state is kept between calls.
 */
#include "V4l2ControlAccess.h"

#include <linux/videodev2.h>

#include <cstring>

#include "DeviceErrors.h"

namespace {

// The length is bounded by the field's size, so a name that fills the whole array without a
// terminator is read no further than its end.
std::string nameOf(const uint8_t* text, size_t size) {
    const char* s = reinterpret_cast<const char*>(text);
    return std::string(s, strnlen(s, size));
}

}  // namespace

bool queryV4l2Control(V4l2Device& device, uint32_t id, V4l2ControlInfo* info) {
    v4l2_queryctrl q{};
    q.id = id;
    if (device.ioctl(VIDIOC_QUERYCTRL, &q) != 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED)) return false;
    if (info) {
        info->type = q.type;
        info->min = q.minimum;
        info->max = q.maximum;
        info->step = q.step > 0 ? q.step : 1;
        info->defaultValue = q.default_value;
        info->flags = q.flags;
        info->name = nameOf(q.name, sizeof q.name);
    }
    return true;
}

bool v4l2MenuHas(V4l2Device& device, uint32_t id, uint32_t index, std::string* name) {
    v4l2_querymenu m{};
    m.id = id;
    m.index = index;
    // Menus may have gaps: an index between the control's minimum and maximum can still be
    // refused, so each item has to be asked for on its own.
    if (device.ioctl(VIDIOC_QUERYMENU, &m) != 0) return false;
    if (name) *name = nameOf(m.name, sizeof m.name);
    return true;
}

HRESULT getV4l2Control(V4l2Device& device, uint32_t id, long* value) {
    v4l2_control c{};
    c.id = id;
    if (const int r = device.ioctl(VIDIOC_G_CTRL, &c); r != 0) return hresultFromErrno(r);
    *value = c.value;
    return S_OK;
}

HRESULT setV4l2Control(V4l2Device& device, uint32_t id, long value) {
    v4l2_control c{};
    c.id = id;
    c.value = int32_t(value);
    if (const int r = device.ioctl(VIDIOC_S_CTRL, &c); r != 0) return hresultFromErrno(r);
    return S_OK;
}
