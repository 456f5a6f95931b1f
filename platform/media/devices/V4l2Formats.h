// What a V4L2 capture node can deliver, in the terms of the media layer: one capability per
// pixel format and frame size (VIDIOC_ENUM_FMT, VIDIOC_ENUM_FRAMESIZES, VIDIOC_ENUM_FRAMEINTERVALS),
// the subtype of each pixel format, and the stream-configuration record of a capability.
//
// Pixel formats used: YUYV -> MEDIASUBTYPE_YUY2, UYVY -> UYVY, NV12 -> NV12, YU12 -> I420,
// RGB3 / BGR3 -> RGB24 (delivered bottom-up BGR as a DIB is), MJPG / JPEG -> MJPG.
// A node without VIDIOC_ENUM_FRAMESIZES (most analog cards) gets one stepwise capability per
// format between the smallest and largest size VIDIOC_TRY_FMT allows; a node without
// VIDIOC_ENUM_FRAMEINTERVALS gets the frame period of its current standard (or of G_PARM).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/MediaType.h"
#include "V4l2Device.h"

struct V4l2Capability {
    uint32_t pixelFormat = 0;  // V4L2 fourcc
    GUID subtype = GUID_NULL;
    // Frame sizes: discrete when stepwise is false (min == max).
    bool stepwise = false;
    int32_t minWidth = 0, maxWidth = 0, stepWidth = 0;
    int32_t minHeight = 0, maxHeight = 0, stepHeight = 0;
    // Frame intervals (100-ns units): a discrete list in ascending order, or a range with a step.
    std::vector<REFERENCE_TIME> intervals;
    REFERENCE_TIME minInterval = 0, maxInterval = 0, intervalStep = 0;  // step 0: the list applies

    bool offersSize(int32_t width, int32_t height) const;
};

// The subtype of a V4L2 pixel format; GUID_NULL for one this filter does not deliver.
GUID subtypeOfPixelFormat(uint32_t pixelFormat);
// The pixel formats worth asking for a subtype, preferred first.
std::vector<uint32_t> pixelFormatsOfSubtype(REFGUID subtype);

// 100-ns units of a V4L2 time per frame (numerator / denominator seconds); 0 when invalid.
REFERENCE_TIME intervalOfFraction(uint32_t numerator, uint32_t denominator);

// Lists the capabilities of an open node, in the order of its formats and sizes.
// `fallbackInterval` is used when the node tells no frame interval at all.
std::vector<V4l2Capability> enumerateCapabilities(V4l2Device& device, REFERENCE_TIME fallbackInterval);

// The supported frame interval nearest to `requested`, or 0 when `requested` lies outside the
// capability's range (by more than 1 %).
REFERENCE_TIME chooseInterval(const V4l2Capability& capability, REFERENCE_TIME requested);

// The stream-configuration record of a capability (VIDEO_STREAM_CONFIG_CAPS, 128 bytes).
VIDEO_STREAM_CONFIG_CAPS configCapsOf(const V4l2Capability& capability);
