/*
 * Negotiates video formats with a V4L2 node and copies its captured frames into media samples.
 * Requested types pass through normalise, which reduces them to one canonical form, so types set
 * by SetFormat and by a connection can be compared directly. The offered formats and the chosen
 * one are shared between threads under formatLock_. The mapped buffers are set up by
 * OnThreadCreate, cycled between driver and pin by FillBuffer, and given back by releaseBuffers.
 * Nothing is sent to the node as its format until OnThreadCreate runs.
 */
#include "V4l2CaptureStream.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "platform/media/SystemClock.h"
#include "platform/media/filters/FrameConverter.h"
#include "DeviceErrors.h"

// Capabilities are read first because the starting format is chosen from them. A node that yields
// none leaves format_ invalid, and GetFormat then answers VFW_E_NO_TYPES.
CV4l2CaptureStream::CV4l2CaptureStream(HRESULT* result, CSource* filter, std::shared_ptr<V4l2Device> device)
    : CLiveSourceStream("V4L2 capture stream", result, filter, "Capture"), device_(std::move(device)) {
    SetPinCategory(PIN_CATEGORY_CAPTURE);
    capabilities_ = enumerateCapabilities(*device_, kFallbackInterval);

    // The node's own current format when this filter can deliver it, else the first capability.
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_->ioctl(VIDIOC_G_FMT, &f) == 0) {
        const GUID subtype = subtypeOfPixelFormat(f.fmt.pix.pixelformat);
        for (const auto& c : capabilities_) {
            // The node may be set to a pixel format or size that is not among the capabilities;
            // such a format is passed over and the fallback below applies.
            if (c.subtype != subtype || !c.offersSize(int32_t(f.fmt.pix.width), int32_t(f.fmt.pix.height))) continue;
            REFERENCE_TIME interval = c.minInterval;
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (device_->ioctl(VIDIOC_G_PARM, &parm) == 0) {
                const auto& t = parm.parm.capture.timeperframe;
                // chooseInterval gives 0 when the node's rate does not fit this capability, and
                // the shortest interval set above then stays in place.
                if (REFERENCE_TIME i = chooseInterval(c, intervalOfFraction(t.numerator, t.denominator)); i > 0)
                    interval = i;
            }
            makeVideoMediaType(subtype, int32_t(f.fmt.pix.width), int32_t(f.fmt.pix.height), interval, &format_);
            break;
        }
    }
    if (!format_.IsValid() && !capabilities_.empty()) {
        const auto& c = capabilities_.front();
        makeVideoMediaType(c.subtype, c.maxWidth, c.maxHeight, c.minInterval, &format_);
    }
}

// Covers a pin destroyed with buffers still held; after a normal OnThreadDestroy the flags are
// clear and the list is empty, so this does nothing.
CV4l2CaptureStream::~CV4l2CaptureStream() { releaseBuffers(); }

HRESULT CV4l2CaptureStream::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMStreamConfig) return getInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CLiveSourceStream::nonDelegatingQueryInterface(riid, ppv);
}

// The node is queried before formatLock_ is taken, so format calls on other threads do not wait
// for the driver. The chosen format_ is left as it is, even if its interval no longer fits;
// normalise checks it again when it is used.
void CV4l2CaptureStream::RefreshCapabilities() {
    auto fresh = enumerateCapabilities(*device_, kFallbackInterval);
    std::lock_guard g(formatLock_);
    capabilities_ = std::move(fresh);
    IncrementTypeVersion();
}

