#include "Main.h"

#include <cstring>
#include <ctime>
#include <iterator>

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
    std::lock_guard guard(lock_);
    if (!picturePending_) return E_FAIL;
    const BITMAPINFOHEADER& header = format_.bmiHeader;
    const int64_t headerBytes = header.biSize;
    const int64_t total = headerBytes + picture_.ImageSize();
    if (!buffer) {
        *size = int32_t(total);
        return S_OK;
    }
    if (*size < total) return E_OUTOFMEMORY;
    auto* out = static_cast<BYTE*>(buffer);
    // The stored header is the 40-byte one; a larger biSize gets zeros after it.
    const size_t known = std::min<size_t>(size_t(headerBytes), sizeof header);
    std::memcpy(out, &header, known);
    std::memset(out + known, 0, size_t(headerBytes) - known);
    std::memcpy(out + headerBytes, picture_.Bits(), picture_.ImageSize());
    picturePending_ = false;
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
    if (!isAcceptedSubtype(type->subtype)) return E_INVALIDARG;
    const VIDEOINFOHEADER* info = type->videoInfo();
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
    if (request->cbBuffer >= 0 && uint32_t(request->cbBuffer) >= imageSize) return S_OK;
    ALLOCATOR_PROPERTIES want = *request;
    want.cbBuffer = int32_t(imageSize);
    ALLOCATOR_PROPERTIES actual{};
    hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < want.cBuffers || actual.cbBuffer < want.cbBuffer || actual.cbAlign < want.cbAlign)
        return E_FAIL;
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
    // the kept picture takes the new size at once.
    if (IsActive() && formatAccepted_) CreateDrawingResources();
    return hr;
}

// --- streaming -------------------------------------------------------------------------------------------

HRESULT TKavroCCTVVFFilter::StartStreaming() {
    uint16_t bitCount;
    {
        std::lock_guard guard(lock_);
        bitCount = format_.bmiHeader.biBitCount;
    }
    detector_.Reset(bitCount);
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

HRESULT TKavroCCTVVFFilter::Transform(IMediaSample* sample) {
    if (paramsChanged_.exchange(false)) {
        {
            std::lock_guard guard(paramsLock_);
            applied_ = pending_;
        }
        uint16_t bitCount;
        {
            std::lock_guard guard(lock_);
            bitCount = format_.bmiHeader.biBitCount;
        }
        detector_.Reset(bitCount);
        // A failure leaves no kept picture until the next successful re-creation.
        if (formatAccepted_) CreateDrawingResources();
    }

    // Detection sees the frame as it arrived, before the stamp changes its clock digits.
    if (detector_.Threshold != -1) {
        const bool state = detector_.Process(sample);
        if (state != notified_) {
            notified_ = state;
            NotifyEvent(EC_DETECTION_CHANGED, kDetectionMotion, state ? 1 : 0);
        }
    }

    const bool overlay = overlayOn_;
    std::lock_guard guard(lock_);
    if (!overlay && picturePending_) return S_OK;  // kept until GetCurrentImage takes it
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    const size_t size = size_t(std::max<long>(sample->GetSize(), 0));
    if (!formatAccepted_ || !picture_.IsCreated()) return S_OK;
    picture_.CopyFrom(data, size);
    picturePending_ = true;
    // The frame already holds everything else of the picture: only the stamp's rows go back.
    if (overlay && picture_.DrawText(applied_.TextX, applied_.TextY, StampText())) picture_.CopyStampTo(data, size);
    return S_OK;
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
    std::lock_guard guard(lock_);
    picturePending_ = false;
    picture_.Free();
    return picture_.Create(format_.bmiHeader, subtype_, applied_);
}

void TKavroCCTVVFFilter::FreeDrawingResources() {
    std::lock_guard guard(lock_);
    picturePending_ = false;
    picture_.Free();
}
