#include "Main.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "ScratchPool.h"
#include "platform/media/I420Frame.h"

namespace {

const GUID* const kAcceptedSubtypes[] = {&MEDIASUBTYPE_RGB8, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555,
                                         &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32};

bool isAcceptedSubtype(const GUID& subtype) {
    for (const GUID* s : kAcceptedSubtypes)
        if (*s == subtype) return true;
    return false;
}

}  // namespace

TKavroCCTVVFFilter::TKavroCCTVVFFilter(IUnknown* outer)
    : CTransInPlaceFilter(kKavroCCTVVFName, outer, CLSID_KavroCCTVVF, true) {}

// held_ lets a sample still held go back to its pool.
TKavroCCTVVFFilter::~TKavroCCTVVFFilter() = default;

CUnknown* TKavroCCTVVFFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new TKavroCCTVVFFilter(outer);  // owned by its reference count from here on
}

HRESULT TKavroCCTVVFFilter::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKavroCCTVVF) return getInterface(static_cast<IKavroCCTVVF*>(this), ppv);
    return CTransInPlaceFilter::nonDelegatingQueryInterface(riid, ppv);
}

// --- IKavroCCTVVF ------------------------------------------------------------------------------------

HRESULT TKavroCCTVVFFilter::SetParams(int32_t threshold, int32_t textX, int32_t textY, const TShortString* fontName,
                                      int32_t fontSize, uint32_t textColor, uint32_t backColor,
                                      const TShortString* caption) {
    detector_.Threshold = threshold;  // effective at the next analysed frame
    TStampSettings settings;
    settings.TextX = textX;
    settings.TextY = textY;
    if (fontName) settings.FontName = shortStringText(*fontName);
    settings.FontSize = fontSize;
    settings.TextColor = textColor;
    settings.BackColor = backColor;
    if (caption) settings.Caption = shortStringText(*caption);
    {
        std::lock_guard guard(paramsLock_);
        pending_ = std::move(settings);
    }
    overlayOn_ = textX != 0 && textY != 0;
    paramsChanged_ = true;
    return S_OK;
}

HRESULT TKavroCCTVVFFilter::GetCurrentImage(int32_t* size, void* buffer) {
    if (!size) return E_POINTER;
    ComPtr<IMediaSample> taken;  // let go after lock_
    std::lock_guard guard(lock_);
    if (!picturePending_ || !held_) return E_FAIL;
    if (isI420Frame(subtype_, format_.bmiHeader)) {
        // Handed out as the 24-bit RGB bitmap of the picture.
        const BITMAPINFOHEADER header = rgb24HeaderOf(format_.bmiHeader);
        const int64_t total = int64_t(sizeof header) + header.biSizeImage;
        if (!buffer) {
            *size = int32_t(total);
            return S_OK;
        }
        if (*size < total) return E_OUTOFMEMORY;
        BYTE* pixels = nullptr;
        if (FAILED(held_->GetPointer(&pixels)) || !pixels) return E_FAIL;
        if (size_t(std::max<long>(held_->GetSize(), 0)) < i420FrameBytes(header.biWidth, header.biHeight))
            return E_FAIL;
        auto* out = static_cast<BYTE*>(buffer);
        std::memcpy(out, &header, sizeof header);
        if (!i420RowsToRgb24(pixels, header.biWidth, header.biHeight, 0, header.biHeight, out + sizeof header))
            return E_FAIL;
        // Row padding is not written by the conversion.
        const uint32_t rowBytes = dibRowBytes(header.biWidth, 24);
        const uint32_t padding = rowBytes - uint32_t(header.biWidth) * 3;
        if (padding)
            for (int32_t row = 0; row < header.biHeight; ++row)
                std::memset(out + sizeof header + size_t(row) * rowBytes + rowBytes - padding, 0, padding);
        picturePending_ = false;
        taken = std::move(held_);
        return S_OK;
    }
    const BITMAPINFOHEADER& header = format_.bmiHeader;
    const int64_t headerBytes = header.biSize;
    const int64_t total = headerBytes + imageSize_;
    if (!buffer) {
        *size = int32_t(total);
        return S_OK;
    }
    if (*size < total) return E_OUTOFMEMORY;
    BYTE* pixels = nullptr;
    if (FAILED(held_->GetPointer(&pixels)) || !pixels) return E_FAIL;
    auto* out = static_cast<BYTE*>(buffer);
    // The stored header is the 40-byte one; a larger biSize gets zeros after it.
    const size_t known = std::min<size_t>(size_t(headerBytes), sizeof header);
    std::memcpy(out, &header, known);
    std::memset(out + known, 0, size_t(headerBytes) - known);
    // A buffer shorter than the picture (not negotiated here) leaves zeros after its bytes.
    const size_t have = std::min<size_t>(size_t(std::max<long>(held_->GetSize(), 0)), imageSize_);
    std::memcpy(out + headerBytes, pixels, have);
    std::memset(out + headerBytes + have, 0, imageSize_ - have);
    picturePending_ = false;
    taken = std::move(held_);
    return S_OK;
}

