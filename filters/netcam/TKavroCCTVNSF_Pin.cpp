/*
 * Serves one network camera as a live video pin: the newest picture is kept, and each sample is
 * paced to the frame interval. Pictures enter through Exchange, from the downloader's stream
 * thread or by way of Publish, and replace the held one under frameLock_; the headers built there
 * are what the media type methods offer and check against. SetSettings has to succeed in making a
 * first placeholder before a type can be offered. FillBuffer then sleeps until the next slot, or
 * slightly less when a new picture waits, and repeats the held picture when none has come.
 */
#include "TKavroCCTVNSF_Pin.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "CameraUrl.h"
#include "PictureLayout.h"
#include "TKavroCCTVNSF.h"
#include "TKavroCCTVNSF_WorkerThread.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/Registry.h"

namespace {

// Bytes of the whole bitmap, with each row rounded up to 4 bytes. A 24-bit row 5 pixels wide has
// 120 bits: (120 + 31) / 32 = 4 words, so 16 bytes, and 3 such rows take 48. The sign of the
// height, which only gives the row order, is dropped.
uint32_t imageSizeOf(const BITMAPINFOHEADER& h) {
    const uint32_t rowBytes = ((uint32_t(std::abs(h.biWidth)) * h.biBitCount + 31) / 32) * 4;
    return rowBytes * uint32_t(std::abs(h.biHeight));
}

// Picks the subtype from the bit depth. For a 16-bit header with BI_BITFIELDS the caller must pass
// one that has its three colour masks directly behind it in memory, since they are read from
// there.
const GUID& subtypeOf(const BITMAPINFOHEADER& h) {
    switch (h.biBitCount) {
        case 1:
            return MEDIASUBTYPE_RGB1;
        case 4:
            return MEDIASUBTYPE_RGB4;
        case 8:
            return MEDIASUBTYPE_RGB8;
        case 16: {
            // 565 is told apart by its colour masks, which follow the header.
            if (h.biCompression == BI_BITFIELDS) {
                const auto* masks = reinterpret_cast<const uint32_t*>(&h + 1);
                // The masks come in the order red, green, blue. Green has six bits in 565 (0x07E0)
                // and five in 555, so the second mask alone decides.
                if (masks[1] == 0x07E0) return MEDIASUBTYPE_RGB565;
            }
            return MEDIASUBTYPE_RGB555;
        }
        case 32:
            return MEDIASUBTYPE_RGB32;
        default:
            return MEDIASUBTYPE_RGB24;
    }
}

// SetSettings reads and writes the stored header under this one key, so both must build it from
// the same three texts or the quick start never finds what was saved.
std::string networkCameraKey(const std::string& url, const std::string& user, const std::string& password) {
    return std::string(kRegKeyNetworkCamera) + urlForKeyName(url, user, password);
}

}  // namespace

TKavroCCTVNSF_Pin::TKavroCCTVNSF_Pin(HRESULT* result, TKavroCCTVNSF* filter)
    : CSourceStream("Kamera sieciowa", result, filter, "Capture"), nsf_(filter) {
    SetPinCategory(PIN_CATEGORY_CAPTURE);
    // The system clock paces the deliveries until SetPacingClock puts another in its place.
    createInstance(CLSID_SystemClock, clock_);
    worker_ = std::make_unique<TKavroCCTVNSF_WorkerThread>(this);
    // Stream pictures come straight from the stream thread, without waking the worker.
    worker_->downloader().setPictureSink([this](TBitmap24& picture) { Exchange(picture); });
    // A lost camera and its return reach the program once per episode, as graph events.
    worker_->downloader().setHealthCallback([this](bool lost, TCameraFault fault, long httpStatus) {
        // Runs on the thread that noticed the change, not on the streaming thread. The loss event
        // carries the fault in its first parameter and the HTTP status in the second, 0 when there
        // was none.
        if (lost)
            nsf_->NotifyEvent(EC_NETCAM_LOST, LONG_PTR(fault), LONG_PTR(httpStatus));
        else
            nsf_->NotifyEvent(EC_NETCAM_RESTORED, 0, 0);
    });
}

