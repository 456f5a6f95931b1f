/*
 * Connects the base renderer's stream calls to two shared objects, a frame store and a window
 * controller. An accepted media type sets the store's format, each sample is then copied into the
 * store, and the window is told only when the store answers that a new picture is waiting. The
 * window methods forward to the controller, while the picture methods read or crop through the
 * store and ask the window to repaint. Until SetMediaType has run, the store refuses frames and
 * the picture queries answer VFW_E_NOT_CONNECTED. A static initialiser registers the filter
 * classes when the library is loaded.
 */
#include "QtVideoRenderer.h"

#include "VideoRendererWidget.h"
#include "platform/media/BuiltinFilters.h"

// The header declares `store_` before `window_`, so the store exists when the controller receives
// it; with the members swapped, the controller would be given an unconstructed pointer.
CQtVideoRenderer::CQtVideoRenderer(IUnknown* outer, const CLSID& clsid)
    : CBaseRenderer("Video Renderer", outer, clsid, "Input"),
      store_(std::make_shared<VideoFrameStore>()),
      window_(std::make_shared<VideoWindowController>(store_)) {}

CQtVideoRenderer::~CQtVideoRenderer() = default;

namespace {

// `result` may be null. The new object is returned as a raw pointer, so the caller takes charge of
// it.
CUnknown* createAs(const CLSID& clsid, IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CQtVideoRenderer(outer, clsid);
}

}  // namespace

CUnknown* CQtVideoRenderer::CreateVideoRenderer(IUnknown* outer, HRESULT* result) {
    return createAs(CLSID_VideoRenderer, outer, result);
}

CUnknown* CQtVideoRenderer::CreateVideoRendererDefault(IUnknown* outer, HRESULT* result) {
    return createAs(CLSID_VideoRendererDefault, outer, result);
}

CUnknown* CQtVideoRenderer::CreateVideoMixingRenderer9(IUnknown* outer, HRESULT* result) {
    return createAs(CLSID_VideoMixingRenderer9, outer, result);
}

// Each cast picks the base subobject of the interface asked for, since every interface base has
// its own place in the object.
HRESULT CQtVideoRenderer::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IVideoWindow) return getInterface(static_cast<IVideoWindow*>(this), ppv);
    if (riid == IID_IBasicVideo) return getInterface(static_cast<IBasicVideo*>(this), ppv);
    if (riid == IID_IVMRFilterConfig9) {
        // The class an instance was created as decides here, so the other two renderer classes
        // fall through to the base class.
        CLSID clsid{};
        GetClassID(&clsid);
        if (clsid == CLSID_VideoMixingRenderer9) return getInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
    }
    return CBaseRenderer::nonDelegatingQueryInterface(riid, ppv);
}

// --- stream ----------------------------------------------------------------------------------------

HRESULT CQtVideoRenderer::CheckMediaType(const CMediaType* type) {
    // A null format makes this a check only: a type that is merely proposed leaves the store and
    // the window untouched.
    return type ? videoFormatFromMediaType(*type, nullptr) : E_POINTER;
}

HRESULT CQtVideoRenderer::SetMediaType(const CMediaType* type) {
    VideoFormat format;
    const HRESULT hr = videoFormatFromMediaType(*type, &format);
    if (FAILED(hr)) return hr;
    // Setting the format also drops the held frames, resets the source rectangle to the whole
    // picture and zeroes the counters, so nothing of an earlier connection is left.
    store_->setFormat(format);
    window_->setDefaultSize(format.width(), format.height());
    return S_OK;
}

HRESULT CQtVideoRenderer::BreakConnect() {
    store_->clearFormat();
    return S_OK;
}

// Both sample callbacks come through here. A sample may carry a new media type, which has to reach
// the store before the sample's own bytes, because the store checks their length against its
// current format.
HRESULT CQtVideoRenderer::storeSample(IMediaSample* sample) {
    AM_MEDIA_TYPE* changed = nullptr;
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        VideoFormat format;
        const HRESULT hr = videoFormatFromMediaType(*changed, &format);
        // The type belongs to this method once GetMediaType has handed it over, so it is freed
        // before the result is tested and the early return does not leak it.
        deleteMediaType(changed);
        if (FAILED(hr)) return hr;
        store_->setFormat(format);
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
    // The length is tested while still signed, as a negative one would become huge in size_t. put
    // also answers false when an earlier frame has not been taken: if frames 1 and 2 arrive before
    // the GUI takes one, only frame 1 calls frameReady, and the GUI then takes frame 2.
    const long length = sample->GetActualDataLength();
    // A short sample is skipped (put refuses it): one bad frame of a camera should not stop
    // the picture for good.
    if (length > 0 && store_->put(data, size_t(length))) window_->frameReady();
    return S_OK;
}

