// Interfaces of capture devices and their pins: property sets (pin category), stream
// configuration, camera control, crossbar and analog video decoder.
#pragma once

#include "FilterInterfaces.h"

// These are DirectShow's own interface ids. Callers find the interfaces by them through
// QueryInterface, so a changed digit makes an interface unreachable for code that uses the
// standard id.
KAVRO_DS_GUID(IID_IKsPropertySet, 0x31EFAC30, 0x515C, 0x11D0, 0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93);
KAVRO_DS_GUID(IID_IAMStreamConfig, 0xC6E13340, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
KAVRO_DS_GUID(IID_IAMAnalogVideoDecoder, 0xC6E13350, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
KAVRO_DS_GUID(IID_IAMCameraControl, 0xC6E13370, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
KAVRO_DS_GUID(IID_IAMCrossbar, 0xC6E13380, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);

// A property is addressed by the GUID of its set plus a number within that set. The data travels
// as untyped bytes with a length, so caller and implementer must agree on the layout for each
// pair; the compiler cannot check it.
struct IKsPropertySet : IUnknown {
    KAVRO_IID(IID_IKsPropertySet);
    virtual HRESULT Set(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                        DWORD dataLength) = 0;
    virtual HRESULT Get(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                        DWORD dataLength, DWORD* bytesReturned) = 0;
    virtual HRESULT QuerySupported(REFGUID propSet, DWORD id, DWORD* support) = 0;

protected:
    // The destructor is protected so that nobody can delete an object through the interface; its
    // life ends through Release. The other interfaces here do the same.
    ~IKsPropertySet() = default;
};

struct IAMStreamConfig : IUnknown {
    KAVRO_IID(IID_IAMStreamConfig);
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;  // caller frees with deleteMediaType
    // size = sizeof(VIDEO_STREAM_CONFIG_CAPS) (128) or sizeof(AUDIO_STREAM_CONFIG_CAPS)
    virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
    // Call GetNumberOfCapabilities first: the index runs from 0 to count-1, and `caps` must point
    // to a buffer of at least the reported size. The type is allocated for the caller, who frees
    // it as with GetFormat.
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;

protected:
    ~IAMStreamConfig() = default;
};

// The methods take these numbers as a plain long, so the values are part of the interface and must
// not be renumbered.
enum CameraControlProperty {
    CameraControl_Pan = 0,
    CameraControl_Tilt = 1,
    CameraControl_Roll = 2,
    CameraControl_Zoom = 3,
    CameraControl_Exposure = 4,
    CameraControl_Iris = 5,
    CameraControl_Focus = 6,
};
// Separate bits, so that the capsFlags of GetRange can report both modes at once: 0x1 | 0x2 = 0x3
// is a property that can be automatic or manual.
enum CameraControlFlags { CameraControl_Flags_Auto = 0x1, CameraControl_Flags_Manual = 0x2 };

// Limits, step and default belong to the device, so read them with GetRange before choosing a
// value for Set.
struct IAMCameraControl : IUnknown {
    KAVRO_IID(IID_IAMCameraControl);
    virtual HRESULT GetRange(long property, long* min, long* max, long* step, long* defaultValue,
                             long* capsFlags) = 0;
    virtual HRESULT Set(long property, long value, long flags) = 0;
    virtual HRESULT Get(long property, long* value, long* flags) = 0;

protected:
    ~IAMCameraControl() = default;
};

// Video connectors count up from 1 and audio connectors from 0x1000, so one comparison separates
// them: 0x1002 (microphone) is at or above 0x1000, 11 (USB video) is below.
enum PhysicalConnectorType {
    PhysConn_Video_Tuner = 1,
    PhysConn_Video_Composite = 2,
    PhysConn_Video_SVideo = 3,
    PhysConn_Video_RGB = 4,
    PhysConn_Video_YRYBY = 5,
    PhysConn_Video_SerialDigital = 6,
    PhysConn_Video_ParallelDigital = 7,
    PhysConn_Video_SCSI = 8,
    PhysConn_Video_AUX = 9,
    PhysConn_Video_1394 = 10,
    PhysConn_Video_USB = 11,
    PhysConn_Video_VideoDecoder = 12,
    PhysConn_Video_VideoEncoder = 13,
    PhysConn_Video_SCART = 14,
    PhysConn_Video_Black = 15,
    PhysConn_Audio_Tuner = 0x1000,
    PhysConn_Audio_Line = 0x1001,
    PhysConn_Audio_Mic = 0x1002,
    PhysConn_Audio_AESDigital = 0x1003,
    PhysConn_Audio_SPDIFDigital = 0x1004,
    PhysConn_Audio_SCSI = 0x1005,
    PhysConn_Audio_AUX = 0x1006,
    PhysConn_Audio_1394 = 0x1007,
    PhysConn_Audio_USB = 0x1008,
    PhysConn_Audio_AudioDecoder = 0x1009,
};

// Inputs and outputs are numbered separately, so input 0 and output 0 are different pins; that is
// why get_CrossbarPinInfo needs isInputPin. The routing methods take the output first, and since
// both are longs a swapped pair still compiles.
struct IAMCrossbar : IUnknown {
    KAVRO_IID(IID_IAMCrossbar);
    virtual HRESULT get_PinCounts(long* outputCount, long* inputCount) = 0;
    virtual HRESULT CanRoute(long outputIndex, long inputIndex) = 0;
    virtual HRESULT Route(long outputIndex, long inputIndex) = 0;
    virtual HRESULT get_IsRoutedTo(long outputIndex, long* inputIndex) = 0;
    virtual HRESULT get_CrossbarPinInfo(bool isInputPin, long index, long* relatedIndex, long* physicalType) = 0;

protected:
    ~IAMCrossbar() = default;
};

// Each standard has its own bit, so a set of them fits in one number: NTSC_M and PAL_B together
// are 0x11. The underlying type is long to match the parameters of IAMAnalogVideoDecoder.
enum AnalogVideoStandard : long {
    AnalogVideo_None = 0x00000000,
    AnalogVideo_NTSC_M = 0x00000001,
    AnalogVideo_NTSC_M_J = 0x00000002,
    AnalogVideo_NTSC_433 = 0x00000004,
    AnalogVideo_PAL_B = 0x00000010,
    AnalogVideo_PAL_D = 0x00000020,
    AnalogVideo_PAL_G = 0x00000040,
    AnalogVideo_PAL_H = 0x00000080,
    AnalogVideo_PAL_I = 0x00000100,
    AnalogVideo_PAL_M = 0x00000200,
    AnalogVideo_PAL_N = 0x00000400,
    AnalogVideo_PAL_60 = 0x00000800,
    AnalogVideo_SECAM_B = 0x00001000,
    AnalogVideo_SECAM_D = 0x00002000,
    AnalogVideo_SECAM_G = 0x00004000,
    AnalogVideo_SECAM_H = 0x00008000,
    AnalogVideo_SECAM_K = 0x00010000,
    AnalogVideo_SECAM_K1 = 0x00020000,
    AnalogVideo_SECAM_L = 0x00040000,
    AnalogVideo_SECAM_L1 = 0x00080000,
    // This PAL variant lies above the SECAM bits. A mask for all PAL standards is therefore 0xFF0
    // plus 0x100000, not one unbroken range.
    AnalogVideo_PAL_N_COMBO = 0x00100000,
};

// The formats are AnalogVideoStandard bits: get_AvailableTVFormats can report several, while
// put_TVFormat selects one. The switches are passed as long, not bool.
struct IAMAnalogVideoDecoder : IUnknown {
    KAVRO_IID(IID_IAMAnalogVideoDecoder);
    virtual HRESULT get_AvailableTVFormats(long* standards) = 0;
    virtual HRESULT put_TVFormat(long standard) = 0;
    virtual HRESULT get_TVFormat(long* standard) = 0;
    virtual HRESULT get_HorizontalLocked(long* locked) = 0;
    virtual HRESULT put_VCRHorizontalLocking(long locking) = 0;
    virtual HRESULT get_VCRHorizontalLocking(long* locking) = 0;
    virtual HRESULT get_NumberOfLines(long* lines) = 0;
    virtual HRESULT put_OutputEnable(long enable) = 0;
    virtual HRESULT get_OutputEnable(long* enable) = 0;

protected:
    ~IAMAnalogVideoDecoder() = default;
};

// --- Picture adjustments -----------------------------------------------------------------------

KAVRO_DS_GUID(IID_IAMVideoProcAmp, 0xC6E13360, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);

// The numbering overlaps with CameraControlProperty: 4 is sharpness here but exposure there. Both
// travel as a plain long, so a number sent to the wrong interface is not caught by the compiler.
enum VideoProcAmpProperty {
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7,
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9,
};
enum VideoProcAmpFlags { VideoProcAmp_Flags_Auto = 0x1, VideoProcAmp_Flags_Manual = 0x2 };

// The three methods have the same signatures as those of IAMCameraControl. A class that inherits
// both directly gets one override of Set serving both and cannot tell which was called, so such a
// filter needs separate objects or intermediate classes.
struct IAMVideoProcAmp : IUnknown {
    KAVRO_IID(IID_IAMVideoProcAmp);
    virtual HRESULT GetRange(long property, long* min, long* max, long* step, long* defaultValue, long* capsFlags) = 0;
    virtual HRESULT Set(long property, long value, long flags) = 0;
    virtual HRESULT Get(long property, long* value, long* flags) = 0;

protected:
    ~IAMVideoProcAmp() = default;
};
