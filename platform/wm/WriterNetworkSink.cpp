/*
 * Turns muxed ASF into reference-counted chunks and feeds them to HTTP clients from one poll loop.
 * Writer calls push packets through libavformat, whose output callback appends to pending_;
 * takeChunks cuts that into chunks and broadcast queues them per client. The server thread accepts
 * connections, collects request text, answers it and sends from the queues, dropping a client by
 * index when it fails, is done or falls behind. Muxer, client list and queues share lock_, which
 * is released while polling and while status reports run. Open starts the thread and Close joins
 * it; OnHeader must succeed before OnDataUnit has any effect.
 */
#include "WriterNetworkSink.h"

#include "StreamByteCounter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/FileLimit.h"

namespace {

// The type is read as a little-endian 16-bit value, so the bytes 0x24 0x48 ("$H") on the wire give
// 0x4824.
constexpr uint16_t kChunkHeader = 0x4824;  // "$H"
constexpr uint16_t kChunkData = 0x4424;    // "$D"
// 2 + 2 + 4 + 2 + 2 bytes. Plain HTTP clients get the chunk from this offset on.
constexpr size_t kChunkPrefix = 12;        // type, length, sequence, flags, length again
constexpr int kAcceptsPerRound = 16;  // the listen backlog

// The File Properties object of an ASF header ({8CABDCA1-A947-11CF-8EE4-00C00C205365}).
constexpr uint8_t kFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

// A live stream has no length: the muxer writes the header before any data, with a play duration
// of the preroll alone and the "seekable" flag, which players take for a finished file of that
// length (VLC ends the stream a few seconds after joining). Made a broadcast without durations.
std::string liveHeaderChunk(std::string chunk) {
    // The search starts behind the chunk prefix. A chunk without the whole 104-byte object is
    // returned unchanged, so the writes below stay inside the string.
    const size_t at = chunk.find(reinterpret_cast<const char*>(kFilePropertiesGuid), kChunkPrefix, 16);
    // object: GUID 16, size 8, file id 16, file size 8, creation 8, packets 8, play 8, send 8,
    // preroll 8, flags 4
    if (at == std::string::npos || chunk.size() < at + 104) return chunk;
    // Writes little-endian whatever the host's byte order: put(88, 1, 4) stores 01 00 00 00.
    auto put = [&](size_t offset, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) chunk[at + offset + size_t(i)] = char((value >> (8 * i)) & 0xFF);
    };
    // Offsets count from the object's GUID: 16 + 8 + 16 + 8 + 8 + 8 = 64 for the play duration,
    // and 8 more for the send duration. The flags follow the preroll at 88. Sizes do not change,
    // so the lengths in the chunk prefix stay right.
    put(64, 0, 8);  // play duration
    put(72, 0, 8);  // send duration
    put(88, 1, 4);  // flags: broadcast, not seekable
    return chunk;
}

bool containsNoCase(const std::string& text, const char* word) {
    const size_t n = std::strlen(word);
    // Writing the bound as i + n <= size avoids the unsigned underflow that size - n would have
    // with a text shorter than the word.
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, word, n) == 0) return true;
    return false;
}

}  // namespace

// State of one connection. It starts unanswered, collecting request text; once answered it is
// either a viewer, fed until it leaves or falls behind, or has closeWhenFlushed set and goes when
// its queue is empty. An MMSH describing request that comes before any header waits in between,
// with neither flag set.
struct CWMWriterNetworkSink::Client {
    int fd = -1;
    std::string address, port;
    std::string request;
    std::chrono::steady_clock::time_point since;  // accepted
    // Kept in the client rather than derived from its index, because drops between poll and the
    // event loop shift the indices.
    size_t pollSlot = 0;                          // its entry in this round's poll set; 0: none
    bool answered = false;  // the request was read and answered
    bool mmsh = false;      // chunks with their framing
    bool viewer = false;    // counted and reported
    bool gotHeader = false;
    bool closeWhenFlushed = false;
    // Strings are shared between clients and never changed after queuing, so one chunk is held in
    // memory once however many viewers wait for it.
    std::deque<std::shared_ptr<const std::string>> queue;
    // Bytes of the front string already sent; the next send continues from there.
    size_t sentOfFront = 0;
    size_t backlog = 0;  // unsent bytes
};

