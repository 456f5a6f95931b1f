// The video renderer of the platform: one filter class registered under CLSID_VideoRenderer,
// CLSID_VideoRendererDefault and CLSID_VideoMixingRenderer9 (the instance reports the class it
// was created as; only the VMR-9 one answers IVMRFilterConfig9).
//
// Input: RGB32, RGB24, RGB565, RGB555 with a VIDEOINFOHEADER, bottom-up or top-down, and I420
// (planar 4:2:0, even size; see VideoFormat).
//
// Threads: the streaming thread only copies each frame into the frame store (never waiting for
// the GUI; a frame the GUI has not taken when the next arrives is dropped) and queues one
// repaint. IVideoWindow and IBasicVideo may be called from any thread: getters and the source
// rectangle answer at once; window changes are applied on the GUI thread (see
// VideoWindowController for the bounded wait). Locks: the filter lock of the base classes, then
// the controller's lock or the store's lock (these two are never held together).
//
// GetCurrentImage: a packed DIB of the latest frame in the connected format (BITMAPINFOHEADER,
// the 5-6-5 masks for RGB565, pixels); an I420 frame as a bottom-up 24-bit BI_RGB DIB.
// VFW_E_NOT_CONNECTED while unconnected, E_UNEXPECTED while no frame has arrived since connecting
// (also for the size query), E_OUTOFMEMORY when the caller's buffer is smaller than the size query
// answered.
#pragma once

#include <atomic>
#include <memory>

#include "VideoFrameStore.h"
#include "VideoWindowController.h"
#include "platform/media/BaseRenderer.h"
#include "platform/media/VideoInterfaces.h"

class VideoRendererWidget;

class CQtVideoRenderer : public CBaseRenderer, public IVideoWindow, public IBasicVideo, public IVMRFilterConfig9 {
public:
    CQtVideoRenderer(IUnknown* outer, const CLSID& clsid);
    ~CQtVideoRenderer() override;

    static CUnknown* CreateVideoRenderer(IUnknown* outer, HRESULT* result);
    static CUnknown* CreateVideoRendererDefault(IUnknown* outer, HRESULT* result);
    static CUnknown* CreateVideoMixingRenderer9(IUnknown* outer, HRESULT* result);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseRenderer
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    void OnReceiveFirstSample(IMediaSample* sample) override;
    HRESULT Pause() override;

    // IVideoWindow
    HRESULT put_Caption(const char* caption) override;
    HRESULT get_Caption(std::string* caption) override;
    HRESULT put_WindowStyle(long style) override;
    HRESULT get_WindowStyle(long* style) override;
    HRESULT put_AutoShow(long autoShow) override;
    HRESULT get_AutoShow(long* autoShow) override;
    HRESULT put_Visible(long visible) override;
    HRESULT get_Visible(long* visible) override;
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND* owner) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    HRESULT get_MessageDrain(OAHWND* drain) override;
    HRESULT SetWindowPosition(long left, long top, long width, long height) override;
    HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) override;
    HRESULT put_FullScreenMode(long fullScreen) override;  // E_NOTIMPL: the window stays in its panel
    HRESULT get_FullScreenMode(long* fullScreen) override;

    // IBasicVideo
    HRESULT get_AvgTimePerFrame(double* seconds) override;
    HRESULT GetVideoSize(long* width, long* height) override;
    HRESULT SetSourcePosition(long left, long top, long width, long height) override;
    HRESULT GetSourcePosition(long* left, long* top, long* width, long* height) override;
    HRESULT SetDefaultSourcePosition() override;
    // The destination is the whole window; only that rectangle is accepted.
    HRESULT SetDestinationPosition(long left, long top, long width, long height) override;
    HRESULT GetDestinationPosition(long* left, long* top, long* width, long* height) override;
    HRESULT GetCurrentImage(long* bufferSize, long* dib) override;

    // IVMRFilterConfig9 (VMR-9 class only): the number is kept; the window shows stream 0.
    HRESULT SetNumberOfStreams(DWORD streams) override;
    HRESULT GetNumberOfStreams(DWORD* streams) override;

    // Frames received since connecting / replaced before the GUI thread took them.
    long receivedFrames() const { return store_->receivedCount(); }
    long droppedFrames() const { return store_->droppedCount(); }
    // GUI thread: the video window (made now if needed; null without a QApplication).
    VideoRendererWidget* videoWidget();

private:
    HRESULT storeSample(IMediaSample* sample);

    const std::shared_ptr<VideoFrameStore> store_;
    const std::shared_ptr<VideoWindowController> window_;
    std::atomic<DWORD> streams_{0};
};

// Registers the three renderer classes (done by a static initialiser of this library as well;
// a program calls it so that the linker keeps the library). Idempotent.
void registerQtVideoRenderers();
