/*
 * Presents the pattern generator as a live camera pin with a fixed table of formats. Every type a
 * client proposes passes through normalise, which checks it against the table and rebuilds it, so
 * the code after connection deals with one canonical form. SetFormat stores the preferred type
 * under formatLock_, and the type methods offer and accept types according to it. When streaming
 * starts, OnThreadCreate takes size, subtype and interval from the connection type; FillBuffer
 * then waits for each frame's time, draws it and stamps it.
 */
#include "TestPatternSource.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "FrameConverter.h"

namespace {

// The frame interval is left out because each entry can run at any interval in the allowed range.
struct Capability {
    const GUID* subtype;
    int32_t width, height;
};

// YUYV first: that is what a USB camera offers first, and what the colour converter expects.
const Capability kCapabilities[] = {
    {&MEDIASUBTYPE_YUYV, 160, 120},  {&MEDIASUBTYPE_YUYV, 320, 240},  {&MEDIASUBTYPE_YUYV, 640, 480},
    {&MEDIASUBTYPE_RGB24, 160, 120}, {&MEDIASUBTYPE_RGB24, 320, 240}, {&MEDIASUBTYPE_RGB24, 640, 480},
};
constexpr int kCapabilityCount = int(std::size(kCapabilities));

VIDEO_STREAM_CONFIG_CAPS capsOf(const Capability& c) {
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = FORMAT_VideoInfo;
    caps.VideoStandard = 0;
    caps.InputSize = {c.width, c.height};
    // The device neither crops nor scales, so minimum and maximum are the same size here and in
    // the output fields.
    caps.MinCroppingSize = caps.MaxCroppingSize = {c.width, c.height};
    caps.CropGranularityX = caps.CropGranularityY = 1;
    caps.CropAlignX = caps.CropAlignY = 1;
    caps.MinOutputSize = caps.MaxOutputSize = {c.width, c.height};
    caps.OutputGranularityX = caps.OutputGranularityY = 8;
    caps.MinFrameInterval = CTestPatternStream::kMinFrameInterval;
    caps.MaxFrameInterval = CTestPatternStream::kMaxFrameInterval;
    const uint64_t bitsPerFrame = uint64_t(frameImageSize({*c.subtype, c.width, c.height, false})) * 8;
    // The longest interval gives the lowest rate. A 320x240 YUYV image of 153600 bytes has 1228800
    // bits, so the range is 1228800 to 36864036 bits per second. The product with UNITS needs the
    // 64-bit type.
    caps.MinBitsPerSecond = int32_t(bitsPerFrame * UNITS / CTestPatternStream::kMaxFrameInterval);
    caps.MaxBitsPerSecond = int32_t(bitsPerFrame * UNITS / CTestPatternStream::kMinFrameInterval);
    return caps;
}

}  // namespace

// --- CTestPatternStream ------------------------------------------------------------------------

CTestPatternStream::CTestPatternStream(HRESULT* result, CSource* filter, bool moving)
    : CLiveSourceStream("Kavro Test Pattern stream", result, filter, "Capture"), moving_(moving) {
    SetPinCategory(PIN_CATEGORY_CAPTURE);
    // format_ holds a video type from construction on, which GetMediaType and CheckMediaType rely
    // on when they use videoInfo() without a null test.
    makeVideoMediaType(MEDIASUBTYPE_YUYV, 320, 240, kDefaultFrameInterval, &format_);
}

HRESULT CTestPatternStream::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMStreamConfig) return getInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CLiveSourceStream::nonDelegatingQueryInterface(riid, ppv);
}