// The worker goes first, while the other members still exist: its downloader's callbacks hold this
// pin and use frameLock_, the picture and nsf_ until its threads have ended.
TKavroCCTVNSF_Pin::~TKavroCCTVNSF_Pin() { worker_.reset(); }

HRESULT TKavroCCTVNSF_Pin::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMStreamConfig) return getInterface(static_cast<IAMStreamConfig*>(this), ppv);
    if (riid == IID_IKavroCCTVNSF) return getInterface(static_cast<IKavroCCTVNSF*>(this), ppv);
    return CSourceStream::nonDelegatingQueryInterface(riid, ppv);
}

// --- IKavroCCTVNSF ---------------------------------------------------------------------------------

HRESULT TKavroCCTVNSF_Pin::SetSettings(const TShortString* url, const TShortString* user, const TShortString* password,
                                       int32_t, TShortString* errorText) {
    // Two ways lead to a result: a quick start from the stored header, without detection, and full
    // detection. The second runs when nothing usable is stored or the first failed, because result
    // starts as E_FAIL. Exceptions end here and become errorText.
    if (!url || !user || !password || !errorText) return E_POINTER;
    const std::string u = shortStringText(*url);
    const std::string name = shortStringText(*user);
    const std::string pass = shortStringText(*password);
    const std::string key = networkCameraKey(u, name, pass);
    TKavroCCTVNSFDownloader& downloader = worker_->downloader();

    HRESULT result = E_FAIL;
    std::string error;
    // A camera reached before starts at once with a placeholder of its last size.
    if (const auto stored = registry::getBinary(RegHive::User, key, kRegValueLastBmiHeader);
        stored && stored->size() == sizeof(BITMAPINFOHEADER)) {
        // The stored bytes are copied into a real header, which gives them the alignment the
        // fields need. Only a value of exactly the header's size gets this far.
        BITMAPINFOHEADER header;
        std::memcpy(&header, stored->data(), sizeof header);
        const int32_t width = header.biWidth, height = std::abs(header.biHeight);
        if (worker_->MakePlaceholder(width, height)) {
            try {
                int32_t w = 0, h = 0;
                downloader.Configure(u, name, pass, w, h, true);
                // Until Configure has stopped it, the previous camera's stream can still publish
                // through the sink. The placeholder is therefore made again, so that the size
                // offered is the new camera's.
                result = worker_->MakePlaceholder(width, height) ? S_OK : E_FAIL;
                worker_->commander().Configure(u, name, pass);
            } catch (const std::exception& e) {
                error = e.what();
                result = E_FAIL;
            }
        }
    }
    // An error text left by the quick start does not matter if detection now succeeds: the success
    // branch answers with an empty text.
    if (FAILED(result)) {
        try {
            int32_t width = 0, height = 0;
            downloader.Configure(u, name, pass, width, height, false);
            // Configure reports failure by throwing, so a failure without an exception can only be
            // a size the placeholder refused; that case gets its own text below.
            result = worker_->MakePlaceholder(width, height) ? S_OK : E_FAIL;
            worker_->commander().Configure(u, name, pass);
            if (FAILED(result)) error = "Nieprawidłowy rozmiar obrazu.";
        } catch (const std::exception& e) {
            error = e.what();
            result = E_FAIL;
        }
    }
    if (SUCCEEDED(result)) {
        setShortString(*errorText, "");
        BITMAPINFOHEADER header{};
        // Saves the header for the next quick start. It is read back from the published frame, so
        // what is stored is the size the pin really offers.
        if (CurrentHeader(&header)) {
            std::vector<uint8_t> bytes(sizeof header);
            std::memcpy(bytes.data(), &header, sizeof header);
            registry::setBinary(RegHive::User, key, kRegValueLastBmiHeader, bytes);
            // Keys of earlier versions may name the camera with its credentials: they go.
            for (const std::string& legacy : {std::string(kRegKeyNetworkCamera) + urlForLegacyKeyName(u, name, pass),
                                              std::string(kRegKeyNetworkCamera) + u})
                if (legacy != key && registry::keyExists(RegHive::User, legacy))
                    registry::deleteKey(RegHive::User, legacy);
        }
    } else {
        setShortString(*errorText, error);
    }
    return result;
}

