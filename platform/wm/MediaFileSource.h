// The file source that RenderFile and AddSourceFilter use for recordings (".wmv", ".wma", ".asf")
// and snapshots (".bmp", ".jpg", ".jpeg"): libavformat reads the file and libavcodec decodes it
// inside the source, whose output pins deliver what renderers take: "Video" uncompressed RGB32
// (bottom-up) and "Audio" 16-bit PCM. A picture file gives one frame, then the end of stream.
//
// IMediaSeeking (media time only): absolute current and stop positions. A seek restarts the pins
// from the key frame before the position and drops what lies before it, so the first sample
// delivered is the one at the position, with stream time 0; at the stop position (or the end of
// the file) each pin ends its stream, and the renderers then report EC_COMPLETE. Only rate 1.
// Until the filter runs each pin delivers the sample at the position and then waits.
//
// Locks: the filter lock (state, seeking), then demuxLock_ (the demuxer and the packet queues,
// shared by the pins' streaming threads). Each pin decodes on its own thread.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "WMInterfaces.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/Source.h"
#include "platform/media/VideoInterfaces.h"

struct AVFormatContext;
struct AVPacket;

KAVRO_DS_GUID(CLSID_KavroMediaFileSource, 0x6B1A0C01, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x07, 0x10);

class CMediaFileStream;

class CMediaFileSource : public CSource, public IFileSourceFilter, public IMediaSeeking {
public:
    explicit CMediaFileSource(IUnknown* outer);
    ~CMediaFileSource() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter. Errors: HRESULT_FILE_NOT_FOUND, NS_E_INVALID_ASF_FILE / NS_E_ASF_FILE_TRUNCATED
    // (a recording whose header is broken), VFW_E_UNKNOWN_FILE_TYPE (nothing FFmpeg can read),
    // VFW_E_INVALID_FILE_FORMAT (no audio or video stream it can decode), E_UNEXPECTED (already loaded).
    HRESULT Load(const char* fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(std::string* fileName, AM_MEDIA_TYPE* type) override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT CheckCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetStopPosition(int64_t* stop) override;
    HRESULT GetCurrentPosition(int64_t* current) override;  // E_NOTIMPL: the graph knows it
    HRESULT ConvertTimeFormat(int64_t* target, const GUID* targetFormat, int64_t source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(int64_t* current, DWORD currentFlags, int64_t* stop, DWORD stopFlags) override;
    HRESULT GetPositions(int64_t* current, int64_t* stop) override;
    HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override;
    HRESULT SetRate(double rate) override;  // 1.0 only
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(int64_t* preroll) override;

    // --- for the pins (streaming threads) -------------------------------------------------------
    // The next packet of stream `index` (the caller frees it), or null at the end of the file.
    AVPacket* nextPacket(int index);
    REFERENCE_TIME seekPosition() const { return position_.load(); }
    REFERENCE_TIME stopPosition() const { return stop_.load(); }
    REFERENCE_TIME fileStart() const { return fileStart_; }
    AVFormatContext* format() const { return fmt_; }

private:
    void clearQueues();  // demuxLock_ held

    std::string fileName_;            // filter lock; set once by Load
    AVFormatContext* fmt_ = nullptr;  // set by Load; reads under demuxLock_
    REFERENCE_TIME duration_ = 0;
    REFERENCE_TIME fileStart_ = 0;  // the file's first time, 100 ns
    std::atomic<REFERENCE_TIME> position_{0};
    std::atomic<REFERENCE_TIME> stop_{0};  // 0 = the end of the file
    std::mutex demuxLock_;
    std::vector<std::deque<AVPacket*>> queues_;  // guarded by demuxLock_, by stream index
    std::vector<CMediaFileStream*> streams_;     // owned by CSource's pin list
};

// Makes a source for `file` (one reference), for the graph's file-source hook.
HRESULT createMediaFileSource(const std::string& file, IBaseFilter** source);
