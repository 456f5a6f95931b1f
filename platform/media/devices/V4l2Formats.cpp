/*
 * Asks a node what it can capture and turns the answers into capability records and DirectShow
 * terms. enumerateCapabilities drives the device part: it walks the pixel formats, then the sizes
 * of each format, and lets addIntervals fill in the frame periods of each size. trySize and
 * currentInterval stand in when the node cannot list sizes or periods. The remaining functions
 * make no device calls; chooseInterval and configCapsOf read finished records and rely on the rule
 * that intervalStep 0 means the list applies and its ends are minInterval and maxInterval.
 */
#include "V4l2Formats.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/media/filters/FrameConverter.h"

// Steps count from the minimum, not from zero: with minWidth 48 and stepWidth 16, width 64 is
// offered and 56 is not. Steps of 0 or 1 skip the remainder test, which also avoids dividing by
// zero. A discrete size needs only the minimum compared, since both ends are equal.
bool V4l2Capability::offersSize(int32_t width, int32_t height) const {
    if (!stepwise) return width == minWidth && height == minHeight;
    if (width < minWidth || width > maxWidth || height < minHeight || height > maxHeight) return false;
    if (stepWidth > 1 && (width - minWidth) % stepWidth != 0) return false;
    if (stepHeight > 1 && (height - minHeight) % stepHeight != 0) return false;
    return true;
}

GUID subtypeOfPixelFormat(uint32_t pixelFormat) {
    switch (pixelFormat) {
        case V4L2_PIX_FMT_YUYV:
            return MEDIASUBTYPE_YUY2;
        case V4L2_PIX_FMT_UYVY:
            return MEDIASUBTYPE_UYVY;
        case V4L2_PIX_FMT_NV12:
            return MEDIASUBTYPE_NV12;
        case V4L2_PIX_FMT_YUV420:
            return MEDIASUBTYPE_I420;
        case V4L2_PIX_FMT_RGB24:
        case V4L2_PIX_FMT_BGR24:
            return MEDIASUBTYPE_RGB24;
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG:
            return MEDIASUBTYPE_MJPG;
        default:
            return GUID_NULL;
    }
}

// The reverse of subtypeOfPixelFormat, but wider: MEDIASUBTYPE_YUYV and MEDIASUBTYPE_IYUV are
// accepted here although that function does not return them. An unknown subtype gives an empty
// list.
std::vector<uint32_t> pixelFormatsOfSubtype(REFGUID subtype) {
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_YUYV) return {V4L2_PIX_FMT_YUYV};
    if (subtype == MEDIASUBTYPE_UYVY) return {V4L2_PIX_FMT_UYVY};
    if (subtype == MEDIASUBTYPE_NV12) return {V4L2_PIX_FMT_NV12};
    if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV) return {V4L2_PIX_FMT_YUV420};
    // BGR3 lies in memory as a DIB does (only the rows are flipped).
    if (subtype == MEDIASUBTYPE_RGB24) return {V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24};
    if (subtype == MEDIASUBTYPE_MJPG) return {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG};
    return {};
}

REFERENCE_TIME intervalOfFraction(uint32_t numerator, uint32_t denominator) {
    if (numerator == 0 || denominator == 0) return 0;
    // Adding half the denominator rounds to the nearest unit: 1001/30000 s gives 333667, 1/30 s
    // gives 333333. The product is formed in 64 bits because even one second of numerator is ten
    // million units.
    return REFERENCE_TIME((uint64_t(numerator) * UNITS + denominator / 2) / denominator);
}

namespace {

// Fills only the interval fields. If the first query already fails they stay 0, which
// enumerateCapabilities takes as the sign to use another source for the period.
void addIntervals(V4l2Device& device, uint32_t pixelFormat, uint32_t width, uint32_t height,
                  V4l2Capability* capability) {
    for (uint32_t i = 0;; ++i) {
        v4l2_frmivalenum e{};
        e.index = i;
        e.pixel_format = pixelFormat;
        e.width = width;
        e.height = height;
        if (device.ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0) break;
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            const REFERENCE_TIME t = intervalOfFraction(e.discrete.numerator, e.discrete.denominator);
            // An invalid fraction comes back as 0 and is dropped, so that it cannot become the
            // lower bound of the sorted list.
            if (t > 0) capability->intervals.push_back(t);
            continue;
        }
        // Continuous or stepwise: one record describes the whole range.
        capability->minInterval = intervalOfFraction(e.stepwise.min.numerator, e.stepwise.min.denominator);
        capability->maxInterval = intervalOfFraction(e.stepwise.max.numerator, e.stepwise.max.denominator);
        // The step must end up at least 1, because 0 would mean that the discrete list applies. A
        // continuous range gets 1, so each 100-ns value within it can be chosen.
        capability->intervalStep = e.type == V4L2_FRMIVAL_TYPE_CONTINUOUS
                                       ? 1
                                       : std::max<REFERENCE_TIME>(1, intervalOfFraction(e.stepwise.step.numerator,
                                                                                        e.stepwise.step.denominator));
        capability->intervals.clear();
        break;
    }
    auto& l = capability->intervals;
    // The list is sorted here because its first and last entries become the bounds below, and
    // chooseInterval counts on ascending order when two entries are equally near.
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
    if (capability->intervalStep == 0 && !l.empty()) {
        capability->minInterval = l.front();
        capability->maxInterval = l.back();
    }
}