HRESULT TKavroCCTVVFFilter::GetMotionLevel(int32_t* level) {
    if (!level) return E_POINTER;
    *level = detector_.Level;
    return S_OK;
}

// --- connection ----------------------------------------------------------------------------------------

HRESULT TKavroCCTVVFFilter::CheckInputType(const CMediaType* type) {
    if (!type || type->majortype != MEDIATYPE_Video || type->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
    const VIDEOINFOHEADER* info = type->videoInfo();
    if (type->subtype == MEDIASUBTYPE_I420)
        return info && isI420Frame(type->subtype, info->bmiHeader) ? S_OK : E_INVALIDARG;
    if (!isAcceptedSubtype(type->subtype)) return E_INVALIDARG;
    if (!info) return E_INVALIDARG;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biHeight < 0 || header.biBitCount < 8 || header.biCompression != BI_RGB) return E_INVALIDARG;
    return S_OK;
}

HRESULT TKavroCCTVVFFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    HRESULT hr = CTransInPlaceFilter::DecideBufferSize(allocator, request);
    if (FAILED(hr)) return hr;
    uint32_t imageSize;
    {
        std::lock_guard guard(lock_);
        imageSize = format_.bmiHeader.biSizeImage;
    }
    ALLOCATOR_PROPERTIES want = *request;
    // The base rule counts what the allocator has: after an earlier decision here that includes
    // the extra buffer already.
    const int32_t base = allocator == extraFor_ && want.cBuffers == extraCount_ ? want.cBuffers - 1 : want.cBuffers;
    want.cBuffers = base + 1;  // the held picture's buffer
    if (want.cbBuffer < 0 || uint32_t(want.cbBuffer) < imageSize) want.cbBuffer = int32_t(imageSize);
    want.cbAlign = std::max(want.cbAlign, 4);  // the stamp paints 16- and 32-bit pixels in place
    ALLOCATOR_PROPERTIES actual{};
    hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < want.cBuffers || actual.cbBuffer < want.cbBuffer || actual.cbAlign < want.cbAlign)
        return E_FAIL;
    extraFor_ = allocator;
    extraCount_ = actual.cBuffers;
    *request = actual;
    return S_OK;
}

HRESULT TKavroCCTVVFFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    const HRESULT hr = CTransInPlaceFilter::SetMediaType(direction, type);
    if (direction != PINDIR_INPUT) return hr;
    const VIDEOINFOHEADER* info = type ? type->videoInfo() : nullptr;
    {
        std::lock_guard guard(lock_);
        if (info) {
            format_ = *info;
            subtype_ = type->subtype;
        }
    }
    formatAccepted_ = SUCCEEDED(hr) && info && CheckInputType(type) == S_OK;
    // A new format inside the stream (a type attached to a sample, on the streaming thread):
    // the picture of the old format goes, the stamp takes the new size at once.
    if (IsActive() && formatAccepted_) CreateDrawingResources();
    return hr;
}

HRESULT TKavroCCTVVFFilter::BreakConnect(PIN_DIRECTION direction) {
    DropPicture();
    // A new input connection brings buffers counted afresh by the source.
    if (direction == PINDIR_INPUT) extraFor_ = nullptr;
    return CTransInPlaceFilter::BreakConnect(direction);
}

// --- streaming -------------------------------------------------------------------------------------------

HRESULT TKavroCCTVVFFilter::StartStreaming() {
    detector_.Reset(DetectorBitCount());
    {
        std::lock_guard guard(paramsLock_);
        applied_ = pending_;
    }
    if (formatAccepted_ && FAILED(CreateDrawingResources())) return E_FAIL;
    return S_OK;
}

HRESULT TKavroCCTVVFFilter::StopStreaming() {
    FreeDrawingResources();
    return S_OK;
}

// Flushed samples are thrown away downstream; the held one goes back to its pool as well (again
// at the end, for a frame that was in Transform when the flush began).
HRESULT TKavroCCTVVFFilter::BeginFlush() {
    DropPicture();
    return CTransInPlaceFilter::BeginFlush();
}

