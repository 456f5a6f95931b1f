// A video renderer for the capture tests where the program's Qt renderer is not linked: takes
// uncompressed RGB video, keeps the latest frame, and answers IVideoWindow (remembering what it
// was told) and IBasicVideo (size, source rectangle, current image).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/media/BaseRenderer.h"
#include "platform/media/VideoInterfaces.h"

class TestVideoRenderer : public CBaseRenderer, public IVideoWindow, public IBasicVideo {
public:
    explicit TestVideoRenderer(IUnknown* outer);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    // Registers the class under CLSID_VideoRenderer unless a renderer is built in already.
    static void registerIfMissing();

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT CompleteConnect(IPin* receivePin) override;

    HRESULT put_Caption(const char* caption) override;
    HRESULT get_Caption(std::string* caption) override;
    HRESULT put_WindowStyle(long style) override;
    HRESULT get_WindowStyle(long* style) override;
    HRESULT put_AutoShow(long) override { return S_OK; }
    HRESULT get_AutoShow(long* v) override { return *v = OATRUE, S_OK; }
    HRESULT put_Visible(long visible) override;
    HRESULT get_Visible(long* visible) override;
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND* owner) override;
    HRESULT put_MessageDrain(OAHWND) override { return S_OK; }
    HRESULT get_MessageDrain(OAHWND* d) override { return *d = 0, S_OK; }
    HRESULT SetWindowPosition(long left, long top, long width, long height) override;
    HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) override;
    HRESULT put_FullScreenMode(long) override { return E_NOTIMPL; }
    HRESULT get_FullScreenMode(long*) override { return E_NOTIMPL; }

    HRESULT get_AvgTimePerFrame(double* seconds) override;
    HRESULT GetVideoSize(long* width, long* height) override;
    HRESULT SetSourcePosition(long left, long top, long width, long height) override;
    HRESULT GetSourcePosition(long* left, long* top, long* width, long* height) override;
    HRESULT SetDefaultSourcePosition() override;
    HRESULT SetDestinationPosition(long, long, long, long) override { return S_OK; }
    HRESULT GetDestinationPosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
    HRESULT GetCurrentImage(long* bufferSize, long* dib) override;

    int framesRendered();

private:
    std::mutex lock_;
    BITMAPINFOHEADER header_{};   // guarded by lock_; biWidth 0 = not connected
    std::vector<BYTE> frame_;     // guarded by lock_
    int frames_ = 0;              // guarded by lock_
    long source_[4] = {0, 0, 0, 0};
    long window_[4] = {0, 0, 0, 0};
    std::string caption_;
    long style_ = 0, visible_ = 0;
    OAHWND owner_ = 0;
};