CWMWriterNetworkSink::CWMWriterNetworkSink() : CUnknown(nullptr) {}

// Close comes first and without lock_, since the server thread needs that lock to finish. The
// muxer is then released without a trailer if OnEndWriting was not called.
CWMWriterNetworkSink::~CWMWriterNetworkSink() {
    Close();
    std::lock_guard g(lock_);
    if (fmt_) {
        // The I/O buffer is freed through the context, not through a saved pointer, because
        // libavformat may have replaced it. avio_context_free does not free it.
        av_freep(&fmt_->pb->buffer);
        avio_context_free(&fmt_->pb);
        avformat_free_context(fmt_);
        fmt_ = nullptr;
    }
}

HRESULT CWMWriterNetworkSink::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // The casts matter: with multiple inheritance each interface has its own subobject, whose
    // address can differ from this.
    if (riid == IID_IWMWriterSink) return getInterface(static_cast<IWMWriterSink*>(this), ppv);
    if (riid == IID_IWMWriterNetworkSink) return getInterface(static_cast<IWMWriterNetworkSink*>(this), ppv);
    if (riid == IID_IWMRegisterCallback) return getInterface(static_cast<IWMRegisterCallback*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

// --- the muxer --------------------------------------------------------------------------------------

int CWMWriterNetworkSink::writeOut(void* opaque, uint8_t* data, int size) {
    // Called from within muxer calls, which run under lock_.
    static_cast<CWMWriterNetworkSink*>(opaque)->pending_.append(reinterpret_cast<const char*>(data), size_t(size));
    return size;
}

// Cuts complete chunks off the front of pending_ and leaves a partial one for the next call. The
// length field does not count the 4 bytes of type and length: length bytes 08 01 mean 264, so the
// chunk takes 268 bytes.
void CWMWriterNetworkSink::takeChunks() {
    size_t at = 0;
    while (pending_.size() - at >= 4) {
        const auto* p = reinterpret_cast<const uint8_t*>(pending_.data() + at);
        const uint16_t type = uint16_t(p[0] | p[1] << 8);
        const size_t total = 4 + size_t(p[2] | p[3] << 8);
        if (pending_.size() - at < total) break;
        auto chunk = std::make_shared<const std::string>(
            type == kChunkHeader ? liveHeaderChunk(pending_.substr(at, total)) : pending_.substr(at, total));
        at += total;
        // The header is kept for clients that arrive later; data goes just to those connected now.
        // Chunks of other types are consumed without being forwarded.
        if (type == kChunkHeader) {
            headerChunk_ = chunk;
            broadcast(chunk, true);
        } else if (type == kChunkData) {
            broadcast(chunk, false);
        }
    }
    // Erased once after the loop, so the remaining bytes are moved a single time rather than per
    // chunk.
    pending_.erase(0, at);
}

// Starts a new stream, replacing a muxer still open from an earlier one. Connected clients stay
// and get the new header through takeChunks. On failure fmt_ stays null, and OnDataUnit then
// answers S_FALSE.
HRESULT CWMWriterNetworkSink::OnHeader(const WM_WRITER_HEADER* header) {
    if (!header) return E_POINTER;
    std::lock_guard g(lock_);
    if (fmt_) {
        av_freep(&fmt_->pb->buffer);
        avio_context_free(&fmt_->pb);
        avformat_free_context(fmt_);
        fmt_ = nullptr;
    }
    pending_.clear();
    headerChunk_.reset();
    // Both tables are indexed by the writer's stream number, with -1 for a number not in use.
    // Streams numbered 1 and 2, for example, map to muxer indices 0 and 1.
    streamIndex_.assign(64, -1);
    timeBase_.assign(64, {1, 1});
    keyRequest_ = header->keyFrameRequest;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "asf_stream", nullptr) < 0 || !fmt) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < header->cStreams; ++i) {
        const WM_WRITER_STREAM& s = header->streams[i];
        AVStream* st = avformat_new_stream(fmt, nullptr);
        if (!st || s.wStreamNum >= 64 || avcodec_parameters_copy(st->codecpar, s.codecpar) < 0) {
            avformat_free_context(fmt);
            return E_OUTOFMEMORY;
        }
        // A tag copied from another container may not suit ASF; zero lets the muxer choose its
        // own.
        st->codecpar->codec_tag = 0;
        // This is a request to the muxer, which may settle on another time base in
        // avformat_write_header. The writer's own is therefore kept in timeBase_ for rescaling.
        st->time_base = AVRational{s.timeBaseNum, s.timeBaseDen};
        streamIndex_[s.wStreamNum] = st->index;
        timeBase_[s.wStreamNum] = {s.timeBaseNum, s.timeBaseDen};
    }
    for (DWORD i = 0; i < header->cAttributes; ++i) {
        const WM_WRITER_ATTRIBUTE& a = header->attributes[i];
        if (a.type == WMT_TYPE_STRING)
            av_dict_set(&fmt->metadata, a.name, std::string(reinterpret_cast<const char*>(a.value), a.length).c_str(),
                        0);
    }
    const int bufferSize = 1 << 16;  // the muxer patches the header's length within this buffer
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    fmt->pb = buffer ? avio_alloc_context(buffer, bufferSize, 1, this, nullptr, &writeOut, nullptr) : nullptr;
    if (!fmt->pb) {
        // Reached with a null buffer too, which av_free accepts. From here on each failure path
        // has to release the buffer, the I/O context and the format context itself, as fmt_ does
        // not own them yet.
        av_free(buffer);
        avformat_free_context(fmt);
        return E_OUTOFMEMORY;
    }
    if (avformat_write_header(fmt, nullptr) < 0) {
        av_freep(&fmt->pb->buffer);
        avio_context_free(&fmt->pb);
        avformat_free_context(fmt);
        return E_FAIL;
    }
    // Pushes the header out of the I/O buffer through writeOut, so that takeChunks finds it in
    // pending_.
    avio_flush(fmt->pb);
    fmt_ = fmt;
    takeChunks();
    return S_OK;
}

