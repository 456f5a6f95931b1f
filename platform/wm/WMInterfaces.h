// Interfaces and constants of the Windows Media writer layer (profiles, the ASF writer's services,
// writer sinks, header attributes, the metadata editor, status and buffer-pass callbacks), with the
// method order of the runtime they stand in for where the program calls them. Strings passed in
// are UTF-8 `const char*`; strings passed out are written to `std::string*`.
//
// Differences from the runtime, all on purpose:
// - String attribute values are UTF-8 bytes without a terminating zero; their length is in bytes.
// - A writer sink receives encoded stream packets (libavcodec packets) and the streams' codec
//   parameters instead of ready ASF packets: every sink muxes ASF itself (the file sink a seekable
//   file with an index, the network sink a live stream). The writer still encodes each frame once
//   and hands the same packet (shared, reference-counted data) to every sink.
// - WMT_CLOSED carries a WM_SINK_CLOSED_INFO (the closed file's name and opening time), so that a
//   handler that runs after the next file was opened still knows which file ended.
// - WMT_CLIENT_CONNECT_EX / WMT_CLIENT_DISCONNECT_EX carry WM_CLIENT_PROPERTIES_EX with UTF-8 texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Unknown.h"
#include "platform/media/FilterInterfaces.h"
#include "platform/media/MediaTypes.h"

struct AVCodecParameters;
struct AVPacket;

using WORD = uint16_t;
using QWORD = uint64_t;

#define KAVRO_WM_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    KAVRO_DS_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
// The runtime's interface family {96406Bxx-2B2B-11D3-B36B-00C04F6108FF}.
#define KAVRO_WM_FAMILY_IID(name, l) \
    KAVRO_DS_GUID(name, l, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF)

KAVRO_WM_FAMILY_IID(IID_IWMMediaProps, 0x96406BCE);
KAVRO_WM_FAMILY_IID(IID_IWMVideoMediaProps, 0x96406BCF);
KAVRO_WM_FAMILY_IID(IID_IWMMetadataEditor, 0x96406BD9);
KAVRO_WM_FAMILY_IID(IID_IWMHeaderInfo, 0x96406BDA);
KAVRO_WM_FAMILY_IID(IID_IWMProfile, 0x96406BDB);
KAVRO_WM_FAMILY_IID(IID_IWMStreamConfig, 0x96406BDC);
KAVRO_WM_FAMILY_IID(IID_IWMWriterAdvanced, 0x96406BE3);
KAVRO_WM_FAMILY_IID(IID_IWMWriterSink, 0x96406BE4);
KAVRO_WM_FAMILY_IID(IID_IWMWriterFileSink, 0x96406BE5);
KAVRO_WM_FAMILY_IID(IID_IWMWriterNetworkSink, 0x96406BE7);
KAVRO_WM_IID(IID_IWMProfileManager, 0xD16679F2, 0x6CA0, 0x472D, 0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE, 0xE1, 0x55);
KAVRO_WM_IID(IID_IWMWriterAdvanced2, 0x962DC1EC, 0xC046, 0x4DB8, 0x9C, 0xC7, 0x26, 0xCE, 0xAE, 0x50, 0x08, 0x17);
KAVRO_WM_IID(IID_IWMWriterFileSink2, 0x14282BA7, 0x4AEF, 0x4205, 0x8C, 0xE5, 0xC2, 0x29, 0x03, 0x5A, 0x05, 0xBC);
KAVRO_WM_IID(IID_IWMWriterFileSink3, 0x3FEA4FEB, 0x2945, 0x47A7, 0xA1, 0xDD, 0xC5, 0x3A, 0x8F, 0xC4, 0xC4, 0x5C);
KAVRO_WM_IID(IID_IWMHeaderInfo3, 0x15CC68E3, 0x27CC, 0x4ECD, 0xB2, 0x22, 0x3F, 0x5D, 0x02, 0xD8, 0x0B, 0xD5);
KAVRO_WM_IID(IID_IWMStatusCallback, 0x6D7CDC70, 0x9888, 0x11D3, 0x8E, 0xDC, 0x00, 0xC0, 0x4F, 0x61, 0x09, 0xCF);
KAVRO_WM_IID(IID_IWMRegisterCallback, 0xCF4B1F99, 0x4DE2, 0x4E49, 0xA3, 0x63, 0x25, 0x27, 0x40, 0xD9, 0x9B, 0xC1);
KAVRO_WM_IID(IID_IConfigAsfWriter, 0x45086030, 0xF7E4, 0x486A, 0xB5, 0x04, 0x82, 0x6B, 0xB5, 0x79, 0x2A, 0x3B);
KAVRO_WM_IID(IID_IAMWMBufferPass, 0x6DD816D7, 0xE740, 0x4123, 0x9E, 0x24, 0x24, 0x44, 0x41, 0x26, 0x44, 0xD8);
KAVRO_WM_IID(IID_IAMWMBufferPassCallback, 0xB25B8372, 0xD2D2, 0x44B2, 0x86, 0x53, 0x1B, 0x8D, 0xAE, 0x33, 0x24, 0x89);
KAVRO_WM_IID(IID_INSSBuffer, 0xE1CD3524, 0x03D7, 0x11D2, 0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF);
KAVRO_WM_IID(IID_INSSBuffer3, 0xC87CEAAF, 0x75BE, 0x4BC4, 0x84, 0xEB, 0xAC, 0x27, 0x98, 0x50, 0x76, 0x72);
KAVRO_WM_IID(IID_IServiceProvider, 0x6D5140C1, 0x7436, 0x11CE, 0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA);
// Our own: the writer's key-frame request handed to its sinks (see WM_WRITER_HEADER).
KAVRO_WM_IID(IID_IWMWriterKeyFrameRequest, 0x6B1A0C01, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x07, 0x01);