HRESULT TKavroCCTVNSF_Pin::GetSettings(TShortString* url, TShortString* user, TShortString* password, int32_t*) {
    if (!url || !user || !password) return E_POINTER;
    std::string u, name, pass;
    worker_->downloader().GetSettings(u, name, pass);
    setShortString(*url, u);
    setShortString(*user, name);
    setShortString(*password, pass);
    return S_OK;
}

HRESULT TKavroCCTVNSF_Pin::PtzMove(int32_t pan, int32_t tilt, int32_t zoom) {
    return worker_->commander().PtzMove(pan, tilt, zoom);
}

// --- pictures ----------------------------------------------------------------------------------------

void TKavroCCTVNSF_Pin::Publish(const TBitmap24& bitmap) {
    // Exchange swaps buffers, so it gets a copy and the caller's picture stays as it was.
    TBitmap24 copy = bitmap;
    Exchange(copy);
}

// Takes over the picture by swapping: on return `bitmap` holds the previously published one, whose
// memory the caller can reuse. An empty picture is ignored and the last one stays current.
void TKavroCCTVNSF_Pin::Exchange(TBitmap24& bitmap) {
    if (bitmap.empty()) return;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = bitmap.width;
    info.biHeight = bitmap.height;  // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // The headers describe the picture's size as a 24-bit bitmap, whatever its layout.
    info.biSizeImage = uint32_t(TBitmap24::strideFor(bitmap.width) * size_t(bitmap.height));
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // 14 + 40 = 54 bytes of headers. For 640 x 480 the pixels take 1920 * 480 = 921600 bytes, so
    // bfSize is 921654; headerLength_ below is again 54 - 14 = 40.
    file.bfOffBits = uint32_t(sizeof file + sizeof info);
    file.bfSize = file.bfOffBits + info.biSizeImage;

    // The stream thread arrives here holding the downloader's lock_, so the order is lock_ before
    // frameLock_. Code that holds frameLock_ must not call a downloader method that takes lock_,
    // or the two threads can block each other for good.
    std::lock_guard guard(frameLock_);
    frame_.resize(file.bfOffBits);
    std::memcpy(frame_.data(), &file, sizeof file);
    std::memcpy(frame_.data() + sizeof file, &info, sizeof info);
    std::swap(picture_, bitmap);
    headerLength_ = file.bfOffBits - sizeof file;
    pixelOffset_ = file.bfOffBits;
    // FillBuffer compares this count with delivered_ to tell a new picture from a repeated one.
    // Several pictures published between two deliveries count as one wait, and only the last is
    // sent.
    ++published_;
    pictureChanged_.notify_all();
}

bool TKavroCCTVNSF_Pin::CopyPicture(TBitmap24& bitmap) {
    std::lock_guard guard(frameLock_);
    // pixelOffset_ stays 0 until the first Exchange, which makes it the mark for "no picture yet"
    // throughout the pin.
    if (pixelOffset_ == 0) return false;
    bitmap = picture_;
    return true;
}

bool TKavroCCTVNSF_Pin::CurrentHeader(BITMAPINFOHEADER* header) {
    std::lock_guard guard(frameLock_);
    if (pixelOffset_ == 0) return false;
    std::memcpy(header, frame_.data() + sizeof(BITMAPFILEHEADER), sizeof *header);
    return true;
}