HRESULT TKavroCCTVVFFilter::EndFlush() {
    DropPicture();
    return CTransInPlaceFilter::EndFlush();
}

HRESULT TKavroCCTVVFFilter::Transform(IMediaSample* sample) {
    if (paramsChanged_.exchange(false)) {
        {
            std::lock_guard guard(paramsLock_);
            applied_ = pending_;
        }
        detector_.Reset(DetectorBitCount());
        // A failure leaves no kept picture until the next successful re-creation.
        if (formatAccepted_) CreateDrawingResources();
    }

    // Detection sees the frame as it arrived, before the stamp changes its clock digits.
    if (detector_.Threshold != -1) {
        const bool state = Detect(sample);
        if (state != notified_) {
            notified_ = state;
            NotifyEvent(EC_DETECTION_CHANGED, kDetectionMotion, state ? 1 : 0);
        }
    }

    const bool overlay = overlayOn_;
    {
        std::lock_guard guard(lock_);
        if (!overlay && picturePending_) return S_OK;  // kept until GetCurrentImage takes it
        if (!formatAccepted_ || imageSize_ == 0) return S_OK;
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    // GetCurrentImage reads the held sample only, never this one: no lock while drawing.
    if (overlay)
        stamp_.Draw(data, size_t(std::max<long>(sample->GetSize(), 0)), applied_.TextX, applied_.TextY, StampText());
    ComPtr<IMediaSample> older(sample);  // swapped with the held one, let go after lock_
    std::lock_guard guard(lock_);
    held_.swap(older);
    picturePending_ = true;
    return S_OK;
}

bool TKavroCCTVVFFilter::Detect(IMediaSample* sample) {
    BITMAPINFOHEADER header;
    GUID subtype;
    {
        std::lock_guard guard(lock_);
        header = format_.bmiHeader;
        subtype = subtype_;
    }
    if (!isI420Frame(subtype, header)) return detector_.Process(sample);
    // The detector's own rule for a frame due, checked before the frame is turned into RGB.
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->GetTime(&start, &stop) != S_OK || start - detector_.LastSampleTime <= TDetector::kSampleInterval)
        return detector_.Detected;
    BYTE* data = nullptr;
    const int width = header.biWidth, height = std::abs(header.biHeight);
    if (FAILED(sample->GetPointer(&data)) || !data ||
        size_t(std::max<long>(sample->GetSize(), 0)) < i420FrameBytes(width, height))
        return detector_.Detected;
    // The bitmap is needed only for this analysis: its buffer comes from the module's pool.
    std::vector<BYTE> rgb = TScratchPool::shared().take(rgb24HeaderOf(header).biSizeImage);
    bool state = detector_.Detected;
    if (i420RowsToRgb24(data, width, height, 0, height, rgb.data())) {
        rgbSample_.SetPointer(rgb.data(), long(rgb.size()));
        rgbSample_.SetTime(&start, &stop);
        state = detector_.Process(&rgbSample_);
        rgbSample_.SetPointer(nullptr, 0);
    }
    TScratchPool::shared().give(std::move(rgb));
    return state;
}

int32_t TKavroCCTVVFFilter::DetectorBitCount() {
    std::lock_guard guard(lock_);
    return isI420Frame(subtype_, format_.bmiHeader) ? 24 : format_.bmiHeader.biBitCount;
}

std::string TKavroCCTVVFFilter::StampText() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(stamp) + "  " + applied_.Caption;
}

HRESULT TKavroCCTVVFFilter::CreateDrawingResources() {
    DropPicture();
    BITMAPINFOHEADER header;
    GUID subtype;
    {
        std::lock_guard guard(lock_);
        header = format_.bmiHeader;
        subtype = subtype_;
    }
    const HRESULT hr = stamp_.Configure(header, subtype, applied_);
    std::lock_guard guard(lock_);
    imageSize_ = SUCCEEDED(hr) ? (header.biSizeImage ? header.biSizeImage : dibImageSize(header)) : 0;
    return hr;
}

void TKavroCCTVVFFilter::FreeDrawingResources() {
    DropPicture();
    stamp_.Clear();
    std::lock_guard guard(lock_);
    imageSize_ = 0;
}

void TKavroCCTVVFFilter::DropPicture() {
    ComPtr<IMediaSample> dropped;  // let go after lock_
    std::lock_guard guard(lock_);
    picturePending_ = false;
    dropped = std::move(held_);
}