HRESULT CQtVideoRenderer::DoRenderSample(IMediaSample* sample) { return storeSample(sample); }

// This callback returns nothing, so a failure of storeSample is dropped here, whereas
// DoRenderSample passes it to its caller.
void CQtVideoRenderer::OnReceiveFirstSample(IMediaSample* sample) { storeSample(sample); }

HRESULT CQtVideoRenderer::Pause() {
    const HRESULT hr = CBaseRenderer::Pause();
    // A DirectShow filter passes through the paused state on its way from stopped to running, so
    // this also covers a plain start.
    if (SUCCEEDED(hr)) window_->filterStarted();
    return hr;
}

// --- IVideoWindow ---------------------------------------------------------------------------------

HRESULT CQtVideoRenderer::put_Caption(const char* caption) {
    if (!caption) return E_POINTER;
    window_->setCaption(caption);
    return S_OK;
}

HRESULT CQtVideoRenderer::get_Caption(std::string* caption) {
    if (!caption) return E_POINTER;
    *caption = window_->caption();
    return S_OK;
}

HRESULT CQtVideoRenderer::put_WindowStyle(long style) { return window_->setStyle(style); }

HRESULT CQtVideoRenderer::get_WindowStyle(long* style) {
    if (!style) return E_POINTER;
    *style = window_->style();
    return S_OK;
}

HRESULT CQtVideoRenderer::put_AutoShow(long autoShow) {
    // Anything but OAFALSE counts as on, so a caller that passes 1 instead of OATRUE is
    // understood.
    window_->setAutoShow(autoShow != OAFALSE);
    return S_OK;
}