// Builds the RGB type from the published header. The caller holds frameLock_; the method takes no
// lock itself, as GetMediaType and GetFormat already have it.
HRESULT TKavroCCTVNSF_Pin::offeredType(CMediaType* type) {
    if (pixelOffset_ == 0) return E_FAIL;
    // The header as published, with its colour masks when it has them.
    std::vector<uint8_t> header(frame_.begin() + sizeof(BITMAPFILEHEADER),
                                frame_.begin() + sizeof(BITMAPFILEHEADER) + headerLength_);
    auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(header.data());
    bih->biSizeImage = imageSizeOf(*bih);
    *type = makeVideoType(subtypeOf(*bih), *bih, frameInterval_.load());
    type->SetSampleSize(bih->biSizeImage);
    return S_OK;
}

// The I420 counterpart of offeredType, also called with frameLock_ held. It fails for sizes that
// I420 cannot take, and GetMediaType then offers RGB alone.
HRESULT TKavroCCTVNSF_Pin::offeredI420Type(CMediaType* type) {
    if (pixelOffset_ == 0) return E_FAIL;
    // The header follows the 14-byte file header: copied out, it is read aligned.
    BITMAPINFOHEADER current;
    std::memcpy(&current, frame_.data() + sizeof(BITMAPFILEHEADER), sizeof current);
    const int32_t w = current.biWidth, h = std::abs(current.biHeight);
    if (!TBitmap24::i420Fits(w, h)) return E_FAIL;
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = w;
    bih.biHeight = h;  // the planes' rows run top-down whatever the sign
    bih.biPlanes = 1;
    bih.biBitCount = 12;
    bih.biCompression = makeFourCC('I', '4', '2', '0');
    // I420 has a full Y plane and two quarter-size colour planes, 12 bits a pixel: 640 x 480 gives
    // 307200 + 2 * 76800 = 460800 bytes.
    bih.biSizeImage = uint32_t(TBitmap24::i420SizeFor(w, h));
    *type = makeVideoType(MEDIASUBTYPE_I420, bih, frameInterval_.load());
    type->SetSampleSize(bih.biSizeImage);
    return S_OK;
}

// --- media types -------------------------------------------------------------------------------------

HRESULT TKavroCCTVNSF_Pin::GetMediaType(int position, CMediaType* type) {
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    std::lock_guard guard(frameLock_);
    if (pixelOffset_ == 0) return E_FAIL;
    CMediaType i420;
    const bool withI420 = SUCCEEDED(offeredI420Type(&i420));
    if (position > (withI420 ? 1 : 0)) return VFW_S_NO_MORE_ITEMS;
    // The comparison turns the order round with one constant. With kOfferI420First true, position
    // 0 gives I420 and position 1 RGB; with it false, 0 gives RGB and 1 I420. Without I420 only
    // position 0 exists, and it is RGB.
    const bool wantsI420 = withI420 && (position == 0) == kOfferI420First;
    if (!wantsI420) return offeredType(type);
    *type = i420;
    return S_OK;
}