// Buffer property: the 4-byte value 0xFFFFFFFF (true) makes the writer encode this frame as a key frame.
KAVRO_WM_IID(WM_SampleExtensionGUID_OutputCleanPoint, 0xF72A3C6F, 0x6EB4, 0x4EBC, 0xB1, 0x92, 0x09, 0xAD, 0x97, 0x59,
             0xE8, 0x28);
// Subtypes the stored profiles use: WMV 8 video ("WMV2") and the WMA 2 audio format tag 0x161.
KAVRO_FOURCC_GUID(WMMEDIASUBTYPE_WMV2, makeFourCC('W', 'M', 'V', '2'));
KAVRO_FOURCC_GUID(WMMEDIASUBTYPE_WMAudioV8, 0x00000161);

// --- result codes ---------------------------------------------------------------------------------
// Codes of this runtime in the Windows Media facility (0xC00D); hresultText names them generically.
inline constexpr HRESULT NS_E_INVALID_PROFILE = hr(0xC00D1B80);      // profile text is not a valid profile
inline constexpr HRESULT NS_E_NO_SUCH_STREAM = hr(0xC00D1B81);       // no stream with that number or index
inline constexpr HRESULT NS_E_INVALID_ASF_FILE = hr(0xC00D1B82);     // not an ASF file, or its header is broken
inline constexpr HRESULT NS_E_ASF_FILE_TRUNCATED = hr(0xC00D1B83);   // the file ends inside its header
inline constexpr HRESULT NS_E_ATTRIBUTE_READ_ONLY = hr(0xC00D1B84);  // derived attribute (e.g. "Duration")
inline constexpr HRESULT NS_E_ATTRIBUTE_NOT_FOUND = hr(0xC00D1B85);
inline constexpr HRESULT NS_E_SINK_NOT_OPEN = hr(0xC00D1B86);        // the sink has no file or port open
inline constexpr HRESULT NS_E_CODEC_NOT_AVAILABLE = hr(0xC00D1B87);  // no encoder for the profile's stream
inline constexpr HRESULT NS_E_PORT_IN_USE = hr(0xC00D1B88);          // the network sink cannot listen there
inline constexpr HRESULT NS_E_EDITOR_NOT_OPEN = hr(0xC00D1B89);