// Checks run from cheap to costly: the header fields, then the capability list, then the driver
// itself. On success the type is rebuilt from subtype, size and interval, so other header fields
// of the request, such as a source rectangle, do not carry over.
HRESULT CV4l2CaptureStream::normalise(const AM_MEDIA_TYPE& requested, CMediaType* type, V4l2Capability* capability) {
    if (!(requested.majortype == MEDIATYPE_Video) || !(requested.formattype == FORMAT_VideoInfo))
        return VFW_E_INVALIDMEDIATYPE;
    if (FAILED(validateVideoInfo(requested))) return VFW_E_INVALIDMEDIATYPE;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, requested.pbFormat, sizeof vih);
    const BITMAPINFOHEADER& b = vih.bmiHeader;
    GUID subtype = requested.subtype;
    // Both pairs name the same pixel layout. Folding them into one name lets the capability search
    // and later type comparisons work by plain equality.
    if (subtype == MEDIASUBTYPE_YUYV) subtype = MEDIASUBTYPE_YUY2;
    if (subtype == MEDIASUBTYPE_IYUV) subtype = MEDIASUBTYPE_I420;
    const bool compressed = subtype == MEDIASUBTYPE_MJPG;
    // The bit count of an MJPG type says nothing about its layout, so only uncompressed types are
    // held to it.
    if (!compressed && b.biBitCount != subtypeBitCount(subtype)) return VFW_E_INVALIDMEDIATYPE;
    // RGB leaves this pin as a bottom-up DIB only.
    if (subtype == MEDIASUBTYPE_RGB24 && (b.biHeight < 0 || b.biCompression != BI_RGB)) return VFW_E_INVALIDMEDIATYPE;
    const int32_t width = b.biWidth;
    // A negative height marks a top-down image. The size search and the rebuilt type use the
    // positive value, so -480 and 480 lead to the same canonical type for YUV.
    const int32_t height = b.biHeight < 0 ? -b.biHeight : b.biHeight;

    V4l2Capability found;
    REFERENCE_TIME current = 0;
    {
        std::lock_guard g(formatLock_);
        const auto it = std::find_if(capabilities_.begin(), capabilities_.end(), [&](const V4l2Capability& c) {
            return c.subtype == subtype && c.offersSize(width, height);
        });
        if (it == capabilities_.end()) return VFW_E_INVALIDMEDIATYPE;
        // Copied, not referenced, because RefreshCapabilities may replace the vector as soon as
        // the lock is released, and the lock must not be held across the driver call below.
        found = *it;
        if (format_.videoInfo()) current = format_.videoInfo()->AvgTimePerFrame;
    }
    if (found.stepwise) {
        // Scalers of analog cards have rules of their own; the driver says whether it takes the size.
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.pixelformat = found.pixelFormat;
        f.fmt.pix.width = uint32_t(width);
        f.fmt.pix.height = uint32_t(height);
        f.fmt.pix.field = V4L2_FIELD_ANY;
        // VIDIOC_TRY_FMT leaves the node's state alone and reports the size it would really use.
        // Asking for 700x500 and getting 704x480 back is a refusal; a failing call is not, and the
        // range check above then decides alone.
        if (device_->ioctl(VIDIOC_TRY_FMT, &f) == 0 &&
            (f.fmt.pix.width != uint32_t(width) || f.fmt.pix.height != uint32_t(height)))
            return VFW_E_INVALIDMEDIATYPE;
    }
    REFERENCE_TIME interval = 0;
    if (vih.AvgTimePerFrame > 0) {
        // A stated interval that does not fit gives 0 and is refused below, whereas an unstated
        // one falls back to the current interval and then to the capability's shortest.
        interval = chooseInterval(found, vih.AvgTimePerFrame);
    } else {
        interval = chooseInterval(found, current);
        if (interval == 0) interval = found.minInterval;
    }
    if (interval <= 0) return VFW_E_INVALIDMEDIATYPE;
    if (FAILED(makeVideoMediaType(subtype, width, height, interval, type))) return VFW_E_INVALIDMEDIATYPE;
    if (capability) *capability = found;
    return S_OK;
}

