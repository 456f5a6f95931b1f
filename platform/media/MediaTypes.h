// Media types and the format records they carry, with the identifiers of the major types,
// subtypes, format types, pin categories and filter categories in use.
#pragma once

#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

struct IUnknown;

using REFERENCE_TIME = int64_t;  // 100-ns units
using BYTE = uint8_t;
using DWORD = uint32_t;
using LONG = int32_t;
using LONG_PTR = intptr_t;

inline constexpr REFERENCE_TIME UNITS = 10'000'000;   // 100-ns units per second
inline constexpr REFERENCE_TIME MILLISECONDS = 10'000;

struct RECT {
    int32_t left, top, right, bottom;
};
struct SIZE {
    int32_t cx, cy;
};

// The media type of a connection. pbFormat is owned by the record: allocated with
// CoTaskMemAlloc and freed by freeMediaType.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t lSampleSize;
    GUID formattype;
    IUnknown* pUnk;  // unused, always null
    uint32_t cbFormat;
    BYTE* pbFormat;
};

// Windows bitmap header (40 bytes) as stored in BMP files and passed in DIBs.
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // > 0: bottom-up rows, < 0: top-down
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;  // BI_RGB, BI_BITFIELDS or a FOURCC
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_BITFIELDS = 3;

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    uint16_t bfType;  // "BM"
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

#pragma pack(push, 2)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// One capability of a video capture pin (IAMStreamConfig::GetStreamCaps), 128 bytes.
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    uint32_t VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int32_t CropGranularityX;
    int32_t CropGranularityY;
    int32_t CropAlignX;
    int32_t CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int32_t OutputGranularityX;
    int32_t OutputGranularityY;
    int32_t StretchTapsX;
    int32_t StretchTapsY;
    int32_t ShrinkTapsX;
    int32_t ShrinkTapsY;
    int64_t MinFrameInterval;
    int64_t MaxFrameInterval;
    int32_t MinBitsPerSecond;
    int32_t MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// One capability of an audio capture pin.
struct AUDIO_STREAM_CONFIG_CAPS {
    GUID guid;
    uint32_t MinimumChannels;
    uint32_t MaximumChannels;
    uint32_t ChannelsGranularity;
    uint32_t MinimumBitsPerSample;
    uint32_t MaximumBitsPerSample;
    uint32_t BitsPerSampleGranularity;
    uint32_t MinimumSampleFrequency;
    uint32_t MaximumSampleFrequency;
    uint32_t SampleFrequencyGranularity;
};

// --- identifiers --------------------------------------------------------------------------------

#define KAVRO_DS_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name{l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
// FOURCC-based subtypes {XXXXXXXX-0000-0010-8000-00AA00389B71}
#define KAVRO_FOURCC_GUID(name, fcc) KAVRO_DS_GUID(name, fcc, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71)

constexpr uint32_t makeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