// --- status callback ------------------------------------------------------------------------------

enum WMT_STATUS : uint32_t {
    WMT_ERROR = 0,
    WMT_OPENED = 1,
    WMT_BUFFERING_START = 2,
    WMT_BUFFERING_STOP = 3,
    WMT_EOF = 4,
    WMT_END_OF_SEGMENT = 5,
    WMT_END_OF_STREAMING = 6,
    WMT_LOCATING = 7,
    WMT_CONNECTING = 8,
    WMT_NO_RIGHTS = 9,
    WMT_MISSING_CODEC = 10,
    WMT_STARTED = 11,
    WMT_STOPPED = 12,
    WMT_CLOSED = 13,
    WMT_STRIDING = 14,
    WMT_TIMER = 15,
    WMT_INDEX_PROGRESS = 16,
    WMT_CLIENT_CONNECT = 32,
    WMT_CLIENT_DISCONNECT = 33,
    WMT_CLIENT_CONNECT_EX = 37,
    WMT_CLIENT_DISCONNECT_EX = 38,
};

enum WMT_ATTR_DATATYPE : uint32_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,  // 4 bytes on the wire and in values
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

// Value of WMT_CLOSED (type WMT_TYPE_BINARY): the file that was just closed. Valid during OnStatus.
struct WM_SINK_CLOSED_INFO {
    uint32_t cbSize;          // sizeof(WM_SINK_CLOSED_INFO)
    const char* pszFileName;  // UTF-8, as given to Open
    int64_t qwOpenTime;       // local wall-clock time of Open as a FILETIME (100 ns since 1601, no zone)
    int64_t qwDuration;       // content written, 100-ns units
    uint64_t qwFileSize;      // bytes
};

// Value of WMT_CLIENT_CONNECT_EX / WMT_CLIENT_DISCONNECT_EX (type WMT_TYPE_BINARY). UTF-8 texts,
// valid during OnStatus.
struct WM_CLIENT_PROPERTIES_EX {
    uint32_t cbSize;            // sizeof(WM_CLIENT_PROPERTIES_EX)
    const char* pwszIPAddress;  // "127.0.0.1"
    const char* pwszPort;       // the client's port, decimal
    const char* pwszDNSName;    // empty: names are not looked up
};

// Reports of sinks and the editor. Called on the thread where the event happens (for WMT_CLOSED
// the thread that closes the sink, from within Close or the writer's stop; for client reports the
// network sink's own thread). The return value is ignored; nothing may be thrown.
struct IWMStatusCallback : IUnknown {
    KAVRO_IID(IID_IWMStatusCallback);
    virtual HRESULT OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE* value, void* context) = 0;

protected:
    ~IWMStatusCallback() = default;
};

struct IWMRegisterCallback : IUnknown {
    KAVRO_IID(IID_IWMRegisterCallback);
    virtual HRESULT Advise(IWMStatusCallback* callback, void* context) = 0;
    virtual HRESULT Unadvise(IWMStatusCallback* callback, void* context) = 0;  // E_INVALIDARG if not advised

protected:
    ~IWMRegisterCallback() = default;
};

// --- profiles -------------------------------------------------------------------------------------

struct IWMMediaProps : IUnknown {
    KAVRO_IID(IID_IWMMediaProps);
    virtual HRESULT GetType(GUID* type) = 0;
    // Fills a free record (the caller frees it with freeMediaType).
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;

protected:
    ~IWMMediaProps() = default;
};

struct IWMVideoMediaProps : IWMMediaProps {
    KAVRO_IID(IID_IWMVideoMediaProps);
    virtual HRESULT GetMaxKeyFrameSpacing(int64_t* spacing) = 0;  // 100-ns units
    virtual HRESULT SetMaxKeyFrameSpacing(int64_t spacing) = 0;
    virtual HRESULT GetQuality(DWORD* quality) = 0;  // 0..100
    virtual HRESULT SetQuality(DWORD quality) = 0;

protected:
    ~IWMVideoMediaProps() = default;
};

