// KavroCCTVConsts: what the program and the five filter modules share — class and interface
// identifiers, the interfaces themselves, the short string, the bridge and crossbar records,
// the program's graph event codes, pin selectors, detection texts and registry key paths.
//
// Modules and program meet only through what is declared here and in platform/media; neither
// side links the other, so every layout in this file is a binary contract between separately
// built shared objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/media/DeviceInterfaces.h"
#include "platform/media/GraphInterfaces.h"

// --- identifiers ---------------------------------------------------------------------------------

// The family {F060E9CF-3F2F-4433-B5B4-ABEF3D03xxxx}; `tail` is the last four hex digits.
#define KAVRO_CCTV_GUID(name, tail) \
    KAVRO_DS_GUID(name, 0xF060E9CF, 0x3F2F, 0x4433, 0xB5, 0xB4, 0xAB, 0xEF, 0x3D, 0x03, (tail) / 256, (tail) % 256)

// Network camera source (module KavroCCTVNSF), its interface and its property page.
KAVRO_CCTV_GUID(CLSID_KavroCCTVNSF, 0xF161);
KAVRO_CCTV_GUID(IID_IKavroCCTVNSF, 0xF162);
KAVRO_CCTV_GUID(CLSID_KavroCCTVNSFPropertyPage, 0xF171);
// Video motion detector (module KavroCCTVVF).
KAVRO_CCTV_GUID(CLSID_KavroCCTVVF, 0xF461);
KAVRO_CCTV_GUID(IID_IKavroCCTVVF, 0xF462);
// Audio level detector (module KavroCCTVAF).
KAVRO_CCTV_GUID(CLSID_KavroCCTVAF, 0xF561);
KAVRO_CCTV_GUID(IID_IKavroCCTVAF, 0xF562);
// Bridge sink (module KavroCCTVBSiF); the interface is on its input pin.
KAVRO_CCTV_GUID(CLSID_KavroCCTVBSiF, 0xF661);
KAVRO_CCTV_GUID(IID_IKavroCCTVBSiP, 0xF672);
// Bridge source (module KavroCCTVBSoF).
KAVRO_CCTV_GUID(CLSID_KavroCCTVBSoF, 0xF761);
KAVRO_CCTV_GUID(IID_IKavroCCTVBSoF, 0xF762);
// The program's bridge object, called back by the bridge sources.
KAVRO_CCTV_GUID(IID_IKavroCCTVBridge, 0xE162);

