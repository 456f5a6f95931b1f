// The video capture devices of the system for the device enumerator: one per node that can
// capture (V4L2_CAP_VIDEO_CAPTURE with V4L2_CAP_STREAMING; metadata and output nodes are left
// out), named by the driver's card name (VIDIOC_QUERYCAP; trailing blanks kept), with the
// DevicePath of DevicePath.h. Each moniker opens its node anew when bound.
#pragma once

#include <memory>
#include <vector>

#include "platform/media/BuiltinFilters.h"
#include "V4l2Device.h"

std::vector<DeviceEntry> v4l2Devices(const std::shared_ptr<V4l2DeviceSource>& source);