// One stream of a profile. GetStream hands out a copy: changes reach the profile through
// IWMProfile::ReconfigStream. The same object answers IWMMediaProps and (video) IWMVideoMediaProps.
struct IWMStreamConfig : IUnknown {
    KAVRO_IID(IID_IWMStreamConfig);
    virtual HRESULT GetStreamType(GUID* type) = 0;  // MEDIATYPE_Audio / MEDIATYPE_Video
    virtual HRESULT GetStreamNumber(WORD* number) = 0;
    virtual HRESULT SetStreamNumber(WORD number) = 0;
    virtual HRESULT GetStreamName(std::string* name) = 0;
    virtual HRESULT SetStreamName(const char* name) = 0;
    virtual HRESULT GetConnectionName(std::string* name) = 0;
    virtual HRESULT SetConnectionName(const char* name) = 0;
    virtual HRESULT GetBitrate(DWORD* bitsPerSecond) = 0;
    virtual HRESULT SetBitrate(DWORD bitsPerSecond) = 0;
    virtual HRESULT GetBufferWindow(DWORD* ms) = 0;
    virtual HRESULT SetBufferWindow(DWORD ms) = 0;

protected:
    ~IWMStreamConfig() = default;
};

struct IWMProfile : IUnknown {
    KAVRO_IID(IID_IWMProfile);
    virtual HRESULT GetVersion(DWORD* version) = 0;
    virtual HRESULT GetName(std::string* name) = 0;
    virtual HRESULT SetName(const char* name) = 0;
    virtual HRESULT GetDescription(std::string* description) = 0;
    virtual HRESULT SetDescription(const char* description) = 0;
    virtual HRESULT GetStreamCount(DWORD* count) = 0;
    virtual HRESULT GetStream(DWORD index, IWMStreamConfig** config) = 0;  // NS_E_NO_SUCH_STREAM
    virtual HRESULT GetStreamByNumber(WORD number, IWMStreamConfig** config) = 0;
    virtual HRESULT RemoveStream(IWMStreamConfig* config) = 0;  // by the config's stream number
    virtual HRESULT RemoveStreamByNumber(WORD number) = 0;
    // Replaces the stream that has the config's stream number with the config's values.
    virtual HRESULT ReconfigStream(IWMStreamConfig* config) = 0;

protected:
    ~IWMProfile() = default;
};

struct IWMProfileManager : IUnknown {
    KAVRO_IID(IID_IWMProfileManager);
    // The content of a profile file. NS_E_INVALID_PROFILE for broken XML, a root that is not
    // <profile>, a stream without number or type, a video stream without its header or an audio
    // stream without its format.
    virtual HRESULT LoadProfileByData(const char* xml, IWMProfile** profile) = 0;
    virtual HRESULT SaveProfile(IWMProfile* profile, std::string* xml) = 0;

protected:
    ~IWMProfileManager() = default;
};

// --- writer and sinks -----------------------------------------------------------------------------

// Handed by the writer to its sinks: asks that the next video frame be encoded as a key frame
// (a file sink that opens while the writer runs asks for one so that its file starts cleanly).
struct IWMWriterKeyFrameRequest : IUnknown {
    KAVRO_IID(IID_IWMWriterKeyFrameRequest);
    virtual HRESULT RequestKeyFrame() = 0;

protected:
    ~IWMWriterKeyFrameRequest() = default;
};

// One stream as the writer delivers it.
struct WM_WRITER_STREAM {
    WORD wStreamNum;                    // the profile's stream number
    GUID majortype;                     // MEDIATYPE_Audio / MEDIATYPE_Video
    const AVCodecParameters* codecpar;  // the encoder's parameters (with extradata)
    int timeBaseNum, timeBaseDen;       // time base of the packets' pts/dts
    DWORD bitrate;                      // bits per second
    DWORD bufferWindowMs;
};

// One header attribute as the writer delivers it (values as in IWMHeaderInfo3).
struct WM_WRITER_ATTRIBUTE {
    const char* name;
    WMT_ATTR_DATATYPE type;
    const BYTE* value;
    DWORD length;
};