// The frame period the node runs at when it cannot list intervals: G_PARM, else the period of
// the current standard.
REFERENCE_TIME currentInterval(V4l2Device& device) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device.ioctl(VIDIOC_G_PARM, &parm) == 0) {
        const auto& t = parm.parm.capture.timeperframe;
        // A driver may answer G_PARM and still leave the time per frame at zero; the standard is
        // tried then as well.
        if (const REFERENCE_TIME i = intervalOfFraction(t.numerator, t.denominator); i > 0) return i;
    }
    v4l2_std_id current = 0;
    if (device.ioctl(VIDIOC_G_STD, &current) == 0) {
        for (uint32_t i = 0;; ++i) {
            v4l2_standard s{};
            s.index = i;
            if (device.ioctl(VIDIOC_ENUMSTD, &s) != 0) break;
            // Standard ids are bit sets, so any shared bit counts as a match and the first match
            // wins. A 625-line standard with period 1/25 gives 400000. If no bit is set in
            // `current`, the loop runs to the end of the list and the result is 0.
            if (s.id & current) return intervalOfFraction(s.frameperiod.numerator, s.frameperiod.denominator);
        }
    }
    return 0;
}

// The size the driver makes of a requested one (VIDIOC_TRY_FMT), or false.
bool trySize(V4l2Device& device, uint32_t pixelFormat, uint32_t width, uint32_t height, int32_t* w, int32_t* h) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = pixelFormat;
    f.fmt.pix.width = width;
    f.fmt.pix.height = height;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    // VIDIOC_TRY_FMT may succeed with a different pixel format put in place of the requested one.
    // The size would then belong to that other format, so this counts as a failure.
    if (device.ioctl(VIDIOC_TRY_FMT, &f) != 0 || f.fmt.pix.pixelformat != pixelFormat) return false;
    *w = int32_t(f.fmt.pix.width);
    *h = int32_t(f.fmt.pix.height);
    return true;
}

}  // namespace

std::vector<V4l2Capability> enumerateCapabilities(V4l2Device& device, REFERENCE_TIME fallbackInterval) {
    std::vector<V4l2Capability> caps;
    std::vector<uint32_t> seenFormats;
    // Read once for the whole node, since it serves as the substitute for every size without
    // intervals of its own.
    const REFERENCE_TIME nodeInterval = currentInterval(device);
    for (uint32_t fi = 0;; ++fi) {
        v4l2_fmtdesc d{};
        d.index = fi;
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (device.ioctl(VIDIOC_ENUM_FMT, &d) != 0) break;
        const GUID subtype = subtypeOfPixelFormat(d.pixelformat);
        if (subtype == GUID_NULL) continue;
        // RGB3 and BGR3 both become RGB24; the first the node lists is kept.
        const bool duplicate = std::any_of(seenFormats.begin(), seenFormats.end(),
                                           [&](uint32_t f) { return subtypeOfPixelFormat(f) == subtype; });
        if (duplicate) continue;
        seenFormats.push_back(d.pixelformat);

        std::vector<V4l2Capability> sizes;
        for (uint32_t si = 0;; ++si) {
            v4l2_frmsizeenum s{};
            s.index = si;
            s.pixel_format = d.pixelformat;
            if (device.ioctl(VIDIOC_ENUM_FRAMESIZES, &s) != 0) break;
            V4l2Capability c;
            c.pixelFormat = d.pixelformat;
            c.subtype = subtype;
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                c.minWidth = c.maxWidth = int32_t(s.discrete.width);
                c.minHeight = c.maxHeight = int32_t(s.discrete.height);
                addIntervals(device, d.pixelformat, s.discrete.width, s.discrete.height, &c);
                sizes.push_back(std::move(c));
                continue;
            }
            c.stepwise = true;
            c.minWidth = int32_t(s.stepwise.min_width);
            c.maxWidth = int32_t(s.stepwise.max_width);
            c.minHeight = int32_t(s.stepwise.min_height);
            c.maxHeight = int32_t(s.stepwise.max_height);
            // A reported step of 0 is raised to 1, so the granularity of a size range is never 0,
            // the value that stands for a single size in configCapsOf.
            c.stepWidth = s.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : int32_t(std::max(1u, s.stepwise.step_width));
            c.stepHeight = s.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : int32_t(std::max(1u, s.stepwise.step_height));
            // One set of intervals has to serve the whole size range; it is asked for at the
            // largest size.
            addIntervals(device, d.pixelformat, s.stepwise.max_width, s.stepwise.max_height, &c);
            sizes.push_back(std::move(c));
            // A continuous or stepwise answer describes all sizes in one record, so there is no
            // further index to ask for.
            break;
        }
        if (sizes.empty()) {
            // No size list: the range VIDIOC_TRY_FMT allows, at the granularity of the scalers of
            // analog cards (widths and heights in steps of 2).
            V4l2Capability c;
            c.pixelFormat = d.pixelformat;
            c.subtype = subtype;
            c.stepwise = true;
            // Requests far below and far above usual sizes make the driver clamp to its smallest
            // and largest frame. If either attempt fails, the format is left out and the loop goes
            // on with the next one.
            if (!trySize(device, d.pixelformat, 1, 1, &c.minWidth, &c.minHeight) ||
                !trySize(device, d.pixelformat, 16384, 16384, &c.maxWidth, &c.maxHeight))
                continue;
            // When both attempts end at the same size, the node has just one, and the record
            // becomes a discrete one with step 0.
            c.stepWidth = c.stepHeight = c.minWidth == c.maxWidth && c.minHeight == c.maxHeight ? 0 : 2;
            if (c.stepWidth == 0) c.stepwise = false;
            addIntervals(device, d.pixelformat, uint32_t(c.maxWidth), uint32_t(c.maxHeight), &c);
            sizes.push_back(std::move(c));
        }
        for (auto& c : sizes) {
            // No usable interval was found. A one-entry list with equal bounds and step 0 keeps
            // the record consistent, so chooseInterval can read the list's front.
            if (c.minInterval <= 0) {
                const REFERENCE_TIME t = nodeInterval > 0 ? nodeInterval : fallbackInterval;
                c.intervals = {t};
                c.minInterval = c.maxInterval = t;
                c.intervalStep = 0;
            }
            caps.push_back(std::move(c));
        }
    }
    return caps;
}