// SetFormat and CheckMediaType call this before they lock formatLock_, because the zero-interval
// branch takes that lock itself.
HRESULT CTestPatternStream::normalise(const AM_MEDIA_TYPE& requested, CMediaType* type) {
    if (!(requested.majortype == MEDIATYPE_Video) || !(requested.formattype == FORMAT_VideoInfo))
        return VFW_E_INVALIDMEDIATYPE;
    // Has to come before the copy below, which reads a whole VIDEOINFOHEADER from the format
    // block.
    if (FAILED(validateVideoInfo(requested))) return VFW_E_INVALIDMEDIATYPE;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, requested.pbFormat, sizeof vih);
    const BITMAPINFOHEADER& b = vih.bmiHeader;
    const bool rgb = requested.subtype == MEDIASUBTYPE_RGB24;
    if (!rgb && !(requested.subtype == MEDIASUBTYPE_YUYV)) return VFW_E_INVALIDMEDIATYPE;
    if (b.biBitCount != subtypeBitCount(requested.subtype)) return VFW_E_INVALIDMEDIATYPE;
    // This device writes RGB bottom-up only.
    if (rgb && (b.biHeight < 0 || b.biCompression != BI_RGB)) return VFW_E_INVALIDMEDIATYPE;
    // A YUYV request may carry a negative height, meaning top-down. The rebuilt type always has
    // the positive one, so -240 and 240 become the same format and compare equal later.
    const int32_t height = b.biHeight < 0 ? -b.biHeight : b.biHeight;
    const bool offered = std::any_of(std::begin(kCapabilities), std::end(kCapabilities), [&](const Capability& c) {
        return *c.subtype == requested.subtype && c.width == b.biWidth && c.height == height;
    });
    if (!offered) return VFW_E_INVALIDMEDIATYPE;
    REFERENCE_TIME interval = vih.AvgTimePerFrame;
    if (interval == 0) {
        std::lock_guard g(formatLock_);
        interval = format_.videoInfo() ? format_.videoInfo()->AvgTimePerFrame : kDefaultFrameInterval;
    }
    // Both limits are allowed. An interval of 166667 (60 fps) is refused, as is a negative one.
    if (interval < kMinFrameInterval || interval > kMaxFrameInterval) return VFW_E_INVALIDMEDIATYPE;
    return makeVideoMediaType(requested.subtype, b.biWidth, height, interval, type);
}

HRESULT CTestPatternStream::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CMediaType wanted;
    if (HRESULT hr = normalise(*type, &wanted); FAILED(hr)) return hr;
    // The filter lock is taken before formatLock_ and held to the end, so the connection state
    // tested here still holds when the format is stored.
    std::lock_guard filterGuard(*lock_);
    if (IsConnected()) return CurrentMediaType() == wanted ? S_OK : VFW_E_WRONG_STATE;
    std::lock_guard g(formatLock_);
    format_ = wanted;
    formatSet_ = true;
    // Type enumerators handed out earlier now describe an old list; the new version number lets
    // them notice.
    IncrementTypeVersion();
    return S_OK;
}

HRESULT CTestPatternStream::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    std::lock_guard g(formatLock_);
    *type = createMediaType(&format_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CTestPatternStream::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = kCapabilityCount;
    *size = int(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
}

HRESULT CTestPatternStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    if (index < 0) return E_INVALIDARG;
    // Running past the end is reported with a success code, so a caller can loop until it sees
    // S_FALSE.
    if (index >= kCapabilityCount) return S_FALSE;
    const Capability& c = kCapabilities[index];
    CMediaType mt;
    // The type carries the default interval, not the one chosen with SetFormat; the caps record
    // gives the permitted range.
    if (HRESULT hr = makeVideoMediaType(*c.subtype, c.width, c.height, kDefaultFrameInterval, &mt); FAILED(hr))
        return hr;
    *type = createMediaType(&mt);
    if (!*type) return E_OUTOFMEMORY;
    const VIDEO_STREAM_CONFIG_CAPS record = capsOf(c);
    std::memcpy(caps, &record, sizeof record);
    return S_OK;
}

HRESULT CTestPatternStream::GetMediaType(int position, CMediaType* type) {
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    {
        std::lock_guard g(formatLock_);
        if (position == 0) {
            *type = format_;
            return S_OK;
        }
        // A driver told its format offers that one only.
        if (formatSet_) return VFW_S_NO_MORE_ITEMS;
    }
    // Position 0 is the current format and 1 to 6 are the table entries, so the table is read at
    // position - 1. The current format normally appears twice, for example the default at
    // positions 0 and 2.
    if (position > kCapabilityCount) return VFW_S_NO_MORE_ITEMS;
    const Capability& c = kCapabilities[position - 1];
    REFERENCE_TIME interval;
    {
        std::lock_guard g(formatLock_);
        // Table entries are offered at the current frame interval, so a chosen rate is kept when
        // another size connects.
        interval = format_.videoInfo()->AvgTimePerFrame;
    }
    return makeVideoMediaType(*c.subtype, c.width, c.height, interval, type);
}

