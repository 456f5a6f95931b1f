// The V4L2 video capture filter: one filter per open capture node, with the capture pin
// "Capture" (V4l2CaptureStream.h) and, on the filter, the device's controls:
//   IAMCameraControl       when the node has any of the camera controls (V4l2CameraControl.h)
//   IAMVideoProcAmp        when it has any of the picture controls (V4l2VideoProcAmp.h); its
//                          methods share their names with IAMCameraControl's, so it is a part
//                          object that forwards to the filter's identity
//   IKavroDeviceControls,  when it has any control of the settings page (V4l2PictureControls.h);
//   ISpecifyPropertyPages  the page is CLSID_KavroVideoDevicePage
//   IAMAnalogVideoDecoder  when the node lists analog standards (V4l2Standards.h)
//   IAMCrossbar            when it has several video inputs or an analog one (V4l2Crossbar.h);
//                          the filter is its own crossbar, so a capture graph builder's upstream
//                          search for IAMCrossbar finds it on the capture filter itself.
// The node stays open while the filter lives (controls work without streaming).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "V4l2CameraControl.h"
#include "V4l2CaptureStream.h"
#include "V4l2Crossbar.h"
#include "V4l2Device.h"
#include "V4l2PictureControls.h"
#include "V4l2Standards.h"
#include "V4l2VideoProcAmp.h"
#include "platform/media/DeviceControlInterfaces.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/Source.h"

// The class of the filter behind every V4L2 device moniker (not creatable without a device).
KAVRO_DS_GUID(CLSID_KavroV4l2VideoCapture, 0x6B1A0C01, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x01, 0x01);

class CV4l2CaptureFilter : public CSource,
                           public IAMCameraControl,
                           public IAMAnalogVideoDecoder,
                           public IAMCrossbar,
                           public IKavroDeviceControls,
                           public ISpecifyPropertyPages {
public:
    CV4l2CaptureFilter(std::shared_ptr<V4l2Device> device, const std::string& name);

    // A new filter (with one reference) over an open node.
    static HRESULT Create(std::shared_ptr<V4l2Device> device, const std::string& name, IBaseFilter** filter);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMCameraControl
    HRESULT GetRange(long property, long* min, long* max, long* step, long* defaultValue, long* capsFlags) override;
    HRESULT Set(long property, long value, long flags) override;
    HRESULT Get(long property, long* value, long* flags) override;

    // IAMAnalogVideoDecoder. put_TVFormat also re-reads the frame rates the pin offers.
    // VCR locking and output enable are not V4L2 notions: E_NOTIMPL.
    HRESULT get_AvailableTVFormats(long* standards) override;
    HRESULT put_TVFormat(long standard) override;
    HRESULT get_TVFormat(long* standard) override;
    HRESULT get_HorizontalLocked(long* locked) override;
    HRESULT put_VCRHorizontalLocking(long locking) override;
    HRESULT get_VCRHorizontalLocking(long* locking) override;
    HRESULT get_NumberOfLines(long* lines) override;
    HRESULT put_OutputEnable(long enable) override;
    HRESULT get_OutputEnable(long* enable) override;

    // IAMCrossbar
    HRESULT get_PinCounts(long* outputCount, long* inputCount) override;
    HRESULT CanRoute(long outputIndex, long inputIndex) override;
    HRESULT Route(long outputIndex, long inputIndex) override;
    HRESULT get_IsRoutedTo(long outputIndex, long* inputIndex) override;
    HRESULT get_CrossbarPinInfo(bool isInputPin, long index, long* relatedIndex, long* physicalType) override;

    // IKavroDeviceControls
    HRESULT GetControlCount(long* count) override;
    HRESULT GetControl(long index, KvDeviceControl* control) override;
    HRESULT GetMenuItem(uint32_t id, long value, char* caption, uint32_t size) override;
    HRESULT GetValue(uint32_t id, long* value) override;
    HRESULT SetValue(uint32_t id, long value) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

    CV4l2CaptureStream* Stream() { return stream_; }

private:
    struct ProcAmp : IAMVideoProcAmp {
        explicit ProcAmp(CV4l2CaptureFilter* f) : filter(f) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return filter->QueryInterface(riid, ppv); }
        ULONG AddRef() override { return filter->AddRef(); }
        ULONG Release() override { return filter->Release(); }
        HRESULT GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                         long* capsFlags) override {
            return filter->procAmp_.GetRange(property, min, max, step, defaultValue, capsFlags);
        }
        HRESULT Set(long property, long value, long flags) override {
            return filter->procAmp_.Set(property, value, flags);
        }
        HRESULT Get(long property, long* value, long* flags) override {
            return filter->procAmp_.Get(property, value, flags);
        }
        CV4l2CaptureFilter* filter;
    };

    const std::shared_ptr<V4l2Device> device_;
    // Stateless views of the device; which interfaces are offered is decided once, here.
    V4l2CameraControl cameraControl_;
    V4l2Standards standards_;
    V4l2Crossbar crossbar_;
    V4l2VideoProcAmp procAmp_;
    V4l2PictureControls pictureControls_;
    ProcAmp procAmpPart_{this};
    const bool hasCameraControl_;
    const bool hasStandards_;
    const bool hasProcAmp_;
    CV4l2CaptureStream* stream_;  // owned by CSource's pin list
};