// Marker pin selectors of the capture graph's pin search (alongside pin categories and major types).
KAVRO_DS_GUID(PIN_ANY, 0x00000001, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20);
KAVRO_DS_GUID(PIN_FIRST, 0x00000001, 0x0000, 0x0000, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
KAVRO_DS_GUID(PIN_SECOND, 0x00000001, 0x0000, 0x0000, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

// Names under which the modules register their filters.
inline constexpr const char* kKavroCCTVNSFName = "Kavro Network Camera";
inline constexpr const char* kKavroCCTVVFName = "Kavro KavroCCTVVF Filter";
inline constexpr const char* kKavroCCTVAFName = "Kavro KavroCCTVAF Filter";
inline constexpr const char* kKavroCCTVBSiFName = "Kavro KavroCCTVBSiF Filter";
inline constexpr const char* kKavroCCTVBSoFName = "Kavro KavroCCTVBSoF Filter";

// --- graph event codes of the program ------------------------------------------------------------

inline constexpr long EC_FRAMES_LATE = 0x8032;             // network camera: (frame interval ms, elapsed ms)
inline constexpr long EC_BRIDGE_FORMAT_MISMATCH = 0x8033;  // bridge source: (frame width, frame height)
inline constexpr long EC_NETCAM_LOST = 0x8034;             // network camera lost: (fault 1..4, HTTP status or 0)
inline constexpr long EC_NETCAM_RESTORED = 0x8035;         // network camera back: (0, 0)
inline constexpr long EC_DETECTION_CHANGED = 0x8064;       // detectors: (kind 2 video / 1 audio, new state 1/0)
inline constexpr long EC_TIMER_TICK = 0x8113;              // graph object's own 1-second timer: (0, 0)
inline constexpr long EC_WRITER_STATUS = 0x252;            // media writer status: (WMT_STATUS, value)

// Faults carried in Param1 of EC_NETCAM_LOST.
inline constexpr int kNetcamFaultCredentials = 1;  // user name or password refused
inline constexpr int kNetcamFaultNotFound = 2;     // no picture at the address
inline constexpr int kNetcamFaultNoAnswer = 3;     // no connection or no answer
inline constexpr int kNetcamFaultBadData = 4;      // an answer that is not a picture

// Kinds carried in Param1 of EC_DETECTION_CHANGED (and used for file-limit messages).
inline constexpr int kDetectionSound = 1;
inline constexpr int kDetectionMotion = 2;
inline constexpr int kDetectionTime = 3;
inline constexpr int kDetectionFileSize = 4;
inline constexpr int kDetectionKindCount = 4;

// Text of a detection kind as it is put into "Detekcja %S." and "Brak %S od 5 sek.", for kind
// 1..4; empty for any other value.
std::string_view detectionKindText(long kind);

// --- registry (per-user hive unless noted) -------------------------------------------------------

inline constexpr const char* kRegKeyKavroCCTV = "SOFTWARE\\KAVRO Software\\KavroCCTV";
inline constexpr const char* kRegValueHideOnStart = "HideOnStart";  // REG_DWORD 0/1
inline constexpr const char* kRegKeyRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRegValueRun = "KavroCCTV";  // REG_SZ: the program's full path
// One REG_DWORD per DVR card, named by the card's friendly name: switch delay in ms.
inline constexpr const char* kRegKeyDvrSwitchDelay = "SOFTWARE\\KAVRO Software\\KavroCCTV\\DvrSwitchDelay";
// Followed directly by the camera URL (so the key name contains the URL's slashes).
inline constexpr const char* kRegKeyNetworkCamera = "SOFTWARE\\KAVRO Software\\KavroCCTV\\NetworkCamera\\";
inline constexpr const char* kRegValueLastBmiHeader = "LastBmiHeader";  // REG_BINARY, 40 bytes

// --- other external names ------------------------------------------------------------------------

inline constexpr const char* kAppTitle = "Kavro CCTV";  // window title and every message box caption
inline constexpr const char* kMutexName = "KAVRO CCTV Capture Unique Mutex Name";
inline constexpr const char* kDatabaseFileName = "KavroCCTV.db";
inline constexpr const char* kDatabaseBackupName = "KavroCCTV.bak";
inline constexpr const char* kNoRecordClipName = "Norecordbg.wmv";

// --- short string --------------------------------------------------------------------------------

// The string type of the filter interfaces: one length byte and up to 255 bytes, passed by
// pointer. It carries UTF-8 here; a text longer than 255 bytes is cut at a character boundary,
// so what arrives is always whole characters.
struct TShortString {
    uint8_t length = 0;
    char text[255] = {};
};
static_assert(sizeof(TShortString) == 256);
static_assert(offsetof(TShortString, text) == 1);

inline constexpr size_t kShortStringMax = 255;

// Number of bytes of `utf8` that fit into `maxBytes` without splitting a character.
size_t utf8CutLength(std::string_view utf8, size_t maxBytes);
// Fills `out` with `value` cut to 255 bytes on a character boundary; the rest of the text is zeroed.
void setShortString(TShortString& out, std::string_view value);
TShortString makeShortString(std::string_view value);
// The text of a short string (its first `length` bytes).
std::string shortStringText(const TShortString& value);

// --- bridge records ------------------------------------------------------------------------------
//
// Pointer fields are 8 bytes on this platform. The records keep the field order of the bridge
// contract with natural 64-bit alignment; the offsets below are the ones every module reads.

// One frame handed from the bridge sink to a bridge source. The pixels stay in the sink's
// buffer; pbBuffer points at them.
struct TBridgeSample {
    int64_t tStart;              // start time as the capture device stamped it (100-ns units)
    int64_t tStop;               // stop time
    int32_t cbBuffer;            // size of the slot's buffer = biSizeImage of the sink's format
    int32_t lActual;             // valid bytes of the stored frame; 0 = no new frame
    BYTE* pbBuffer;              // the slot's buffer, owned by the sink
    BITMAPINFOHEADER bmiHeader;  // the sink's connection format
    int32_t reserved;            // not written; zero
};
static_assert(offsetof(TBridgeSample, tStart) == 0);
static_assert(offsetof(TBridgeSample, tStop) == 8);
static_assert(offsetof(TBridgeSample, cbBuffer) == 16);
static_assert(offsetof(TBridgeSample, lActual) == 20);
static_assert(offsetof(TBridgeSample, pbBuffer) == 24);
static_assert(offsetof(TBridgeSample, bmiHeader) == 32);
static_assert(offsetof(TBridgeSample, bmiHeader) + offsetof(BITMAPINFOHEADER, biWidth) == 36);
static_assert(offsetof(TBridgeSample, bmiHeader) + offsetof(BITMAPINFOHEADER, biHeight) == 40);
static_assert(offsetof(TBridgeSample, reserved) == 72);
static_assert(sizeof(TBridgeSample) == 80);

inline constexpr int kMaxBridgeChannels = 8;

// The crossbar record of a multi-input capture card. The program builds it, owns it (including
// the reference on Crossbar) and frees it; the bridge sink keeps only a pointer and reads it.
struct TKavroCCTVCrossBar {
    void* reserved;                         // the owning object; never read by the sink
    IAMCrossbar* Crossbar;                  // the card's crossbar
    int32_t Count;                          // video channels found, 2..8
    int32_t OutputPin;                      // crossbar output pin of type PhysConn_Video_VideoDecoder; -1 if none
    int32_t InputPins[kMaxBridgeChannels];  // crossbar input pin of each channel, in crossbar order
    int32_t SwitchDelay;                    // ms to wait after each switch; refreshed before each run
};
static_assert(offsetof(TKavroCCTVCrossBar, reserved) == 0);
static_assert(offsetof(TKavroCCTVCrossBar, Crossbar) == 8);
static_assert(offsetof(TKavroCCTVCrossBar, Count) == 16);
static_assert(offsetof(TKavroCCTVCrossBar, OutputPin) == 20);
static_assert(offsetof(TKavroCCTVCrossBar, InputPins) == 24);
static_assert(offsetof(TKavroCCTVCrossBar, SwitchDelay) == 56);
static_assert(sizeof(TKavroCCTVCrossBar) == 64);

// --- interfaces ----------------------------------------------------------------------------------
//
// Methods follow the three IUnknown methods in the order given; colours are COLORREF
// (0x00BBGGRR); strings are short strings passed by pointer.

// Video motion detector, on the filter object.
struct IKavroCCTVVF : IUnknown {
    KAVRO_IID(IID_IKavroCCTVVF);
    // threshold -1 = detection off; textX/textY 0 = no time stamp drawn. Always S_OK.
    virtual HRESULT SetParams(int32_t threshold, int32_t textX, int32_t textY, const TShortString* fontName,
                              int32_t fontSize, uint32_t textColor, uint32_t backColor,
                              const TShortString* caption) = 0;
    // With buffer null, *size receives the bytes needed (BITMAPINFOHEADER + pixels). Otherwise
    // writes the kept picture once: E_FAIL when none is pending, E_OUTOFMEMORY when *size is short.
    virtual HRESULT GetCurrentImage(int32_t* size, void* buffer) = 0;
    virtual HRESULT GetMotionLevel(int32_t* level) = 0;  // 0..255

protected:
    ~IKavroCCTVVF() = default;
};

// Audio level detector, on the filter object. Both always S_OK.
struct IKavroCCTVAF : IUnknown {
    KAVRO_IID(IID_IKavroCCTVAF);
    virtual HRESULT GetSoundLevel(int32_t* level) = 0;    // 0..128
    virtual HRESULT SetThreshold(int32_t threshold) = 0;  // -1 = detection off

protected:
    ~IKavroCCTVAF() = default;
};

// Bridge sink, on its input pin.
struct IKavroCCTVBSiP : IUnknown {
    KAVRO_IID(IID_IKavroCCTVBSiP);
    // E_INVALIDARG (bad channel), VFW_E_NOT_RUNNING (sink stopped), VFW_E_BUFFER_UNDERFLOW (no new frame).
    virtual HRESULT GetSample(int32_t channel, TBridgeSample* sample) = 0;
    // Keeps the pointer (the record stays the caller's); E_POINTER for more than 8 channels.
    virtual HRESULT SetCrossbar(TKavroCCTVCrossBar* crossbar) = 0;

protected:
    ~IKavroCCTVBSiP() = default;
};

// The program's bridge object of one DVR card. Release never frees it: the program owns it.
struct IKavroCCTVBridge : IUnknown {
    KAVRO_IID(IID_IKavroCCTVBridge);
    virtual HRESULT GetCapturePin(IPin** pin) = 0;        // the card's capture pin; adds a reference
    virtual HRESULT GetDevice(IBaseFilter** filter) = 0;  // the card's capture filter; adds a reference
    virtual HRESULT GetSample(int32_t channel, TBridgeSample* sample) = 0;  // the sink's result unchanged
    virtual HRESULT GetDeviceName(TShortString* name) = 0;                  // the card's friendly name
    // The channel's source runs: the bridge graph runs (connected anew when it was stopped) and
    // keeps running while any channel runs. The run result.
    virtual HRESULT Run(int32_t channel) = 0;
    // Stops and disconnects the bridge graph for every channel; the next Run starts it again.
    virtual HRESULT Stop() = 0;
    // Appended to the contract's methods. The channel's source stops: the bridge graph stops
    // when no other channel runs (S_OK while it keeps running for the others).
    virtual HRESULT StopChannel(int32_t channel) = 0;
    // Sets the card's capture format (IAMStreamConfig::SetFormat). The same format as the card
    // has: S_OK, nothing stops. Another one: the bridge graph stops, the format is set and the
    // graph runs again when channels are running (they then see frames of the new size).
    virtual HRESULT SetCardFormat(AM_MEDIA_TYPE* type) = 0;

protected:
    ~IKavroCCTVBridge() = default;
};

// Bridge source, on the filter (its pin offers the same IID; there ShowSettings gives E_FAIL).
struct IKavroCCTVBSoF : IUnknown {
    KAVRO_IID(IID_IKavroCCTVBSoF);
    // Returns the result of querying the device pin for IAMStreamConfig.
    virtual HRESULT SetBridge(IKavroCCTVBridge* bridge, IPin* devicePin, int32_t channel) = 0;
    virtual HRESULT ShowSettings(OAHWND parentWnd) = 0;  // modal DVR card dialog; always S_OK

protected:
    ~IKavroCCTVBSoF() = default;
};

// Network camera source, on the filter and on its pin.
struct IKavroCCTVNSF : IUnknown {
    KAVRO_IID(IID_IKavroCCTVNSF);
    // E_FAIL with the reason in *errorText; maxBitrate is accepted and not used.
    virtual HRESULT SetSettings(const TShortString* url, const TShortString* user, const TShortString* password,
                                int32_t maxBitrate, TShortString* errorText) = 0;
    // Writes URL (without credentials), user and password; *maxBitrate is left as it is.
    virtual HRESULT GetSettings(TShortString* url, TShortString* user, TShortString* password, int32_t* maxBitrate) = 0;
    virtual HRESULT PtzMove(int32_t pan, int32_t tilt, int32_t zoom) = 0;

protected:
    ~IKavroCCTVNSF() = default;
};
