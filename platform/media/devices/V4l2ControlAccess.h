// The single-control calls of a V4L2 node (VIDIOC_QUERYCTRL, VIDIOC_QUERYMENU, VIDIOC_G_CTRL,
// VIDIOC_S_CTRL) with their results as HRESULTs, shared by the views that map controls to the
// platform's interfaces (camera control, picture adjustments, the settings page's list).
#pragma once

#include <cstdint>
#include <string>

#include "V4l2Device.h"
#include "platform/com/HResult.h"

struct V4l2ControlInfo {
    uint32_t type = 0;  // V4L2_CTRL_TYPE_*
    long min = 0, max = 0, step = 1, defaultValue = 0;
    uint32_t flags = 0;  // V4L2_CTRL_FLAG_*
    std::string name;    // the driver's name
};

// False when the node has no such control or has it disabled. A step of 0 reads as 1 (a value
// rounded to the step would divide by zero).
bool queryV4l2Control(V4l2Device& device, uint32_t id, V4l2ControlInfo* info = nullptr);
// Whether a menu control offers the item `index`; its name into *name when given.
bool v4l2MenuHas(V4l2Device& device, uint32_t id, uint32_t index, std::string* name = nullptr);
HRESULT getV4l2Control(V4l2Device& device, uint32_t id, long* value);
HRESULT setV4l2Control(V4l2Device& device, uint32_t id, long value);