// What the writer will deliver, valid during OnHeader (the sink copies what it keeps).
struct WM_WRITER_HEADER {
    DWORD cStreams;
    const WM_WRITER_STREAM* streams;
    DWORD cAttributes;
    const WM_WRITER_ATTRIBUTE* attributes;
    IWMWriterKeyFrameRequest* keyFrameRequest;  // the sink may keep a reference
};

// One encoded packet. `packet` belongs to the writer; a sink that keeps it takes its own
// reference (av_packet_ref), which shares the data.
struct WM_WRITER_PACKET {
    WORD wStreamNum;
    const AVPacket* packet;  // pts/dts in the stream's time base, starting near 0 at the writer's start
    REFERENCE_TIME tStart;   // the same time in 100-ns units
    REFERENCE_TIME tDuration;
    bool bKeyFrame;
};

// Threads: OnHeader, OnDataUnit and OnEndWriting come from the writer's streaming threads (audio
// and video may call OnDataUnit concurrently) and from the thread that adds the sink or stops the
// writer; a sink serialises them itself.
struct IWMWriterSink : IUnknown {
    KAVRO_IID(IID_IWMWriterSink);
    // Writing begins (or the sink was added while the writer runs).
    virtual HRESULT OnHeader(const WM_WRITER_HEADER* header) = 0;
    virtual HRESULT IsRealTime(bool* realTime) = 0;
    virtual HRESULT OnDataUnit(const WM_WRITER_PACKET* packet) = 0;
    // Writing ends (the writer stops or all its inputs ended).
    virtual HRESULT OnEndWriting() = 0;

protected:
    ~IWMWriterSink() = default;
};

struct IWMWriterFileSink : IWMWriterSink {
    KAVRO_IID(IID_IWMWriterFileSink);
    // Creates the file (replacing one of the same name). Errors: HRESULT_PATH_NOT_FOUND (no such
    // folder), E_ACCESSDENIED (not writable), E_INVALIDARG. A sink already open closes first.
    virtual HRESULT Open(const char* fileName) = 0;

protected:
    ~IWMWriterFileSink() = default;
};

struct IWMWriterFileSink2 : IWMWriterFileSink {
    KAVRO_IID(IID_IWMWriterFileSink2);
    virtual HRESULT Start(QWORD startTime) = 0;  // E_NOTIMPL: files always take the whole stream
    virtual HRESULT Stop(QWORD stopTime) = 0;    // E_NOTIMPL
    virtual HRESULT IsStopped(bool* stopped) = 0;
    virtual HRESULT GetFileDuration(QWORD* duration) = 0;  // 100-ns units; NS_E_SINK_NOT_OPEN
    virtual HRESULT GetFileSize(QWORD* size) = 0;          // bytes written so far; NS_E_SINK_NOT_OPEN
    // Finishes the file (index, final header) and reports WMT_CLOSED before returning.
    // S_FALSE when nothing was open.
    virtual HRESULT Close() = 0;
    virtual HRESULT IsClosed(bool* closed) = 0;

protected:
    ~IWMWriterFileSink2() = default;
};

struct IWMWriterFileSink3 : IWMWriterFileSink2 {
    KAVRO_IID(IID_IWMWriterFileSink3);
    virtual HRESULT SetAutoIndexing(bool doAutoIndexing) = 0;  // default on: the file gets an index
    virtual HRESULT GetAutoIndexing(bool* doAutoIndexing) = 0;
    virtual HRESULT CompleteOperations() = 0;  // flushes what is buffered to the file

protected:
    ~IWMWriterFileSink3() = default;
};