HRESULT CWMWriterNetworkSink::IsRealTime(bool* realTime) {
    if (!realTime) return E_POINTER;
    *realTime = true;
    return S_OK;
}

// Muxes one packet and queues what comes out of it. Returns S_FALSE for a unit outside a stream or
// with an unknown stream number. Interleaving may hold a packet back, so a call can yield no
// chunk, or chunks with earlier packets.
HRESULT CWMWriterNetworkSink::OnDataUnit(const WM_WRITER_PACKET* unit) {
    if (!unit || !unit->packet) return E_POINTER;
    std::lock_guard g(lock_);
    if (!fmt_ || unit->wStreamNum >= 64 || streamIndex_[unit->wStreamNum] < 0) return S_FALSE;
    // The clone has its own timestamps and stream index, so the changes below leave the writer's
    // packet as it was.
    AVPacket* p = av_packet_clone(unit->packet);
    if (!p) return E_OUTOFMEMORY;
    const int index = streamIndex_[unit->wStreamNum];
    const auto [num, den] = timeBase_[unit->wStreamNum];
    // With a writer time base of 1/25 and a muxer time base of 1/1000, a timestamp of 50 becomes
    // 2000.
    av_packet_rescale_ts(p, AVRational{num, den}, fmt_->streams[index]->time_base);
    p->stream_index = index;
    const int r = av_interleaved_write_frame(fmt_, p);
    // The muxer has taken over the data reference in either case; this frees the emptied packet
    // structure.
    av_packet_free(&p);
    avio_flush(fmt_->pb);
    takeChunks();
    if (r < 0) return E_FAIL;
    wake();
    return S_OK;
}

// Flushes the packets still held for interleaving and closes the muxer. Clients stay connected and
// headerChunk_ is kept, so a request that comes before the next OnHeader still gets the last
// header.
HRESULT CWMWriterNetworkSink::OnEndWriting() {
    std::lock_guard g(lock_);
    if (!fmt_) return S_FALSE;
    av_write_trailer(fmt_);
    avio_flush(fmt_->pb);
    takeChunks();
    av_freep(&fmt_->pb->buffer);
    avio_context_free(&fmt_->pb);
    avformat_free_context(fmt_);
    fmt_ = nullptr;
    keyRequest_ = nullptr;
    wake();
    return S_OK;
}