HRESULT CTestPatternStream::CheckMediaType(const CMediaType* type) {
    if (!type) return E_POINTER;
    CMediaType canonical;
    if (FAILED(normalise(*type, &canonical))) return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard g(formatLock_);
    if (!formatSet_) return S_OK;
    // After SetFormat only the set subtype and size connect (any frame interval in range).
    const BITMAPINFOHEADER& want = format_.videoInfo()->bmiHeader;
    const BITMAPINFOHEADER& got = canonical.videoInfo()->bmiHeader;
    const bool same =
        canonical.subtype == format_.subtype && got.biWidth == want.biWidth && got.biHeight == want.biHeight;
    return same ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestPatternStream::SetMediaType(const CMediaType* type) {
    CMediaType canonical;
    if (HRESULT hr = normalise(*type, &canonical); FAILED(hr)) return hr;
    // The base stores the rebuilt type, so a zero interval or negative height from the other side
    // does not reach the streaming code.
    return CLiveSourceStream::SetMediaType(&canonical);
}

HRESULT CTestPatternStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    const CMediaType& mt = CurrentMediaType();
    if (!mt.videoInfo()) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *request;
    // Two buffers at least, so the next frame can be drawn while downstream holds the last one.
    want.cBuffers = std::max(want.cBuffers, 2);
    // A larger size requested downstream is kept; otherwise one whole image must fit, 153600 bytes
    // for 320x240 YUYV.
    want.cbBuffer = std::max<int32_t>(want.cbBuffer, int32_t(mt.videoInfo()->bmiHeader.biSizeImage));
    want.cbAlign = want.cbAlign > 0 ? want.cbAlign : 1;
    ALLOCATOR_PROPERTIES got{};
    if (HRESULT hr = allocator->SetProperties(&want, &got); FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked for, so the granted size is
    // what counts.
    return got.cbBuffer >= int32_t(mt.videoInfo()->bmiHeader.biSizeImage) ? S_OK : E_FAIL;
}

HRESULT CTestPatternStream::OnThreadCreate() {
    const CMediaType& mt = CurrentMediaType();
    const VIDEOINFOHEADER* vih = mt.videoInfo();
    if (!vih) return E_UNEXPECTED;
    const int32_t height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    // The generator keeps no state between frames, so a restart at the same size can reuse its
    // prepared rows.
    if (!generator_ || generator_->width() != vih->bmiHeader.biWidth || generator_->height() != height)
        generator_ = std::make_unique<TestPatternGenerator>(vih->bmiHeader.biWidth, height, moving_);
    yuyv_ = mt.subtype == MEDIASUBTYPE_YUYV;
    interval_ = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : kDefaultFrameInterval;
    frame_ = 0;
    return S_OK;
}

HRESULT CTestPatternStream::FillBuffer(IMediaSample* sample) {
    // A run that fell behind by more than a second (e.g. a busy machine) skips ahead instead of
    // flooding downstream with late frames.
    REFERENCE_TIME now = 0;
    // With an interval of 400000, frame 10 is due at 4000000. If the clock already shows 30000000,
    // the lag exceeds one second (UNITS) and frame_ jumps to 75. Without a stream time nothing is
    // skipped.
    if (StreamTimeNow(&now) && now - REFERENCE_TIME(frame_) * interval_ > UNITS) frame_ = uint64_t(now / interval_);
    REFERENCE_TIME start = REFERENCE_TIME(frame_) * interval_;
    REFERENCE_TIME stop = start + interval_;
    // Waiting comes before drawing, so a stop costs no rendering. S_FALSE tells the streaming loop
    // to end.
    if (!WaitUntilDue(start)) return S_FALSE;

    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const size_t capacity = size_t(std::max(sample->GetSize(), 0L));
    const size_t size = yuyv_ ? generator_->yuyvSize() : generator_->rgb24Size();
    if (capacity < size) return VFW_E_BUFFER_OVERFLOW;
    if (yuyv_) {
        generator_->renderYuyv(frame_, data, capacity);
    } else {
        generator_->renderRgb24(frame_, data, capacity);
    }
    sample->SetActualDataLength(long(size));
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(true);
    sample->SetDiscontinuity(frame_ == 0);
    // Reached only after success, so a frame that could not be delivered does not use up its
    // number.
    ++frame_;
    return S_OK;
}

// --- CTestPatternSource ------------------------------------------------------------------------

CTestPatternSource::CTestPatternSource(IUnknown* outer, bool moving)
    : CSource(moving ? "Kavro Test Pattern" : "Kavro Still Pattern", outer, CLSID_KavroTestPatternSource) {
    HRESULT hr = S_OK;
    stream_ = AddPin(std::make_unique<CTestPatternStream>(&hr, this, moving));
}

CUnknown* CTestPatternSource::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CTestPatternSource(outer, true);  // owned by its reference count from here on
}

HRESULT CTestPatternSource::Create(bool moving, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    // The caller's reference is added while the ComPtr still holds its own, so the filter survives
    // when the ComPtr lets go on return.
    ComPtr<CTestPatternSource> source(new CTestPatternSource(nullptr, moving));
    *filter = static_cast<IBaseFilter*>(source.get());
    (*filter)->AddRef();
    return S_OK;
}