// The live stream: an HTTP server on a TCP port. Windows Media clients get MMS-over-HTTP framing,
// others a plain HTTP ASF stream. Every client gets the header, then the live packets from the
// next key frame; a client that does not keep up is dropped.
struct IWMWriterNetworkSink : IWMWriterSink {
    KAVRO_IID(IID_IWMWriterNetworkSink);
    virtual HRESULT SetMaximumClients(DWORD maxClients) = 0;
    virtual HRESULT GetMaximumClients(DWORD* maxClients) = 0;
    virtual HRESULT SetNetworkProtocol(DWORD protocol) = 0;  // only 0 (HTTP)
    virtual HRESULT GetNetworkProtocol(DWORD* protocol) = 0;
    virtual HRESULT GetHostURL(std::string* url) = 0;  // "http://host:port/"
    // Listens on *port (0: any free port; the port taken is written back). NS_E_PORT_IN_USE.
    virtual HRESULT Open(DWORD* port) = 0;
    virtual HRESULT Disconnect() = 0;  // drops every client, keeps listening
    virtual HRESULT Close() = 0;       // drops every client and stops listening

protected:
    ~IWMWriterNetworkSink() = default;
};

struct IWMWriterAdvanced : IUnknown {
    KAVRO_IID(IID_IWMWriterAdvanced);
    virtual HRESULT GetSinkCount(DWORD* count) = 0;
    virtual HRESULT GetSink(DWORD index, IWMWriterSink** sink) = 0;
    virtual HRESULT AddSink(IWMWriterSink* sink) = 0;     // while running: the sink gets the header now
    virtual HRESULT RemoveSink(IWMWriterSink* sink) = 0;  // the sink gets no more data (nor OnEndWriting)
    virtual HRESULT IsRealTime(bool* realTime) = 0;
    virtual HRESULT GetWriterTime(QWORD* time) = 0;  // time of the last sample written, 100 ns
    virtual HRESULT SetLiveSource(bool isLiveSource) = 0;
    virtual HRESULT IsLiveSource(bool* isLiveSource) = 0;
    virtual HRESULT SetSyncTolerance(DWORD windowMs) = 0;
    virtual HRESULT GetSyncTolerance(DWORD* windowMs) = 0;

protected:
    ~IWMWriterAdvanced() = default;
};

struct IWMWriterAdvanced2 : IWMWriterAdvanced {
    KAVRO_IID(IID_IWMWriterAdvanced2);
    // Per-input settings by name; none are known (NS_E_ATTRIBUTE_NOT_FOUND).
    virtual HRESULT GetInputSetting(DWORD inputNum, const char* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                    WORD* length) = 0;
    virtual HRESULT SetInputSetting(DWORD inputNum, const char* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                                    WORD length) = 0;

protected:
    ~IWMWriterAdvanced2() = default;
};

// --- header attributes ----------------------------------------------------------------------------

// Attributes of stream 0 (the file as a whole; other stream numbers have none here). Value
// buffers follow the usual protocol: with `value` null, *length receives the size needed;
// a too small buffer gives E_INVALIDARG with *length set. Sizes: DWORD and BOOL 4, QWORD 8,
// WORD 2, GUID 16, strings and binary their byte count.
struct IWMHeaderInfo : IUnknown {
    KAVRO_IID(IID_IWMHeaderInfo);
    virtual HRESULT GetAttributeCount(WORD streamNum, WORD* count) = 0;
    virtual HRESULT GetAttributeByIndex(WORD index, WORD* streamNum, std::string* name, WMT_ATTR_DATATYPE* type,
                                        BYTE* value, WORD* length) = 0;
    // The first attribute of that name (compared ignoring case); NS_E_ATTRIBUTE_NOT_FOUND.
    virtual HRESULT GetAttributeByName(WORD* streamNum, const char* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                       WORD* length) = 0;
    // Replaces every attribute of that name with one value (adds it when absent).
    virtual HRESULT SetAttribute(WORD streamNum, const char* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                                 WORD length) = 0;

protected:
    ~IWMHeaderInfo() = default;
};

