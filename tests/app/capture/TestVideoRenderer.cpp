/*
 * Sits at the end of a graph and stores video in memory instead of drawing it. A connection passes
 * CheckMediaType, then CompleteConnect copies the agreed bitmap header and resets the source
 * rectangle. From then on DoRenderSample replaces the stored frame with each sample, and
 * GetCurrentImage joins header and frame into one DIB. Header, frame, counter and source rectangle
 * share lock_, so samples and queries may come from different threads. Window properties are
 * merely remembered and handed back.
 */
#include "TestVideoRenderer.h"

#include <cstring>

#include "platform/com/ComRuntime.h"
#include "platform/media/MediaType.h"

TestVideoRenderer::TestVideoRenderer(IUnknown* outer) : CBaseRenderer("TestVideoRenderer", outer, CLSID_VideoRenderer, "Input") {}

CUnknown* TestVideoRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
    *result = S_OK;
    return new TestVideoRenderer(outer);
}

// An existing registration wins, so calling this again changes nothing. It has to run before a
// graph asks for CLSID_VideoRenderer.
void TestVideoRenderer::registerIfMissing() {
    if (!isBuiltinClass(CLSID_VideoRenderer))
        registerBuiltinClass(CLSID_VideoRenderer, "Test Video Renderer", &TestVideoRenderer::CreateInstance, "Linux");
}

// Each interface is a separate base with its own vtable, so the cast must name the one asked for.
// Other IDs go to the base renderer.
HRESULT TestVideoRenderer::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IVideoWindow) return getInterface(static_cast<IVideoWindow*>(this), ppv);
    if (riid == IID_IBasicVideo) return getInterface(static_cast<IBasicVideo*>(this), ppv);
    return CBaseRenderer::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT TestVideoRenderer::CheckMediaType(const CMediaType* type) {
    // videoInfo() is tested before the header below is read through it; a video type without that
    // format block is refused.
    if (type->majortype != MEDIATYPE_Video || !type->videoInfo()) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& h = type->videoInfo()->bmiHeader;
    // Uncompressed 24 or 32 bit RGB passes; 16 bit RGB or a YUV format is refused.
    if (h.biCompression != BI_RGB || (h.biBitCount != 24 && h.biBitCount != 32)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT TestVideoRenderer::SetMediaType(const CMediaType* type) { return CBaseRenderer::SetMediaType(type); }

HRESULT TestVideoRenderer::CompleteConnect(IPin* receivePin) {
    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(input_->ConnectionMediaType(&connected))) {
        // The copy is made before the connected type is freed, because the header is read from it
        // afterwards.
        const CMediaType type(connected);
        freeMediaType(connected);
        std::lock_guard<std::mutex> guard(lock_);
        if (type.videoInfo()) header_ = type.videoInfo()->bmiHeader;
        // A negative biHeight marks a top-down bitmap, so the sign is dropped: 640 x -480 gives
        // the rectangle 0, 0, 640, 480.
        source_[0] = 0, source_[1] = 0, source_[2] = header_.biWidth, source_[3] = std::abs(header_.biHeight);
    }
    return CBaseRenderer::CompleteConnect(receivePin);
}

HRESULT TestVideoRenderer::DoRenderSample(IMediaSample* sample) {
    BYTE* data = nullptr;
    // A sample without a readable buffer is skipped and not counted, yet S_OK keeps the stream
    // running.
    if (FAILED(sample->GetPointer(&data))) return S_OK;
    std::lock_guard<std::mutex> guard(lock_);
    // The actual data length is used, since a sample's buffer may be larger than its picture.
    frame_.assign(data, data + sample->GetActualDataLength());
    ++frames_;
    return S_OK;
}

int TestVideoRenderer::framesRendered() {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
}

HRESULT TestVideoRenderer::put_Caption(const char* caption) { return caption_ = caption, S_OK; }
HRESULT TestVideoRenderer::get_Caption(std::string* caption) { return *caption = caption_, S_OK; }
HRESULT TestVideoRenderer::put_WindowStyle(long style) { return style_ = style, S_OK; }
HRESULT TestVideoRenderer::get_WindowStyle(long* style) { return *style = style_, S_OK; }
HRESULT TestVideoRenderer::put_Visible(long visible) { return visible_ = visible, S_OK; }
HRESULT TestVideoRenderer::get_Visible(long* visible) { return *visible = visible_, S_OK; }
HRESULT TestVideoRenderer::put_Owner(OAHWND owner) { return owner_ = owner, S_OK; }
HRESULT TestVideoRenderer::get_Owner(OAHWND* owner) { return *owner = owner_, S_OK; }

HRESULT TestVideoRenderer::SetWindowPosition(long left, long top, long width, long height) {
    window_[0] = left, window_[1] = top, window_[2] = width, window_[3] = height;
    return S_OK;
}

HRESULT TestVideoRenderer::GetWindowPosition(long* left, long* top, long* width, long* height) {
    *left = window_[0], *top = window_[1], *width = window_[2], *height = window_[3];
    return S_OK;
}

// A fixed 0.04 s, that is 25 frames per second, whatever the connected type says.
HRESULT TestVideoRenderer::get_AvgTimePerFrame(double* seconds) { return *seconds = 0.04, S_OK; }

HRESULT TestVideoRenderer::GetVideoSize(long* width, long* height) {
    std::lock_guard<std::mutex> guard(lock_);
    if (header_.biWidth == 0) return VFW_E_NOT_CONNECTED;
    *width = header_.biWidth;
    *height = std::abs(header_.biHeight);
    return S_OK;
}

HRESULT TestVideoRenderer::SetSourcePosition(long left, long top, long width, long height) {
    std::lock_guard<std::mutex> guard(lock_);
    source_[0] = left, source_[1] = top, source_[2] = width, source_[3] = height;
    return S_OK;
}

HRESULT TestVideoRenderer::GetSourcePosition(long* left, long* top, long* width, long* height) {
    std::lock_guard<std::mutex> guard(lock_);
    if (header_.biWidth == 0) return VFW_E_NOT_CONNECTED;
    *left = source_[0], *top = source_[1], *width = source_[2], *height = source_[3];
    return S_OK;
}

HRESULT TestVideoRenderer::SetDefaultSourcePosition() {
    std::lock_guard<std::mutex> guard(lock_);
    source_[0] = 0, source_[1] = 0, source_[2] = header_.biWidth, source_[3] = std::abs(header_.biHeight);
    return S_OK;
}

// Works in two calls: a null dib returns the size needed, then a buffer of at least that size
// receives header and pixels. A 640x480 RGB24 frame needs 40 + 921600 = 921640 bytes. Before the
// first frame it fails with E_UNEXPECTED.
HRESULT TestVideoRenderer::GetCurrentImage(long* bufferSize, long* dib) {
    std::lock_guard<std::mutex> guard(lock_);
    if (frame_.empty()) return E_UNEXPECTED;
    const long needed = long(sizeof(BITMAPINFOHEADER) + frame_.size());
    if (!dib) return *bufferSize = needed, S_OK;
    if (*bufferSize < needed) return E_OUTOFMEMORY;
    BITMAPINFOHEADER h = header_;
    // biSizeImage may be 0 for uncompressed RGB, so the copy gets the real byte count while
    // header_ stays as negotiated.
    h.biSizeImage = uint32_t(frame_.size());
    std::memcpy(dib, &h, sizeof h);
    std::memcpy(reinterpret_cast<BYTE*>(dib) + sizeof h, frame_.data(), frame_.size());
    *bufferSize = needed;
    return S_OK;
}
