// Interfaces of renderers (answered by the graph on behalf of its renderer) and of file
// sources and sinks.
#pragma once

#include <string>

#include "GraphInterfaces.h"

// These values identify the interfaces in QueryInterface, so they must stay equal to the
// platform's published ids and differ from each other.
KAVRO_DS_IID(IID_IBasicAudio, 0x56A868B3);
KAVRO_DS_IID(IID_IVideoWindow, 0x56A868B4);
KAVRO_DS_IID(IID_IBasicVideo, 0x56A868B5);
KAVRO_DS_IID(IID_IFileSourceFilter, 0x56A868A6);
KAVRO_DS_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
KAVRO_DS_GUID(IID_IVMRFilterConfig9, 0x5A804648, 0x4F66, 0x4867, 0x9C, 0x43, 0x4F, 0x5C, 0x82, 0x2C, 0xF1, 0xB8);

// The video window: owner and message drain are window handles of the UI toolkit (QWidget*
// cast to OAHWND in this program).
struct IVideoWindow : IUnknown {
    KAVRO_IID(IID_IVideoWindow);
    virtual HRESULT put_Caption(const char* caption) = 0;
    // Text comes back in a std::string, so the caller has no buffer to free, unlike with the
    // platform's own string getters.
    virtual HRESULT get_Caption(std::string* caption) = 0;
    virtual HRESULT put_WindowStyle(long style) = 0;
    virtual HRESULT get_WindowStyle(long* style) = 0;
    virtual HRESULT put_AutoShow(long autoShow) = 0;
    virtual HRESULT get_AutoShow(long* autoShow) = 0;
    virtual HRESULT put_Visible(long visible) = 0;
    virtual HRESULT get_Visible(long* visible) = 0;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND* owner) = 0;
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
    // The last two values are a size, not a corner: (10, 20, 320, 240) reaches to x 330 and y 260.
    virtual HRESULT SetWindowPosition(long left, long top, long width, long height) = 0;
    virtual HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) = 0;
    virtual HRESULT put_FullScreenMode(long fullScreen) = 0;
    virtual HRESULT get_FullScreenMode(long* fullScreen) = 0;

protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, so the
    // object's life is ended by Release alone.
    ~IVideoWindow() = default;
};

struct IBasicVideo : IUnknown {
    KAVRO_IID(IID_IBasicVideo);
    // In seconds, not in the 100 ns units of REFERENCE_TIME: 25 frames per second give 0.04 here
    // and 400000 there.
    virtual HRESULT get_AvgTimePerFrame(double* seconds) = 0;
    virtual HRESULT GetVideoSize(long* width, long* height) = 0;
    // The source rectangle selects a part of the video picture; the destination rectangle says
    // where in the window that part is drawn.
    virtual HRESULT SetSourcePosition(long left, long top, long width, long height) = 0;
    virtual HRESULT GetSourcePosition(long* left, long* top, long* width, long* height) = 0;
    virtual HRESULT SetDefaultSourcePosition() = 0;
    virtual HRESULT SetDestinationPosition(long left, long top, long width, long height) = 0;
    virtual HRESULT GetDestinationPosition(long* left, long* top, long* width, long* height) = 0;
    // Packed DIB (BITMAPINFOHEADER + pixels). With dib null, *bufferSize receives the size needed.
    virtual HRESULT GetCurrentImage(long* bufferSize, long* dib) = 0;

protected:
    ~IBasicVideo() = default;
};

struct IBasicAudio : IUnknown {
    KAVRO_IID(IID_IBasicAudio);
    // An attenuation, so 0 is full volume and -600 means -6 dB, about half the amplitude.
    virtual HRESULT put_Volume(long volume) = 0;  // hundredths of a decibel, -10000..0
    virtual HRESULT get_Volume(long* volume) = 0;
    // 0 is the centre; negative values lower the right channel, positive ones the left.
    virtual HRESULT put_Balance(long balance) = 0;  // -10000..10000
    virtual HRESULT get_Balance(long* balance) = 0;

protected:
    ~IBasicAudio() = default;
};

struct IVMRFilterConfig9 : IUnknown {
    KAVRO_IID(IID_IVMRFilterConfig9);
    virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* streams) = 0;

protected:
    ~IVMRFilterConfig9() = default;
};

struct IFileSourceFilter : IUnknown {
    KAVRO_IID(IID_IFileSourceFilter);
    virtual HRESULT Load(const char* fileName, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetCurFile(std::string* fileName, AM_MEDIA_TYPE* type) = 0;

protected:
    ~IFileSourceFilter() = default;
};

struct IFileSinkFilter : IUnknown {
    KAVRO_IID(IID_IFileSinkFilter);
    virtual HRESULT SetFileName(const char* fileName, const AM_MEDIA_TYPE* type) = 0;
    // Same signature as in IFileSourceFilter, so a class that implements both interfaces answers
    // both with a single override.
    virtual HRESULT GetCurFile(std::string* fileName, AM_MEDIA_TYPE* type) = 0;

protected:
    ~IFileSinkFilter() = default;
};