struct IWMHeaderInfo3 : IWMHeaderInfo {
    KAVRO_IID(IID_IWMHeaderInfo3);
    virtual HRESULT GetAttributeCountEx(WORD streamNum, WORD* count) = 0;
    virtual HRESULT GetAttributeByIndexEx(WORD streamNum, WORD index, std::string* name, WMT_ATTR_DATATYPE* type,
                                          WORD* langIndex, BYTE* value, DWORD* length) = 0;
    virtual HRESULT ModifyAttribute(WORD streamNum, WORD index, WMT_ATTR_DATATYPE type, WORD langIndex,
                                    const BYTE* value, DWORD length) = 0;
    virtual HRESULT AddAttribute(WORD streamNum, const char* name, WORD* index, WMT_ATTR_DATATYPE type, WORD langIndex,
                                 const BYTE* value, DWORD length) = 0;
    virtual HRESULT DeleteAttribute(WORD streamNum, WORD index) = 0;

protected:
    ~IWMHeaderInfo3() = default;
};

// Opens a recording for its header only (reading costs the same for any file size). Flush writes
// a new file beside it and renames it over the original, so a failed flush leaves the recording
// as it was. The same object answers IWMHeaderInfo and IWMHeaderInfo3.
struct IWMMetadataEditor : IUnknown {
    KAVRO_IID(IID_IWMMetadataEditor);
    // HRESULT_FILE_NOT_FOUND, E_ACCESSDENIED, NS_E_INVALID_ASF_FILE, NS_E_ASF_FILE_TRUNCATED.
    virtual HRESULT Open(const char* fileName) = 0;
    virtual HRESULT Close() = 0;  // discards changes not flushed
    virtual HRESULT Flush() = 0;  // writes changes and closes

protected:
    ~IWMMetadataEditor() = default;
};

// --- the ASF writer filter's own interfaces ------------------------------------------------------

struct IConfigAsfWriter : IUnknown {
    KAVRO_IID(IID_IConfigAsfWriter);
    // Only while stopped (VFW_E_WRONG_STATE). Input pins are made anew, one per stream.
    virtual HRESULT ConfigureFilterUsingProfile(IWMProfile* profile) = 0;
    virtual HRESULT GetCurrentProfile(IWMProfile** profile) = 0;  // a copy
    virtual HRESULT SetIndexMode(bool indexFile) = 0;
    virtual HRESULT GetIndexMode(bool* indexFile) = 0;

protected:
    ~IConfigAsfWriter() = default;
};

struct IServiceProvider : IUnknown {
    KAVRO_IID(IID_IServiceProvider);
    virtual HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) = 0;

protected:
    ~IServiceProvider() = default;
};

struct INSSBuffer : IUnknown {
    KAVRO_IID(IID_INSSBuffer);
    virtual HRESULT GetLength(DWORD* length) = 0;
    virtual HRESULT SetLength(DWORD length) = 0;
    virtual HRESULT GetMaxLength(DWORD* length) = 0;
    virtual HRESULT GetBuffer(BYTE** buffer) = 0;
    virtual HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;

protected:
    ~INSSBuffer() = default;
};

struct INSSBuffer3 : INSSBuffer {
    KAVRO_IID(IID_INSSBuffer3);
    virtual HRESULT SetProperty(REFGUID id, const void* value, DWORD size) = 0;
    // With value null, *size receives the size; NS_E_ATTRIBUTE_NOT_FOUND when the property is unset.
    virtual HRESULT GetProperty(REFGUID id, void* value, DWORD* size) = 0;

protected:
    ~INSSBuffer3() = default;
};

// Called by the writer's input pin on its streaming thread for every buffer, before encoding.
// The return value is ignored.
struct IAMWMBufferPassCallback : IUnknown {
    KAVRO_IID(IID_IAMWMBufferPassCallback);
    virtual HRESULT Notify(INSSBuffer3* buffer, IPin* pin, REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;

protected:
    ~IAMWMBufferPassCallback() = default;
};

// Answered by the writer's input pins.
struct IAMWMBufferPass : IUnknown {
    KAVRO_IID(IID_IAMWMBufferPass);
    virtual HRESULT SetNotify(IAMWMBufferPassCallback* callback) = 0;  // null removes it

protected:
    ~IAMWMBufferPass() = default;
};