// --- clients --------------------------------------------------------------------------------------

void CWMWriterNetworkSink::enqueue(Client& c, std::shared_ptr<const std::string> bytes) {
    // Empty strings must stay out: the send loop would see them as a front entry with nothing to
    // send.
    if (!bytes || bytes->empty()) return;
    c.backlog += bytes->size();
    c.queue.push_back(std::move(bytes));
}

void CWMWriterNetworkSink::broadcast(const std::shared_ptr<const std::string>& chunk, bool header) {
    std::shared_ptr<const std::string> payload;  // made once, for the plain HTTP clients
    for (auto& c : clients_) {
        if (!c->answered || c->closeWhenFlushed) continue;
        // Data is useless before the header, so a client that has not had one is skipped until a
        // header chunk comes by.
        if (!header && !c->gotHeader) continue;
        if (!c->mmsh && !payload) payload = std::make_shared<const std::string>(*chunk, kChunkPrefix);
        enqueue(*c, c->mmsh ? chunk : payload);
        if (header) {
            c->gotHeader = true;
            if (!c->viewer) c->closeWhenFlushed = true;  // a describing request wanted the header only
        }
    }
}

// Decides once, from the complete request, what the connection is: refused, describing or viewer.
// The queue order is the wire order, so the response head goes in before the stream header.
void CWMWriterNetworkSink::handleRequest(Client& c, std::vector<Report>& reports) {
    c.answered = true;
    if (c.request.compare(0, 4, "GET ") != 0) {
        enqueue(c, std::make_shared<const std::string>("HTTP/1.0 400 Bad Request\r\n\r\n"));
        c.closeWhenFlushed = true;
        return;
    }
    c.mmsh = containsNoCase(c.request, "NSPlayer");
    const bool describing = c.mmsh && !containsNoCase(c.request, "stream-switch-entry");
    if (!describing) {
        size_t viewers = 0;
        // The bool adds 0 or 1. This client is not marked yet and does not count itself: with a
        // maximum of 5 and five viewers present, the sixth gets the 503.
        for (auto& other : clients_) viewers += other->viewer;
        if (viewers >= maxClients_) {
            enqueue(c, std::make_shared<const std::string>("HTTP/1.0 503 Service Unavailable\r\n\r\n"));
            c.closeWhenFlushed = true;
            return;
        }
        c.viewer = true;
        reports.push_back({WMT_CLIENT_CONNECT_EX, c.address, c.port});
        if (keyRequest_) keyRequest_->RequestKeyFrame();
    }
    enqueue(c, std::make_shared<const std::string>(
                   c.mmsh ? "HTTP/1.0 200 OK\r\nServer: Kavro CCTV\r\nContent-Type: application/x-mms-framed\r\n"
                            "Pragma: no-cache\r\nCache-Control: no-cache\r\nPragma: features=\"broadcast\"\r\n\r\n"
                          : "HTTP/1.0 200 OK\r\nServer: Kavro CCTV\r\nContent-Type: video/x-ms-asf\r\n"
                            "Pragma: no-cache\r\nCache-Control: no-cache\r\n\r\n"));
    // Without a header yet, gotHeader stays false and broadcast delivers the header when the
    // writer starts; a describing connection stays open until then.
    if (headerChunk_) {
        enqueue(c, c.mmsh ? headerChunk_ : std::make_shared<const std::string>(*headerChunk_, kChunkPrefix));
        c.gotHeader = true;
        if (describing) c.closeWhenFlushed = true;
    }
}

// Caller holds lock_. The report copies address and port, because the erase destroys the client.
// Later indices move down by one, so loops that drop clients run from the back.
void CWMWriterNetworkSink::dropClient(size_t index, std::vector<Report>& reports) {
    Client& c = *clients_[index];
    if (c.viewer) reports.push_back({WMT_CLIENT_DISCONNECT_EX, c.address, c.port});
    ::close(c.fd);
    clients_.erase(clients_.begin() + long(index));
}