// Accepts only the size now published, since the pin does no scaling. CurrentHeader takes
// frameLock_, so this must not be called with that lock held.
HRESULT TKavroCCTVNSF_Pin::CheckMediaType(const CMediaType* type) {
    if (!type || *type->Type() != MEDIATYPE_Video || !type->IsFixedSize()) return E_INVALIDARG;
    const GUID& sub = *type->Subtype();
    if (sub == MEDIASUBTYPE_I420) {
        const VIDEOINFOHEADER* vih = type->videoInfo();
        if (!vih) return E_INVALIDARG;
        BITMAPINFOHEADER current{};
        if (!CurrentHeader(&current)) return E_INVALIDARG;
        const BITMAPINFOHEADER& h = vih->bmiHeader;
        const int32_t width = current.biWidth, height = std::abs(current.biHeight);
        // Either sign of the height passes, as planar rows run top-down in both cases. The image
        // size must match exactly, because buffers and copies are measured by it.
        if (!TBitmap24::i420Fits(width, height) || h.biWidth != width || std::abs(h.biHeight) != height ||
            h.biBitCount != 12 || h.biCompression != makeFourCC('I', '4', '2', '0') ||
            h.biSizeImage != TBitmap24::i420SizeFor(width, height))
            return E_INVALIDARG;
        return S_OK;
    }
    if (sub != MEDIASUBTYPE_RGB8 && sub != MEDIASUBTYPE_RGB565 && sub != MEDIASUBTYPE_RGB555 &&
        sub != MEDIASUBTYPE_RGB24 && sub != MEDIASUBTYPE_RGB32)
        return E_INVALIDARG;
    const VIDEOINFOHEADER* vih = type->videoInfo();
    if (!vih) return E_INVALIDARG;
    BITMAPINFOHEADER current{};
    if (!CurrentHeader(&current)) return E_INVALIDARG;
    const BITMAPINFOHEADER& h = vih->bmiHeader;
    // A negative height would ask for top-down rows, while the published RGB pictures are
    // bottom-up, so it is refused.
    if (h.biHeight < 0 || h.biWidth != current.biWidth || std::abs(h.biHeight) != std::abs(current.biHeight) ||
        h.biPlanes != current.biPlanes || h.biBitCount != current.biBitCount ||
        h.biCompression != current.biCompression)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT TKavroCCTVNSF_Pin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CSourceStream::SetMediaType(type);
    if (FAILED(hr)) return hr;
    const VIDEOINFOHEADER* vih = type->videoInfo();
    if (!vih) return E_INVALIDARG;
    // The held picture may still have the former layout after this change. FillBuffer notices the
    // difference and converts until a picture in the new layout arrives.
    const TPictureLayout layout = *type->Subtype() == MEDIASUBTYPE_I420 ? TPictureLayout::I420 : TPictureLayout::Rgb24;
    const uint16_t bits = vih->bmiHeader.biBitCount;
    if (layout == TPictureLayout::Rgb24 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return E_INVALIDARG;
    // The camera's pictures are made in the connection's layout from the next decode on.
    layout_ = layout;
    worker_->downloader().setPictureLayout(layout);
    return S_OK;
}

HRESULT TKavroCCTVNSF_Pin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    const VIDEOINFOHEADER* vih = mt_.videoInfo();
    if (!vih) return E_FAIL;
    const int32_t size = int32_t(vih->bmiHeader.biSizeImage);
    // Two buffers are asked for only if the other side named no number; its own wish is kept.
    if (request->cBuffers == 0) request->cBuffers = 2;
    request->cbBuffer = size;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked. A buffer too small for one whole picture fails
    // the connection here.
    return actual.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT TKavroCCTVNSF_Pin::Notify(IBaseFilter*, Quality) { return E_FAIL; }

// --- stream configuration ----------------------------------------------------------------------------

HRESULT TKavroCCTVNSF_Pin::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (type->formattype == FORMAT_VideoInfo && type->pbFormat && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        // The interval is in units of 100 ns: 400000 means 40 ms, or 25 pictures a second. A type
        // with another format block, or an interval of 0 or less, is answered with S_OK and
        // changes nothing.
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        // Only the frame interval can change; the size is the camera's.
        if (vih->AvgTimePerFrame > 0) frameInterval_ = vih->AvgTimePerFrame;
    }
    return S_OK;
}

HRESULT TKavroCCTVNSF_Pin::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    *type = nullptr;
    CMediaType offered;
    {
        // The lock covers only the reading of the published header; allocating and copying the
        // answer happen outside it, so they do not hold up Exchange or FillBuffer.
        std::lock_guard guard(frameLock_);
        if (const HRESULT hr = offeredType(&offered); FAILED(hr)) return hr;
    }
    // The structure is allocated with CoTaskMemAlloc because the caller frees it. On failure it is
    // freed here and *type stays null.
    auto* out = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!out) return E_OUTOFMEMORY;
    std::memset(out, 0, sizeof *out);
    if (const HRESULT hr = copyMediaType(out, &offered); FAILED(hr)) {
        CoTaskMemFree(out);
        return hr;
    }
    *type = out;
    return S_OK;
}

HRESULT TKavroCCTVNSF_Pin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = 1;
    *size = int(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
}