HRESULT CQtVideoRenderer::get_AutoShow(long* autoShow) {
    if (!autoShow) return E_POINTER;
    *autoShow = window_->autoShow() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT CQtVideoRenderer::put_Visible(long visible) {
    window_->setVisible(visible != OAFALSE);
    return S_OK;
}

HRESULT CQtVideoRenderer::get_Visible(long* visible) {
    if (!visible) return E_POINTER;
    *visible = window_->visible() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT CQtVideoRenderer::put_Owner(OAHWND owner) {
    window_->setOwner(owner);
    return S_OK;
}

HRESULT CQtVideoRenderer::get_Owner(OAHWND* owner) {
    if (!owner) return E_POINTER;
    *owner = window_->owner();
    return S_OK;
}

HRESULT CQtVideoRenderer::put_MessageDrain(OAHWND drain) {
    window_->setMessageDrain(drain);
    return S_OK;
}

HRESULT CQtVideoRenderer::get_MessageDrain(OAHWND* drain) {
    if (!drain) return E_POINTER;
    *drain = window_->messageDrain();
    return S_OK;
}

HRESULT CQtVideoRenderer::SetWindowPosition(long left, long top, long width, long height) {
    return window_->setPosition(left, top, width, height);
}

HRESULT CQtVideoRenderer::GetWindowPosition(long* left, long* top, long* width, long* height) {
    if (!left || !top || !width || !height) return E_POINTER;
    window_->position(left, top, width, height);
    return S_OK;
}

HRESULT CQtVideoRenderer::put_FullScreenMode(long) { return E_NOTIMPL; }

// Matches put_FullScreenMode, which refuses every request: the mode can only be off.
HRESULT CQtVideoRenderer::get_FullScreenMode(long* fullScreen) {
    if (!fullScreen) return E_POINTER;
    *fullScreen = OAFALSE;
    return S_OK;
}

// --- IBasicVideo ----------------------------------------------------------------------------------

HRESULT CQtVideoRenderer::get_AvgTimePerFrame(double* seconds) {
    if (!seconds) return E_POINTER;
    VideoFormat format;
    // The store copies the format under its lock. With 400000 units of 100 ns the answer is 0.04
    // s, or 25 frames a second; a source that states no rate gives 0.
    if (!store_->format(&format)) return VFW_E_NOT_CONNECTED;
    *seconds = double(format.avgTimePerFrame) / double(UNITS);
    return S_OK;
}

HRESULT CQtVideoRenderer::GetVideoSize(long* width, long* height) {
    if (!width || !height) return E_POINTER;
    VideoFormat format;
    if (!store_->format(&format)) return VFW_E_NOT_CONNECTED;
    *width = format.width();
    *height = format.height();
    return S_OK;
}

HRESULT CQtVideoRenderer::SetSourcePosition(long left, long top, long width, long height) {
    // The store checks the rectangle against the picture: in a 640x480 format, left 600 with width
    // 100 ends at 700 and is refused, so there is no repaint. After a success the repaint shows
    // the new crop without waiting for another frame.
    const HRESULT hr = store_->setSourceRect(left, top, width, height);
    if (SUCCEEDED(hr)) window_->repaint();
    return hr;
}

HRESULT CQtVideoRenderer::GetSourcePosition(long* left, long* top, long* width, long* height) {
    // No pointer check is needed here, because the store tests all four itself.
    return store_->sourceRect(left, top, width, height);
}

HRESULT CQtVideoRenderer::SetDefaultSourcePosition() {
    const HRESULT hr = store_->resetSourceRect();
    if (SUCCEEDED(hr)) window_->repaint();
    return hr;
}

// The rectangle is relative to the window, so the window's own left and top are fetched but not
// compared. For a 320x240 window placed at 50,20 only 0,0,320,240 is accepted.
HRESULT CQtVideoRenderer::SetDestinationPosition(long left, long top, long width, long height) {
    long l, t, w, h;
    window_->position(&l, &t, &w, &h);
    return left == 0 && top == 0 && width == w && height == h ? S_OK : E_INVALIDARG;
}

HRESULT CQtVideoRenderer::GetDestinationPosition(long* left, long* top, long* width, long* height) {
    if (!left || !top || !width || !height) return E_POINTER;
    long l, t;
    window_->position(&l, &t, width, height);
    *left = 0;
    *top = 0;
    return S_OK;
}

// Meant to be called twice: with a null `dib` to learn the size, then with a buffer of that size.
HRESULT CQtVideoRenderer::GetCurrentImage(long* bufferSize, long* dib) {
    if (!bufferSize) return E_POINTER;
    if (!store_->format(nullptr)) return VFW_E_NOT_CONNECTED;
    // The reference keeps this frame alive and unchanged while it is written out without a lock,
    // since the store reuses a buffer only when nobody else holds it.
    const auto frame = store_->latest();
    if (!frame) return E_UNEXPECTED;
    // Sized by the frame's own format, so size and pixels agree even if the store is given another
    // format meanwhile. A 640x480 RGB32 frame needs 40 + 1228800 = 1228840 bytes.
    const uint32_t need = packedDibSize(frame->format);
    if (!dib) {
        *bufferSize = long(need);
        return S_OK;
    }
    // The size is checked again because the format may have changed since the size query. The sign
    // test comes first, as a negative size would pass as a large unsigned one.
    if (*bufferSize < 0 || uint32_t(*bufferSize) < need) return E_OUTOFMEMORY;
    writePackedDib(frame->format, frame->pixels.data(), reinterpret_cast<uint8_t*>(dib));
    return S_OK;
}

// --- IVMRFilterConfig9 ----------------------------------------------------------------------------

HRESULT CQtVideoRenderer::SetNumberOfStreams(DWORD streams) {
    // The accepted range is 1 to 16. Until a call succeeds, GetNumberOfStreams answers the initial
    // 0.
    if (streams < 1 || streams > 16) return E_INVALIDARG;
    streams_ = streams;
    return S_OK;
}

HRESULT CQtVideoRenderer::GetNumberOfStreams(DWORD* streams) {
    if (!streams) return E_POINTER;
    *streams = streams_.load();
    return S_OK;
}

VideoRendererWidget* CQtVideoRenderer::videoWidget() { return window_->widget(); }

// --- registration ---------------------------------------------------------------------------------

namespace {

BuiltinFilterInfo rendererInfo(const CLSID& clsid, const char* name, DWORD merit) {
    BuiltinFilterInfo info;
    info.clsid = clsid;
    info.name = name;
    info.category = CLSID_LegacyAmFilterCategory;
    info.merit = merit;
    BuiltinFilterInfo::Pin in;
    in.output = false;
    in.rendered = true;
    // These are the subtypes videoFormatFromMediaType accepts; a format added there has to be
    // listed here too, or the registration will not mention it.
    for (const GUID* s :
         {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_I420})
        in.types.emplace_back(MEDIATYPE_Video, *s);
    info.pins = {in};
    return info;
}

bool registerAll() {
    // The program adds its renderer itself; only the plain class takes part in rendering a pin.
    registerBuiltinFilter(rendererInfo(CLSID_VideoRenderer, "Video Renderer", MERIT_NORMAL),
                          &CQtVideoRenderer::CreateVideoRenderer);
    registerBuiltinFilter(rendererInfo(CLSID_VideoRendererDefault, "Video Renderer (default)", MERIT_DO_NOT_USE),
                          &CQtVideoRenderer::CreateVideoRendererDefault);
    registerBuiltinFilter(rendererInfo(CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9", MERIT_DO_NOT_USE),
                          &CQtVideoRenderer::CreateVideoMixingRenderer9);
    // The value only lets a static variable's initialiser run this function.
    return true;
}

[[maybe_unused]] const bool registered = registerAll();

}  // namespace

void registerQtVideoRenderers() {
    // The local static runs registerAll on the first call only, even with several threads calling
    // at once. That run comes on top of the one made by `registered`.
    static const bool once = registerAll();
    (void)once;
}