KAVRO_FOURCC_GUID(MEDIATYPE_Video, 0x73646976);
KAVRO_FOURCC_GUID(MEDIATYPE_Audio, 0x73647561);
KAVRO_DS_GUID(MEDIATYPE_Stream, 0xE436EB83, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(MEDIATYPE_Interleaved, 0x73766169, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

KAVRO_DS_GUID(MEDIASUBTYPE_RGB1, 0xE436EB78, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(MEDIASUBTYPE_RGB4, 0xE436EB79, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(MEDIASUBTYPE_RGB8, 0xE436EB7A, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(MEDIASUBTYPE_RGB565, 0xE436EB7B, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(MEDIASUBTYPE_RGB555, 0xE436EB7C, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(MEDIASUBTYPE_RGB24, 0xE436EB7D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(MEDIASUBTYPE_RGB32, 0xE436EB7E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_FOURCC_GUID(MEDIASUBTYPE_YUY2, makeFourCC('Y', 'U', 'Y', '2'));
KAVRO_FOURCC_GUID(MEDIASUBTYPE_YUYV, makeFourCC('Y', 'U', 'Y', 'V'));
KAVRO_FOURCC_GUID(MEDIASUBTYPE_UYVY, makeFourCC('U', 'Y', 'V', 'Y'));
KAVRO_FOURCC_GUID(MEDIASUBTYPE_NV12, makeFourCC('N', 'V', '1', '2'));
KAVRO_FOURCC_GUID(MEDIASUBTYPE_I420, makeFourCC('I', '4', '2', '0'));
KAVRO_FOURCC_GUID(MEDIASUBTYPE_IYUV, makeFourCC('I', 'Y', 'U', 'V'));
KAVRO_FOURCC_GUID(MEDIASUBTYPE_MJPG, makeFourCC('M', 'J', 'P', 'G'));
KAVRO_FOURCC_GUID(MEDIASUBTYPE_PCM, 0x00000001);

KAVRO_DS_GUID(FORMAT_None, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
KAVRO_DS_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
KAVRO_DS_GUID(FORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);

KAVRO_DS_GUID(PIN_CATEGORY_CAPTURE, 0xFB6C4281, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
KAVRO_DS_GUID(PIN_CATEGORY_PREVIEW, 0xFB6C4282, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
KAVRO_DS_GUID(AMPROPSETID_Pin, 0x9B00F101, 0x1567, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
inline constexpr uint32_t AMPROPERTY_PIN_CATEGORY = 0;
inline constexpr uint32_t KSPROPERTY_SUPPORT_GET = 1;
inline constexpr uint32_t KSPROPERTY_SUPPORT_SET = 2;

// Filter categories (device enumerator / filter mapper).
KAVRO_DS_GUID(CLSID_LegacyAmFilterCategory, 0x083863F1, 0x70DE, 0x11D0, 0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(CLSID_VideoInputDeviceCategory, 0x860BB310, 0x5D01, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(CLSID_AudioInputDeviceCategory, 0x33D9A762, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(CLSID_VideoCompressorCategory, 0x33D9A760, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(CLSID_AudioCompressorCategory, 0x33D9A761, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(CLSID_AudioRendererCategory, 0xE0F158E1, 0xCB04, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(CLSID_ActiveMovieCategories, 0xDA4E3DA0, 0xD07D, 0x11D0, 0xBD, 0x50, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

// Platform classes.
KAVRO_DS_GUID(CLSID_FilterGraph, 0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(CLSID_SystemClock, 0xE436EBB1, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(CLSID_FilterMapper2, 0xCDA42200, 0xBD88, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(CLSID_SystemDeviceEnum, 0x62BE5D10, 0x60EB, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(CLSID_CaptureGraphBuilder2, 0xBF87B6E1, 0x8C27, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
KAVRO_DS_GUID(CLSID_SmartTee, 0xCC58E280, 0x8AA1, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
KAVRO_DS_GUID(CLSID_InfTee, 0xF8388A40, 0xD5BB, 0x11D0, 0xBE, 0x5A, 0x00, 0x80, 0xC7, 0x06, 0x56, 0x8E);
KAVRO_DS_GUID(CLSID_NullRenderer, 0xC1F400A4, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
KAVRO_DS_GUID(CLSID_Colour, 0x1643E180, 0x90F5, 0x11CE, 0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
KAVRO_DS_GUID(CLSID_MjpegDec, 0x301056D0, 0x6DFF, 0x11D2, 0x9E, 0xEB, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
KAVRO_DS_GUID(CLSID_AVIDec, 0xCF49D4E0, 0x1115, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KAVRO_DS_GUID(CLSID_FileWriter, 0x8596E5F0, 0x0DA5, 0x11D0, 0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
KAVRO_DS_GUID(CLSID_OverlayMixer, 0xCD8743A1, 0x3736, 0x11D0, 0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B);
KAVRO_DS_GUID(CLSID_VideoRenderer, 0x70E102B0, 0x5556, 0x11CE, 0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
KAVRO_DS_GUID(CLSID_VideoRendererDefault, 0x6BC1CFFA, 0x8FC1, 0x4261, 0xAC, 0x22, 0xCF, 0xB4, 0xCC, 0x38, 0xDB, 0x50);
KAVRO_DS_GUID(CLSID_VideoMixingRenderer9, 0x51B4ABF3, 0x748F, 0x4E3B, 0xA2, 0x76, 0xC8, 0x28, 0x33, 0x0E, 0x92, 0x6A);
KAVRO_DS_GUID(CLSID_AudioRender, 0xE30629D1, 0x27E5, 0x11CE, 0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66);
KAVRO_DS_GUID(CLSID_WMAsfWriter, 0x7C23220E, 0x55BB, 0x11D3, 0x8B, 0x16, 0x00, 0xC0, 0x4F, 0xB6, 0xBD, 0x3D);

// Built-in synthetic test devices (listed only with KAVRO_TEST_DEVICES=1).
KAVRO_DS_GUID(CLSID_KavroTestPatternSource, 0x6B1A0C01, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x00, 0x01);
KAVRO_DS_GUID(CLSID_KavroTestToneSource, 0x6B1A0C01, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x00, 0x02);

// Merits (filter mapper).
inline constexpr uint32_t MERIT_PREFERRED = 0x800000;
inline constexpr uint32_t MERIT_NORMAL = 0x600000;
inline constexpr uint32_t MERIT_UNLIKELY = 0x400000;
inline constexpr uint32_t MERIT_DO_NOT_USE = 0x200000;
inline constexpr uint32_t MERIT_SW_COMPRESSOR = 0x100000;
inline constexpr uint32_t MERIT_HW_COMPRESSOR = 0x100050;

// --- helpers for AM_MEDIA_TYPE --------------------------------------------------------------------

void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* p);

void freeMediaType(AM_MEDIA_TYPE& mt);           // frees the format block, keeps the record
void deleteMediaType(AM_MEDIA_TYPE* mt);         // frees the format block and the record
HRESULT copyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);  // dst must be free
AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE* src);  // CoTaskMemAlloc'd copy, nullptr on failure

// Bytes per row of a bitmap (rounded up to 4) and image size; 0 when width, height or bit count
// is out of range (width or |height| above 16384, bit count not 1/4/8/16/24/32).
uint32_t dibRowBytes(int32_t width, uint16_t bitCount);
uint32_t dibImageSize(const BITMAPINFOHEADER& bih);

// Checks a video media type that carries a VIDEOINFOHEADER: the format block is big enough,
// width and height are positive (height may be negative for top-down), sizes are not absurd,
// and for uncompressed RGB the image size fits. VFW_E_INVALIDMEDIATYPE (or VFW_E_TYPE_NOT_ACCEPTED
// for a wrong format type) otherwise.
HRESULT validateVideoInfo(const AM_MEDIA_TYPE& mt);
// Same for a WAVEFORMATEX audio type (channels 1..8, 8000..192000 Hz, 8/16/24/32 bits, consistent block align).
HRESULT validateWaveFormat(const AM_MEDIA_TYPE& mt);

// The RGB subtype for a bit count (16 bits: RGB565 when `bitfields565`, else RGB555); GUID_NULL if none.
GUID rgbSubtypeForBitCount(uint16_t bitCount, bool bitfields565 = false);
