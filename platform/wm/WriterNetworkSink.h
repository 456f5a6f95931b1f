// The network sink (WMCreateWriterNetworkSink): an HTTP server on a TCP port that serves the
// writer's live stream. libavformat's streaming ASF muxer ("asf_stream") makes the stream in the
// MMS-over-HTTP framing (a "$H" chunk with the header, "$D" chunks with the data packets);
// Windows Media clients (User-Agent "NSPlayer", as ffmpeg's mmsh:// client sends) get those chunks,
// other HTTP clients the plain ASF bytes without the chunk prefixes. An MMSH request without
// "stream-switch-entry" in its Pragma is the client's first, describing request: it gets the
// header only and is not counted as a viewer.
//
// Every viewer gets the header, then the data from the next packet on (the writer is asked for a
// key frame). A viewer whose unsent data passes kMaxBacklogBytes is dropped, so a slow client
// never holds back the writer or the others. Above SetMaximumClients viewers a request is
// answered "503 Service Unavailable". Viewers coming and going are reported as
// WMT_CLIENT_CONNECT_EX / WMT_CLIENT_DISCONNECT_EX with WM_CLIENT_PROPERTIES_EX, on the server thread.
//
// The server cannot be starved by its peers: a connection that has not sent a complete request
// within Limits::idleTimeout is closed; a request line or header block past its limit is answered
// 414 / 431 and closed; at most Limits::maxPending connections wait for their request (a new one
// pushes out the oldest); accept failing for want of descriptors (EMFILE, ENFILE, ENOBUFS, ENOMEM)
// pauses accepting for Limits::acceptPause instead of spinning; and a connection handed a
// descriptor at or above filelimit::serverCeiling() is closed at once, also with a pause, so the
// station keeps descriptors for its recordings and database.
//
// Threads: the writer's streaming threads (OnDataUnit), the controlling thread (Open, Close), and
// the sink's own server thread (accept, read requests, send). lock_ guards the muxer and the
// client list; reports run without it.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WMCallbackList.h"
#include "WMInterfaces.h"

struct AVFormatContext;
struct AVIOContext;

class CWMWriterNetworkSink : public CUnknown, public IWMWriterNetworkSink, public IWMRegisterCallback {
public:
    static constexpr size_t kMaxBacklogBytes = 1 << 20;

    struct Limits {
        std::chrono::milliseconds idleTimeout{10000};  // to receive a complete request
        size_t maxRequestLine = 4096;                  // "GET <path> HTTP/1.x", bytes
        size_t maxRequestBytes = 16384;                // request line and headers
        size_t maxPending = 32;                        // connections still without a request
        std::chrono::milliseconds acceptPause{250};    // after running short of descriptors
    };

    CWMWriterNetworkSink();
    ~CWMWriterNetworkSink() override;
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT OnHeader(const WM_WRITER_HEADER* header) override;
    HRESULT IsRealTime(bool* realTime) override;
    HRESULT OnDataUnit(const WM_WRITER_PACKET* packet) override;
    HRESULT OnEndWriting() override;

    HRESULT SetMaximumClients(DWORD maxClients) override;
    HRESULT GetMaximumClients(DWORD* maxClients) override;
    HRESULT SetNetworkProtocol(DWORD protocol) override;
    HRESULT GetNetworkProtocol(DWORD* protocol) override;
    HRESULT GetHostURL(std::string* url) override;
    HRESULT Open(DWORD* port) override;
    HRESULT Disconnect() override;
    HRESULT Close() override;

    HRESULT Advise(IWMStatusCallback* callback, void* context) override;
    HRESULT Unadvise(IWMStatusCallback* callback, void* context) override;

    // Before Open only.
    void setLimits(const Limits& limits) { limits_ = limits; }
    // Connections refused or pushed out by the limits since Open (any thread).
    uint64_t refusedConnections() const { return refused_.load(); }

private:
    struct Client;
    struct Report {
        WMT_STATUS status;
        std::string address, port;
    };
    static int writeOut(void* opaque, uint8_t* data, int size);
    void takeChunks();                                                             // lock_ held
    void broadcast(const std::shared_ptr<const std::string>& chunk, bool header);  // lock_ held
    void serve();                                                                  // server thread
    void handleRequest(Client& c, std::vector<Report>& reports);                   // lock_ held
    void enqueue(Client& c, std::shared_ptr<const std::string> bytes);             // lock_ held
    void dropClient(size_t index, std::vector<Report>& reports);                   // lock_ held
    void acceptClients(std::chrono::steady_clock::time_point now, std::vector<Report>& reports);  // lock_ held
    bool readRequest(Client& c, std::vector<Report>& reports);                   // lock_ held; false: drop
    void wake();
    void report(const std::vector<Report>& reports);

    WMCallbackList callbacks_;
    std::mutex lock_;
    // Muxer (guarded by lock_).
    AVFormatContext* fmt_ = nullptr;
    std::vector<int> streamIndex_;                    // by stream number
    std::vector<std::pair<int, int>> timeBase_;       // by stream number
    std::string pending_;                             // muxer output not yet cut into chunks
    std::shared_ptr<const std::string> headerChunk_;  // the current "$H" chunk
    ComPtr<IWMWriterKeyFrameRequest> keyRequest_;
    // Server (guarded by lock_ unless noted).
    std::vector<std::unique_ptr<Client>> clients_;
    DWORD maxClients_ = 5;
    DWORD port_ = 0;
    int listenFd_ = -1;  // written only by Open/Close (controlling thread)
    int wakeFd_ = -1;    // eventfd; same
    bool stopping_ = false;
    Limits limits_;
    std::chrono::steady_clock::time_point acceptPausedUntil_{};  // server thread only
    std::atomic<uint64_t> refused_{0};
    std::thread server_;  // controlling thread only
};

HRESULT WMCreateWriterNetworkSink(IWMWriterNetworkSink** sink);