REFERENCE_TIME chooseInterval(const V4l2Capability& c, REFERENCE_TIME requested) {
    if (requested <= 0 || c.minInterval <= 0) return 0;
    // The 1 % margin absorbs rounding in the caller's period. With a minimum of 333333 the margin
    // is 3333, so 330000 is still accepted and 329999 gives 0.
    if (requested < c.minInterval - c.minInterval / 100 || requested > c.maxInterval + c.maxInterval / 100) return 0;
    if (c.intervalStep > 0) {
        const REFERENCE_TIME clamped = std::clamp(requested, c.minInterval, c.maxInterval);
        // Rounds to the nearest step counted from the minimum. With a range of 333333 to 1000000
        // and step 100000, a request of 500000 gives (166667 + 50000) / 100000 = 2 steps, so
        // 533333. A request of 1000000 gives 7 steps, or 1033333, which the minimum below cuts
        // back to 1000000.
        const REFERENCE_TIME steps = (clamped - c.minInterval + c.intervalStep / 2) / c.intervalStep;
        return std::min(c.maxInterval, c.minInterval + steps * c.intervalStep);
    }
    // Needs a list that is not empty, which holds for records from enumerateCapabilities with step
    // 0. The strict comparison keeps the earlier entry on a tie, which is the shorter period.
    REFERENCE_TIME best = c.intervals.front();
    for (REFERENCE_TIME t : c.intervals)
        if (std::llabs(t - requested) < std::llabs(best - requested)) best = t;
    return best;
}

VIDEO_STREAM_CONFIG_CAPS configCapsOf(const V4l2Capability& c) {
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = FORMAT_VideoInfo;
    caps.VideoStandard = 0;
    caps.InputSize = {c.maxWidth, c.maxHeight};
    caps.MinCroppingSize = {c.minWidth, c.minHeight};
    caps.MaxCroppingSize = {c.maxWidth, c.maxHeight};
    caps.CropGranularityX = caps.CropGranularityY = 1;
    caps.CropAlignX = caps.CropAlignY = 1;
    caps.MinOutputSize = {c.minWidth, c.minHeight};
    caps.MaxOutputSize = {c.maxWidth, c.maxHeight};
    // 0 for a single size: a walk over the sizes stops after the first.
    caps.OutputGranularityX = c.stepwise ? c.stepWidth : 0;
    caps.OutputGranularityY = c.stepwise ? c.stepHeight : 0;
    caps.MinFrameInterval = c.minInterval;
    caps.MaxFrameInterval = c.maxInterval;
    // Counts padded rows, as the DIB layout has them, in 64 bits, because the product with UNITS
    // below does not fit in 32.
    const auto bitsPerFrame = [&](int32_t w, int32_t h) {
        return uint64_t(dibRowBytes(w, subtypeBitCount(c.subtype))) * uint64_t(h) * 8;
    };
    if (c.minInterval > 0 && c.maxInterval > 0) {
        // The lowest rate pairs the smallest frame with the longest period, the highest rate the
        // largest frame with the shortest. Both are capped because the fields are 32-bit signed:
        // 3840x2160 at 16 bits and 30 frames a second needs about 3.98 billion bits and is
        // reported as INT32_MAX.
        caps.MinBitsPerSecond = int32_t(
            std::min<uint64_t>(bitsPerFrame(c.minWidth, c.minHeight) * UNITS / uint64_t(c.maxInterval), INT32_MAX));
        caps.MaxBitsPerSecond = int32_t(
            std::min<uint64_t>(bitsPerFrame(c.maxWidth, c.maxHeight) * UNITS / uint64_t(c.minInterval), INT32_MAX));
    }
    return caps;
}