// Ends the server's poll early; without it, newly queued data could wait out the 100 ms timeout.
// Does nothing while the sink is not open, so the writer can run without a server.
void CWMWriterNetworkSink::wake() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

// Must run without lock_, so that a callback may call methods that take it. The properties point
// into the report's strings, which live no longer than the vector.
void CWMWriterNetworkSink::report(const std::vector<Report>& reports) {
    for (const Report& r : reports) {
        WM_CLIENT_PROPERTIES_EX props{sizeof(WM_CLIENT_PROPERTIES_EX), r.address.c_str(), r.port.c_str(), ""};
        callbacks_.report(r.status, S_OK, WMT_TYPE_BINARY, reinterpret_cast<BYTE*>(&props));
    }
}

void CWMWriterNetworkSink::acceptClients(std::chrono::steady_clock::time_point now, std::vector<Report>& reports) {
    const long ceiling = filelimit::serverCeiling();
    // Bounds the accepts per call, so a rush of connections cannot keep the loop from serving the
    // clients it has. An empty accept queue ends it earlier through EAGAIN.
    for (int round = 0; round < kAcceptsPerRound; ++round) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                acceptPausedUntil_ = now + limits_.acceptPause;  // the queue waits; nothing spins
            return;
        }
        if (fd >= ceiling) {  // the descriptors left belong to recordings and the database
            ::close(fd);
            ++refused_;
            acceptPausedUntil_ = now + limits_.acceptPause;
            return;
        }
        // clients_ is in order of arrival, so the first unanswered entry is the oldest. With
        // maxPending at 32 and 32 waiting, that one goes and the new one makes 32 again. If none
        // is waiting, oldest equals the size and nothing is dropped, even with a limit of 0.
        size_t pending = 0, oldest = clients_.size();
        for (size_t i = 0; i < clients_.size(); ++i)
            if (!clients_[i]->answered) {
                if (pending++ == 0) oldest = i;
            }
        if (pending >= limits_.maxPending && oldest < clients_.size()) {
            dropClient(oldest, reports);
            ++refused_;
        }
        const int sendBuffer = 64 * 1024;  // keeps what the kernel holds for a slow client small
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        auto c = std::make_unique<Client>();
        c->fd = fd;
        c->since = now;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        c->address = text;
        c->port = std::to_string(ntohs(from.sin_port));
        clients_.push_back(std::move(c));
    }
}

// Runs after each read over the whole text so far. A refusal also returns true: the connection
// must live until the answer is sent, and closeWhenFlushed then ends it.
bool CWMWriterNetworkSink::readRequest(Client& c, std::vector<Report>& reports) {
    const size_t end = c.request.find("\r\n\r\n");
    const size_t lineEnd = c.request.find("\r\n");
    const char* refusal = nullptr;
    // Not HTTP at all (a player trying MMS over TCP first, say): refused at once, so that it
    // falls back to MMSH without waiting for the request timeout.
    size_t method = 0;
    while (method < c.request.size() && method <= 16 && c.request[method] >= 'A' && c.request[method] <= 'Z') ++method;
    // Judged as soon as a byte follows the capitals: "GE" may still become "GET " and waits, while
    // "get" or a binary first byte is refused. A run of more than 16 capitals is refused too.
    const bool notHttp = method < c.request.size() && (method == 0 || method > 16 || c.request[method] != ' ');
    if (notHttp)
        refusal = "HTTP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n";
    else if ((lineEnd == std::string::npos ? c.request.size() : lineEnd) > limits_.maxRequestLine)
        refusal = "HTTP/1.0 414 Request-URI Too Long\r\nConnection: close\r\n\r\n";
    else if ((end == std::string::npos ? c.request.size() : end + 4) > limits_.maxRequestBytes)
        refusal = "HTTP/1.0 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n";
    if (refusal) {
        c.answered = true;
        c.request.clear();
        c.request.shrink_to_fit();
        enqueue(c, std::make_shared<const std::string>(refusal));
        c.closeWhenFlushed = true;
        ++refused_;
        return true;
    }
    // An incomplete request within the limits just waits for more bytes, until idleTimeout.
    if (end != std::string::npos) handleRequest(c, reports);
    return true;
}