HRESULT TKavroCCTVNSF_Pin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    if (index != 0) return E_UNEXPECTED;
    // The type passes to the caller, who must free it. `caps` needs room for the size reported by
    // GetNumberOfCapabilities.
    if (const HRESULT hr = GetFormat(type); FAILED(hr)) return hr;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>((*type)->pbFormat);
    const int32_t w = vih->bmiHeader.biWidth, h = std::abs(vih->bmiHeader.biHeight);
    VIDEO_STREAM_CONFIG_CAPS c{};
    c.guid = FORMAT_VideoInfo;
    c.VideoStandard = AnalogVideo_PAL_B;
    c.InputSize = c.MinCroppingSize = c.MaxCroppingSize = c.MinOutputSize = c.MaxOutputSize = SIZE{w, h};
    c.CropGranularityX = 1;
    c.CropGranularityY = 1;
    c.MinFrameInterval = 333667;
    c.MaxFrameInterval = 640000000;
    c.MinBitsPerSecond = c.MaxBitsPerSecond = int32_t(int64_t(w) * 720 * h);
    std::memcpy(caps, &c, sizeof c);
    return S_OK;
}

// --- streaming ---------------------------------------------------------------------------------------

void TKavroCCTVNSF_Pin::SetPacingClock(IReferenceClock* clock) {
    std::lock_guard guard(clockLock_);
    clock_ = clock;
}

// Gives 0 when there is no clock. FillBuffer calls this with frameLock_ held, so clockLock_ comes
// after frameLock_, and code under clockLock_ must not take the other.
REFERENCE_TIME TKavroCCTVNSF_Pin::clockNow() {
    std::lock_guard guard(clockLock_);
    REFERENCE_TIME now = 0;
    if (clock_) clock_->GetTime(&now);
    return now;
}

// The schedule is reset before the base class starts the streaming thread, which then uses these
// fields without a lock. The first slot is the present moment, so the first sample goes out
// without waiting.
HRESULT TKavroCCTVNSF_Pin::Active() {
    frameCount_ = 0;
    lateCount_ = 0;
    lastDelivery_ = clockNow();
    nextDue_ = lastDelivery_;
    worker_->Resume();
    return CSourceStream::Active();
}

HRESULT TKavroCCTVNSF_Pin::Inactive() {
    worker_->Pause();
    return CSourceStream::Inactive();
}

void TKavroCCTVNSF_Pin::OnStopRequested() {
    // Ends a wait for the next slot at once: the streaming thread sleeps until its slot. Taking
    // the lock first means the thread is either waiting (and is woken) or has not yet looked at
    // StopRequested() (and sees it).
    { std::lock_guard guard(frameLock_); }
    pictureChanged_.notify_all();
}