// normalise runs before the locks because it takes formatLock_ itself. The filter lock comes first
// and formatLock_ second, and it keeps the connection state from changing between the check and
// the store.
HRESULT CV4l2CaptureStream::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CMediaType wanted;
    if (HRESULT hr = normalise(*type, &wanted, nullptr); FAILED(hr)) return hr;
    std::lock_guard filterGuard(*lock_);
    // The connection's type went through normalise in SetMediaType, so an equivalent request, for
    // example one naming YUYV for a YUY2 connection, compares equal and succeeds without changing
    // anything.
    if (IsConnected()) return CurrentMediaType() == wanted ? S_OK : VFW_E_WRONG_STATE;
    std::lock_guard g(formatLock_);
    format_ = wanted;
    IncrementTypeVersion();
    return S_OK;
}

HRESULT CV4l2CaptureStream::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    std::lock_guard g(formatLock_);
    if (!format_.IsValid()) return VFW_E_NO_TYPES;
    *type = createMediaType(&format_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CV4l2CaptureStream::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    std::lock_guard g(formatLock_);
    *count = int(capabilities_.size());
    *size = int(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
}

// With a current interval of 400000, a capability that can run at it is offered at 25 fps; one
// that cannot is offered at its own shortest interval.
HRESULT CV4l2CaptureStream::capabilityType(size_t index, CMediaType* type) {
    // formatLock_ held by the caller.
    const V4l2Capability& c = capabilities_[index];
    REFERENCE_TIME interval = 0;
    if (format_.videoInfo()) interval = chooseInterval(c, format_.videoInfo()->AvgTimePerFrame);
    if (interval == 0) interval = c.minInterval;
    return makeVideoMediaType(c.subtype, c.maxWidth, c.maxHeight, interval, type);
}

HRESULT CV4l2CaptureStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    if (index < 0) return E_INVALIDARG;
    std::lock_guard g(formatLock_);
    // An index past the end is S_FALSE and not an error, so a caller can count upwards until it
    // stops getting S_OK.
    if (size_t(index) >= capabilities_.size()) return S_FALSE;
    CMediaType mt;
    if (HRESULT hr = capabilityType(size_t(index), &mt); FAILED(hr)) return hr;
    *type = createMediaType(&mt);
    if (!*type) return E_OUTOFMEMORY;
    const VIDEO_STREAM_CONFIG_CAPS record = configCapsOf(capabilities_[size_t(index)]);
    std::memcpy(caps, &record, sizeof record);
    return S_OK;
}

HRESULT CV4l2CaptureStream::GetMediaType(int position, CMediaType* type) {
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    std::lock_guard g(formatLock_);
    if (position == 0) {
        if (!format_.IsValid()) return VFW_S_NO_MORE_ITEMS;
        *type = format_;
        return S_OK;
    }
    // Position 0 is the current format, so capability n sits at position n + 1. With three
    // capabilities, position 3 is the last one and position 4 ends the list.
    if (size_t(position) > capabilities_.size()) return VFW_S_NO_MORE_ITEMS;
    return capabilityType(size_t(position - 1), type);
}

HRESULT CV4l2CaptureStream::CheckMediaType(const CMediaType* type) {
    if (!type) return E_POINTER;
    CMediaType canonical;
    return SUCCEEDED(normalise(*type, &canonical, nullptr)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The base class gets the canonical type, not the caller's. SetFormat's comparison while connected
// depends on this.
HRESULT CV4l2CaptureStream::SetMediaType(const CMediaType* type) {
    CMediaType canonical;
    if (HRESULT hr = normalise(*type, &canonical, nullptr); FAILED(hr)) return hr;
    return CLiveSourceStream::SetMediaType(&canonical);
}

// Raises the downstream request where it is too small and never lowers it. For YUY2 at 640x480 a
// request of one buffer of 0 bytes becomes three of 614400.
HRESULT CV4l2CaptureStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    const VIDEOINFOHEADER* vih = CurrentMediaType().videoInfo();
    if (!vih) return E_UNEXPECTED;
    const int32_t size = int32_t(vih->bmiHeader.biSizeImage);
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max(want.cBuffers, 3);
    want.cbBuffer = std::max(want.cbBuffer, size);
    want.cbAlign = want.cbAlign > 0 ? want.cbAlign : 1;
    ALLOCATOR_PROPERTIES got{};
    if (HRESULT hr = allocator->SetProperties(&want, &got); FAILED(hr)) return hr;
    // An allocator may succeed yet grant less than was asked, and a whole frame has to fit into
    // one sample.
    return got.cbBuffer >= size ? S_OK : E_FAIL;
}

// The order matters: streaming stops first so that the driver no longer writes to the buffers,
// then they are unmapped, then a request for 0 buffers frees them, which drivers may refuse while
// mappings exist. The two flags record how far the setup got, so this works after a partial setup
// and may be called repeatedly.
void CV4l2CaptureStream::releaseBuffers() {
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        device_->ioctl(VIDIOC_STREAMOFF, &type);
        streaming_ = false;
    }
    for (auto& b : buffers_) device_->unmap(b.address, b.length);
    if (requested_) {
        v4l2_requestbuffers req{};
        req.count = 0;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        device_->ioctl(VIDIOC_REQBUFS, &req);
    }
    buffers_.clear();
    requested_ = false;
}