// Each round builds the poll set under lock_, polls without it, then handles the events under it
// again. Writer threads can thus queue data while this thread sleeps.
void CWMWriterNetworkSink::serve() {
    pthread_setname_np(pthread_self(), "kavro-stream");
    std::vector<pollfd> fds;
    for (;;) {
        std::vector<Report> reports;
        {
            std::lock_guard g(lock_);
            if (stopping_) break;
            fds.clear();
            // While accepting is paused the listening socket is left out (-1 is ignored by poll).
            const bool paused = std::chrono::steady_clock::now() < acceptPausedUntil_;
            // Slots 0 and 1 are fixed and clients start at 2, which is why a pollSlot of 0 can
            // mean none.
            fds.push_back({paused ? -1 : listenFd_, POLLIN, 0});
            fds.push_back({wakeFd_, POLLIN, 0});
            for (auto& c : clients_) {
                c->pollSlot = fds.size();
                // POLLOUT is asked for only with data queued. An idle socket is nearly always
                // writable and would make poll return at once, round after round.
                fds.push_back({c->fd, short(POLLIN | (c->queue.empty() ? 0 : POLLOUT)), 0});
            }
        }
        // The timeout also sets how promptly an expired request or the end of an accept pause is
        // noticed when no socket stirs.
        if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;
        std::lock_guard g(lock_);
        if (stopping_) break;
        if (fds[1].revents & POLLIN) {
            uint64_t n;
            // One read resets the eventfd counter to zero, however many wakes have added up.
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &n, sizeof n);
        }
        const auto now = std::chrono::steady_clock::now();
        if (fds[0].revents & POLLIN) acceptClients(now, reports);
        // Connections that have not completed their request in time go, viewers never.
        for (size_t i = clients_.size(); i-- > 0;)
            if (!clients_[i]->answered && now - clients_[i]->since >= limits_.idleTimeout) {
                dropClient(i, reports);
                ++refused_;
            }
        for (size_t i = clients_.size(); i-- > 0;) {
            Client& c = *clients_[i];
            // Clients accepted in this round were not polled and have no events; their first read
            // comes in the next round.
            const short ev = c.pollSlot ? fds[c.pollSlot].revents : 0;
            bool drop = (ev & (POLLERR | POLLNVAL)) != 0;
            if (!drop && (ev & (POLLIN | POLLHUP))) {
                char buf[4096];
                // Read even after the request was answered: the bytes are thrown away, but left in
                // the socket they would keep poll returning, and a closed peer would go unnoticed.
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    drop = true;
                } else if (n > 0 && !c.answered) {
                    c.request.append(buf, size_t(n));
                    drop = !readRequest(c, reports);
                }
            }
            // Tried without looking at POLLOUT, so an answer queued just above leaves in the same
            // round. If send takes 600 of 1000 bytes, sentOfFront is 600 and the next send starts
            // there, until EAGAIN ends the loop.
            while (!drop && !c.queue.empty()) {
                const std::string& front = *c.queue.front();
                const ssize_t n = ::send(c.fd, front.data() + c.sentOfFront, front.size() - c.sentOfFront,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0) {
                    if (errno != EAGAIN && errno != EINTR) drop = true;
                    break;
                }
                streambytes::add(uint64_t(n));
                c.sentOfFront += size_t(n);
                c.backlog -= size_t(n);
                if (c.sentOfFront == front.size()) {
                    // This may free the string behind front, which must not be used afterwards.
                    c.queue.pop_front();
                    c.sentOfFront = 0;
                }
            }
            if (!drop && c.closeWhenFlushed && c.queue.empty()) drop = true;
            if (!drop && c.backlog > kMaxBacklogBytes) drop = true;  // too slow: dropped, never waited for
            if (drop) dropClient(i, reports);
        }
        for (size_t i = clients_.size(); i-- > 0;)  // data added since the poll may already be too much
            if (clients_[i]->backlog > kMaxBacklogBytes) dropClient(i, reports);
        if (!reports.empty()) {
            // The guard g still expects to own the mutex at the end of the scope, so it has to be
            // locked again after the reports.
            lock_.unlock();
            report(reports);
            lock_.lock();
        }
    }
}