// Fills the sample when the held picture's layout is not the connection's. Called by FillBuffer
// under frameLock_, with `count` already limited to the sample's buffer. A conversion writes a
// whole picture, so it runs only if the sizes agree and the buffer has room; otherwise the frame
// is black.
void TKavroCCTVNSF_Pin::deliverOtherLayout(BYTE* data, size_t count) {
    const VIDEOINFOHEADER* vih = mt_.videoInfo();
    const int32_t w = vih ? vih->bmiHeader.biWidth : 0, h = vih ? std::abs(vih->bmiHeader.biHeight) : 0;
    if (layout_.load() == TPictureLayout::I420) {
        if (w == picture_.width && h == picture_.height && TBitmap24::i420Fits(w, h) &&
            count >= TBitmap24::i420SizeFor(w, h)) {
            rgb24ToI420(picture_, data);
            return;
        }
        // Black: Y at 16, U and V at 128.
        const size_t luma = std::min(count, size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
        // For 640 x 480 this sets 307200 bytes to 16 and the other 153600 to 128. With a buffer
        // shorter than the Y plane, luma equals count and the second fill has length 0.
        std::memset(data, 16, luma);
        std::memset(data + luma, 128, count - luma);
        return;
    }
    if (w == picture_.width && h == picture_.height && count >= TBitmap24::strideFor(w) * size_t(h)) {
        i420ToRgb24(picture_, data);
        return;
    }
    std::memset(data, 0, count);
}

HRESULT TKavroCCTVNSF_Pin::FillBuffer(IMediaSample* sample) {
    // Read once, so that the wait, the time stamps and the next slot of this sample agree even if
    // SetFormat changes the interval meanwhile.
    const REFERENCE_TIME interval = frameInterval_.load();
    std::unique_lock guard(frameLock_);
    // Delivery time: the next slot of the schedule. A picture published since the last delivery
    // may go up to a quarter of the interval early, so that a camera running at the frame rate
    // locks onto the slots and each of its pictures is delivered once.
    const REFERENCE_TIME entry = clockNow();
    REFERENCE_TIME now = entry;
    // A stop request ends the wait but not the call: the held picture is still copied and returned
    // as usual.
    while (now < nextDue_ && !StopRequested()) {
        const bool waiting = published_ != delivered_;
        // At an interval of 40 ms a waiting picture may leave from 10 ms before its slot.
        const REFERENCE_TIME early = nextDue_ - interval / 4;
        if (waiting && now >= early) break;
        // Asleep until the slot, or until its early part when a picture waits; a picture published
        // meanwhile or a stop wakes the thread. One sleep per wait where the clock allows: every
        // extra wake-up is a thread switch per frame and camera.
        const REFERENCE_TIME until = waiting ? early : nextDue_;
        // Rounded up to whole milliseconds, so that the sleep does not end just short of the slot:
        // 123456 units become 13 ms. The lower bound of 1 keeps the loop from spinning, and the
        // upper one makes it look at the clock again.
        const int64_t waitMs = std::clamp<int64_t>((until - now + 9999) / 10000, 1, kMaxPacingSleepMs);
        // The wait releases frameLock_, which lets Exchange put in a new picture; the loop then
        // works out its target afresh.
        pictureChanged_.wait_for(guard, std::chrono::milliseconds(waitMs));
        now = clockNow();
    }
    if (pixelOffset_ == 0) return E_FAIL;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const VIDEOINFOHEADER* vih = mt_.videoInfo();
    size_t count = vih ? vih->bmiHeader.biSizeImage : 0;
    // The length is the smallest of the agreed image size, the sample's buffer and, for a plain
    // copy, the picture's own bytes, so neither side is overrun.
    count = std::min(count, size_t(std::max(sample->GetSize(), 0L)));
    if (picture_.layout == layout_.load()) {
        // A camera that changed its size while running may have left a smaller picture.
        count = std::min(count, picture_.pixels.size());
        std::memcpy(data, picture_.pixels.data(), count);
    } else {
        deliverOtherLayout(data, count);
    }
    sample->SetActualDataLength(long(count));
    delivered_ = published_;
    // From here on only the streaming thread's own fields are used, so the lock is not held while
    // events go to the graph.
    guard.unlock();

    // Stamps come from the frame number and not from the clock: at 400000 units, frame 3 runs from
    // 1200000 to 1600000 even if it was delivered late or early.
    REFERENCE_TIME start = frameCount_ * interval, stop = start + interval;
    sample->SetTime(&start, &stop);
    ++frameCount_;
    sample->SetSyncPoint(true);

    // Late: the slot had passed when the previous delivery returned, and more than an interval
    // went by since it.
    const int64_t elapsedMs = (now - lastDelivery_) / 10000;
    const int64_t intervalMs = interval / 10000;
    // lateCount_ rises only when both conditions hold, and the test for equality sends the event
    // once per run; Active sets the count back to 0.
    if (entry > nextDue_ && elapsedMs > intervalMs && ++lateCount_ == kLateFramesEvent)
        nsf_->NotifyEvent(EC_FRAMES_LATE, LONG_PTR(intervalMs), LONG_PTR(elapsedMs));
    lastDelivery_ = now;
    // A delivery that fell a whole interval behind starts the schedule again from now.
    nextDue_ = std::max(nextDue_ + interval, now);
    return S_OK;
}