// Sets the node up in the order V4L2 requires: format, rate, buffers, mapping and queueing, then
// stream on. Once buffers have been requested, each failure path calls releaseBuffers before
// returning.
HRESULT CV4l2CaptureStream::OnThreadCreate() {
    const CMediaType mt = CurrentMediaType();
    CMediaType canonical;
    V4l2Capability capability;
    // Repeated here because the capabilities may have been refreshed since the connection, and
    // because the pixel format to request comes from the capability.
    if (HRESULT hr = normalise(mt, &canonical, &capability); FAILED(hr)) return hr;
    const VIDEOINFOHEADER* vih = canonical.videoInfo();
    const int32_t width = vih->bmiHeader.biWidth;
    const int32_t height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;

    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = capability.pixelFormat;
    f.fmt.pix.width = uint32_t(width);
    f.fmt.pix.height = uint32_t(height);
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (const int r = device_->ioctl(VIDIOC_S_FMT, &f); r != 0) return hresultFromErrno(r);
    // VIDIOC_S_FMT may succeed with adjusted values. The connection's type is already fixed, so a
    // different format or size has to fail the start.
    if (f.fmt.pix.pixelformat != capability.pixelFormat || f.fmt.pix.width != uint32_t(width) ||
        f.fmt.pix.height != uint32_t(height))
        return VFW_E_INVALIDMEDIATYPE;
    // The driver's bytesperline goes along because rows may be padded; the copy cannot work out
    // the stride from the width alone.
    frameFormat_ = {capability.pixelFormat, width, height, f.fmt.pix.bytesperline};
    interval_ = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : kFallbackInterval;

    // Nodes without frame-rate control (analog cards run at the standard's rate) refuse this.
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The interval in 100 ns units becomes a reduced fraction of a second: 400000 / 10000000 has
    // the divisor 400000 and gives 1/25, while 333333 shares no factor and stays 333333/10000000.
    const uint64_t divisor = std::gcd(uint64_t(interval_), uint64_t(UNITS));
    parm.parm.capture.timeperframe = {uint32_t(uint64_t(interval_) / divisor), uint32_t(uint64_t(UNITS) / divisor)};
    device_->ioctl(VIDIOC_S_PARM, &parm);

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (const int r = device_->ioctl(VIDIOC_REQBUFS, &req); r != 0) return hresultFromErrno(r);
    // Set before the count is checked, so that releaseBuffers also frees a grant that is too
    // small. The driver may change the count, which is why the loop below uses req.count and not
    // kBufferCount.
    requested_ = true;
    if (req.count < 2) {
        releaseBuffers();
        return E_OUTOFMEMORY;
    }
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        int r = device_->ioctl(VIDIOC_QUERYBUF, &b);
        int error = 0;
        void* address = r == 0 ? device_->map(b.length, b.m.offset, &error) : nullptr;
        if (!address) {
            releaseBuffers();
            return hresultFromErrno(r != 0 ? r : error);
        }
        // Recorded before queueing, so a failing VIDIOC_QBUF still gets this mapping undone. The
        // position in buffers_ equals the V4L2 index, which FillBuffer relies on.
        buffers_.push_back({address, b.length});
        if ((r = device_->ioctl(VIDIOC_QBUF, &b)) != 0) {
            releaseBuffers();
            return hresultFromErrno(r);
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (const int r = device_->ioctl(VIDIOC_STREAMON, &type); r != 0) {
        releaseBuffers();
        return hresultFromErrno(r);
    }
    streaming_ = true;
    first_ = true;
    return S_OK;
}

HRESULT CV4l2CaptureStream::OnThreadDestroy() {
    releaseBuffers();
    return S_OK;
}

// Loops until one frame has been copied into the sample, a stop is requested or the device fails.
// Each dequeued buffer is queued again whatever becomes of its frame, otherwise the driver would
// run out of buffers to fill.
HRESULT CV4l2CaptureStream::FillBuffer(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const size_t capacity = size_t(std::max(sample->GetSize(), 0L));
    for (;;) {
        // A failure while stopping ends the thread quietly.
        if (StopRequested()) return E_ABORT;
        const int ready = device_->waitForFrame(kWaitSliceMs);
        if (ready < 0) return hresultFromErrno(ready);
        // The wait timed out without a frame; going round again checks for a stop request first.
        if (ready == 0) continue;

        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (const int r = device_->ioctl(VIDIOC_DQBUF, &b); r != 0) {
            // The node was reported ready but has no frame to hand over, so this is treated as
            // another wait and not as an error.
            if (r == -EAGAIN) continue;
            return hresultFromErrno(r);
        }
        // The frame is copied before the buffer goes back to the driver.
        size_t written = 0;
        HRESULT copied = VFW_E_BUFFER_UNDERFLOW;
        const bool deliver =
            Filter()->state() == State_Running && !(b.flags & V4L2_BUF_FLAG_ERROR) && b.index < buffers_.size();
        if (deliver)
            copied = copyV4l2Frame(frameFormat_, static_cast<const uint8_t*>(buffers_[b.index].address),
                                   std::min<size_t>(b.bytesused, buffers_[b.index].length), data, capacity, &written);
        if (const int r = device_->ioctl(VIDIOC_QBUF, &b); r != 0) return hresultFromErrno(r);
        // Paused, a damaged frame, or one that does not fit: the next one may do.
        if (!deliver || copied == VFW_E_BUFFER_UNDERFLOW || copied == VFW_E_BUFFER_OVERFLOW) continue;
        if (FAILED(copied)) return copied;

        sample->SetActualDataLength(long(written));
        REFERENCE_TIME now = 0;
        if (StreamTimeNow(&now)) {
            REFERENCE_TIME start = now;
            if ((b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC &&
                (b.timestamp.tv_sec != 0 || b.timestamp.tv_usec != 0)) {
                const REFERENCE_TIME captured =
                    REFERENCE_TIME(b.timestamp.tv_sec) * UNITS + REFERENCE_TIME(b.timestamp.tv_usec) * 10;
                // The frame's age on the monotonic clock is subtracted from the current stream
                // time. With now at 5000000 and a frame captured 12 ms ago, start is 4880000, and
                // at 25 fps stop is 5280000. An age below zero counts as 0, and a frame captured
                // before stream time 0 starts at 0.
                start = now - std::max<REFERENCE_TIME>(0, monotonicTime100ns() - captured);
            }
            start = std::max<REFERENCE_TIME>(start, 0);
            REFERENCE_TIME stop = start + interval_;
            sample->SetTime(&start, &stop);
        } else {
            sample->SetTime(nullptr, nullptr);
        }
        sample->SetSyncPoint(true);
        // Marks the first sample delivered after streaming starts. The flag is cleared only here,
        // so frames dropped earlier do not use it up.
        sample->SetDiscontinuity(first_);
        first_ = false;
        return S_OK;
    }
}