// --- control ----------------------------------------------------------------------------------------

HRESULT CWMWriterNetworkSink::SetMaximumClients(DWORD maxClients) {
    std::lock_guard g(lock_);
    // Takes effect with the next request; viewers above a lowered limit are not dropped.
    maxClients_ = maxClients;
    return S_OK;
}

HRESULT CWMWriterNetworkSink::GetMaximumClients(DWORD* maxClients) {
    if (!maxClients) return E_POINTER;
    std::lock_guard g(lock_);
    *maxClients = maxClients_;
    return S_OK;
}

HRESULT CWMWriterNetworkSink::SetNetworkProtocol(DWORD protocol) { return protocol == 0 ? S_OK : E_INVALIDARG; }

HRESULT CWMWriterNetworkSink::GetNetworkProtocol(DWORD* protocol) {
    if (!protocol) return E_POINTER;
    *protocol = 0;
    return S_OK;
}

HRESULT CWMWriterNetworkSink::GetHostURL(std::string* url) {
    if (!url) return E_POINTER;
    std::lock_guard g(lock_);
    if (listenFd_ < 0) return NS_E_SINK_NOT_OPEN;
    char host[256] = "localhost";
    ::gethostname(host, sizeof host - 1);
    *url = "http://" + std::string(host) + ":" + std::to_string(port_) + "/";
    return S_OK;
}

// Port 0 lets the system choose a free port; the one actually bound is read back and returned
// through the pointer. Call from the controlling thread, as listenFd_ is read here without lock_.
HRESULT CWMWriterNetworkSink::Open(DWORD* port) {
    if (!port) return E_POINTER;
    if (*port > 65535) return E_INVALIDARG;
    if (listenFd_ >= 0) return E_UNEXPECTED;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return E_FAIL;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(*port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        // Saved before close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        return e == EADDRINUSE ? NS_E_PORT_IN_USE : e == EACCES ? E_ACCESSDENIED : E_FAIL;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int wfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wfd < 0) {
        ::close(fd);
        return E_FAIL;
    }
    {
        // The descriptors and the cleared stop flag must be in place before the thread starts.
        // Clearing stopping_ is what allows opening again after Close.
        std::lock_guard g(lock_);
        listenFd_ = fd;
        wakeFd_ = wfd;
        port_ = ntohs(addr.sin_port);
        stopping_ = false;
    }
    *port = port_;
    server_ = std::thread([this] { serve(); });
    return S_OK;
}

// Drops the present clients, newest first, and reports them on the calling thread. A running
// server goes on accepting new ones.
HRESULT CWMWriterNetworkSink::Disconnect() {
    std::vector<Report> reports;
    {
        std::lock_guard g(lock_);
        while (!clients_.empty()) dropClient(clients_.size() - 1, reports);
    }
    report(reports);
    return S_OK;
}

// The order matters: set the flag, wake the poll, join without lock_ since serve needs it to see
// the flag, and close the descriptors only once the thread no longer uses them. Not to be called
// from a callback on the server thread, which would be joining itself.
HRESULT CWMWriterNetworkSink::Close() {
    if (listenFd_ < 0) return S_FALSE;
    {
        std::lock_guard g(lock_);
        stopping_ = true;
    }
    wake();
    if (server_.joinable()) server_.join();
    Disconnect();
    std::lock_guard g(lock_);
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    return S_OK;
}

HRESULT CWMWriterNetworkSink::Advise(IWMStatusCallback* callback, void* context) {
    return callbacks_.advise(callback, context);
}

HRESULT CWMWriterNetworkSink::Unadvise(IWMStatusCallback* callback, void* context) {
    return callbacks_.unadvise(callback, context);
}

HRESULT WMCreateWriterNetworkSink(IWMWriterNetworkSink** sink) {
    if (!sink) return E_POINTER;
    auto* obj = new CWMWriterNetworkSink();
    return obj->nonDelegatingQueryInterface(IID_IWMWriterNetworkSink, reinterpret_cast<void**>(sink));
}
