// The file sink (WMCreateWriterFileSink): writes what the writer delivers into one seekable ASF
// file through libavformat's ASF muxer, with an index. The file starts at the first video key
// frame it receives (audio before it is dropped) and its times start at 0. Every packet is
// flushed to the file as it is written, so a file cut short by a crash stays readable up to there.
//
// Every file's header carries a reserve attribute (kAsfHeaderReserveName) so that the stamp
// written after closing fits into the header in place.
//
// A failed write (disk full, I/O error, the folder gone) ends the writing of that file: it is
// reported once as WMT_ERROR with the error code and the file name (a string), later data is
// dropped, and what was written stays readable; the owner closes the sink and opens another.
//
// Close finishes the file (index, final header) and then reports WMT_CLOSED with a
// WM_SINK_CLOSED_INFO on the calling thread, before it returns. A file that no frame reached (the
// writer never ran or its source stalled while it was open, or writing failed at once) is removed
// at Close instead of being left without content.
//
// While a file is written the sink holds a shared lock on it (see AsfRepair.h), so that the repair of
// files left unfinished by a crash never touches it.
//
// Threads: the writer's streaming threads call OnDataUnit, the controlling thread Open/Close;
// lock_ guards everything below it; callbacks run without it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "WMCallbackList.h"
#include "WMInterfaces.h"

struct AVFormatContext;

class CWMWriterFileSink : public CUnknown, public IWMWriterFileSink3, public IWMRegisterCallback {
public:
    CWMWriterFileSink();
    ~CWMWriterFileSink() override;
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IWMWriterSink
    HRESULT OnHeader(const WM_WRITER_HEADER* header) override;
    HRESULT IsRealTime(bool* realTime) override;
    HRESULT OnDataUnit(const WM_WRITER_PACKET* packet) override;
    HRESULT OnEndWriting() override;
    // IWMWriterFileSink / 2 / 3
    HRESULT Open(const char* fileName) override;
    HRESULT Start(QWORD startTime) override;
    HRESULT Stop(QWORD stopTime) override;
    HRESULT IsStopped(bool* stopped) override;
    HRESULT GetFileDuration(QWORD* duration) override;
    HRESULT GetFileSize(QWORD* size) override;
    HRESULT Close() override;
    HRESULT IsClosed(bool* closed) override;
    HRESULT SetAutoIndexing(bool doAutoIndexing) override;
    HRESULT GetAutoIndexing(bool* doAutoIndexing) override;
    HRESULT CompleteOperations() override;
    // IWMRegisterCallback
    HRESULT Advise(IWMStatusCallback* callback, void* context) override;
    HRESULT Unadvise(IWMStatusCallback* callback, void* context) override;

    // Seam for tests: asked before a file is created (packets = kOpening) and before each packet
    // is written (packets = the packets this file took so far); an error code makes that step
    // fail as the file system would (e.g. 0x80070070, disk full). Empty: no check.
    static constexpr uint64_t kOpening = ~uint64_t(0);
    static void setWriteCheckForTest(std::function<HRESULT(uint64_t packets)> check);

private:
    struct Stream;
    HRESULT startMuxer();                             // lock_ held
    HRESULT writeUnit(const WM_WRITER_PACKET* unit);  // lock_ held
    // Finishes the open file; fills what WMT_CLOSED reports. lock_ held.
    bool finish(std::string* name, int64_t* openTime, int64_t* duration, uint64_t* size);
    void freeHeader();  // lock_ held

    std::mutex lock_;
    WMCallbackList callbacks_;
    // What the writer delivers (guarded by lock_).
    std::vector<Stream> streams_;
    std::vector<std::pair<std::string, std::string>> attributes_;  // string attributes for the muxer
    ComPtr<IWMWriterKeyFrameRequest> keyRequest_;
    // The open file (guarded by lock_).
    std::string path_;
    bool open_ = false;
    bool indexing_ = true;
    AVFormatContext* fmt_ = nullptr;  // set once the muxer wrote its header
    int lockFd_ = -1;                 // keeps crash repair away while the file is written
    int64_t openTime_ = 0;            // FILETIME, local
    bool waitingForKey_ = true;
    REFERENCE_TIME offset_ = 0;  // writer time of the file's first packet
    REFERENCE_TIME end_ = 0;     // writer time just after the last packet
    uint64_t bytes_ = 0;
    HRESULT failed_ = S_OK;  // the first failed write of this file
    bool written_ = false;   // at least one packet reached this file
    uint64_t packets_ = 0;   // packets this file took
};

HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink);

// Local wall-clock time now as a FILETIME value (100 ns since 1601-01-01, local time, no zone).
int64_t localFileTimeNow();
