/*
 * Turns the writer's packets into ASF files, one per Open. OnHeader stores the stream parameters
 * and Open the file name; whichever comes second finds the other's data and starts the muxer, so
 * either order works. From then on OnDataUnit passes packets to writeUnit, which shifts their
 * times to the start of the file. Close, OnEndWriting, a new Open and the destructor all end the
 * file through finish. Two members carry the state: open_ says that a file was asked for, fmt_
 * that its header has been written.
 */
#include "WriterFileSink.h"

#include "AsfHeader.h"
#include "AsfRepair.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <utility>

#include "WMEncoders.h"
#include "platform/sys/FileModes.h"

// Copied by value into streams_ with no destructor of its own, so par is shared by the copies and
// released only by freeHeader or on a failed copy in OnHeader.
struct CWMWriterFileSink::Stream {
    WORD number = 0;
    bool video = false;
    AVCodecParameters* par = nullptr;  // owned
    AVRational timeBase{1, 1};
    int index = -1;          // stream index in the muxer
    int64_t offsetInTb = 0;  // the file's start in this stream's time base
};

// The local calendar time is fed to timegm as if it were UTC, which keeps the zone offset in the
// result: 12:00 UTC in a zone two hours ahead counts as 14:00. 11644473600 is the number of
// seconds from 1601 to 1970, so local midnight of 1970-01-01 gives 116444736000000000.
int64_t localFileTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const int64_t localSeconds = int64_t(timegm(&local));
    return (localSeconds + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

CWMWriterFileSink::CWMWriterFileSink() : CUnknown(nullptr) {}

// Calls finish directly and not Close, so destroying the sink completes the file but reports no
// WMT_CLOSED.
CWMWriterFileSink::~CWMWriterFileSink() {
    std::lock_guard g(lock_);
    std::string name;
    int64_t t, d;
    uint64_t s;
    finish(&name, &t, &d, &s);
    freeHeader();
}

HRESULT CWMWriterFileSink::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IWMWriterSink) return getInterface(static_cast<IWMWriterSink*>(this), ppv);
    if (riid == IID_IWMWriterFileSink) return getInterface(static_cast<IWMWriterFileSink*>(this), ppv);
    if (riid == IID_IWMWriterFileSink2) return getInterface(static_cast<IWMWriterFileSink2*>(this), ppv);
    if (riid == IID_IWMWriterFileSink3) return getInterface(static_cast<IWMWriterFileSink3*>(this), ppv);
    if (riid == IID_IWMRegisterCallback) return getInterface(static_cast<IWMRegisterCallback*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

// May run while the muxer exists, because startMuxer gives the muxer its own copies of the
// parameters.
void CWMWriterFileSink::freeHeader() {
    for (Stream& s : streams_) avcodec_parameters_free(&s.par);
    streams_.clear();
    attributes_.clear();
    keyRequest_ = nullptr;
}

HRESULT CWMWriterFileSink::OnHeader(const WM_WRITER_HEADER* header) {
    if (!header) return E_POINTER;
    std::lock_guard g(lock_);
    if (fmt_) return S_FALSE;  // the open file keeps the streams it started with
    freeHeader();
    for (DWORD i = 0; i < header->cStreams; ++i) {
        const WM_WRITER_STREAM& in = header->streams[i];
        Stream s;
        s.number = in.wStreamNum;
        s.video = in.majortype == MEDIATYPE_Video;
        s.par = avcodec_parameters_alloc();
        if (!s.par || avcodec_parameters_copy(s.par, in.codecpar) < 0) {
            avcodec_parameters_free(&s.par);
            return E_OUTOFMEMORY;
        }
        s.timeBase = AVRational{in.timeBaseNum, in.timeBaseDen};
        streams_.push_back(s);
    }
    for (DWORD i = 0; i < header->cAttributes; ++i) {
        const WM_WRITER_ATTRIBUTE& a = header->attributes[i];
        // Attributes of other types are left out, since the muxer's metadata takes text only. The
        // length is passed along, so the value need not end in a zero byte.
        if (a.type == WMT_TYPE_STRING)
            attributes_.emplace_back(a.name, std::string(reinterpret_cast<const char*>(a.value), a.length));
    }
    keyRequest_ = header->keyFrameRequest;
    // Open came first and had no streams to start with, so the muxer starts now. The key frame
    // request shortens the wait for a packet the file can begin with.
    if (open_) {
        HRESULT h = startMuxer();
        if (FAILED(h)) return h;
        if (keyRequest_) keyRequest_->RequestKeyFrame();
    }
    return S_OK;
}

// S_FALSE means there was nothing to do: already running, or no streams known yet. It counts as
// success, so Open can succeed before the writer has sent its header.
HRESULT CWMWriterFileSink::startMuxer() {
    if (fmt_ || streams_.empty()) return S_FALSE;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "asf", path_.c_str()) < 0 || !fmt) return E_OUTOFMEMORY;
    for (Stream& s : streams_) {
        AVStream* st = avformat_new_stream(fmt, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, s.par) < 0) {
            avformat_free_context(fmt);
            return E_OUTOFMEMORY;
        }
        // Tag 0 lets the muxer choose the tag that fits ASF instead of one carried over from
        // elsewhere.
        st->codecpar->codec_tag = 0;
        // Only a wish: avformat_write_header may replace it, which is why writeUnit rescales to
        // the time base the stream has afterwards.
        st->time_base = s.timeBase;
        s.index = st->index;
    }
    for (auto& [name, value] : attributes_) av_dict_set(&fmt->metadata, name.c_str(), value.c_str(), 0);
    // Room for the stamp that comes when the file is finished (see the metadata editor).
    av_dict_set(&fmt->metadata, kAsfHeaderReserveName, std::string(kAsfHeaderReserveChars, ' ').c_str(), 0);
    fmt->flush_packets = 1;  // every packet reaches the file at once: a crash loses at most the last one
    int r = avio_open(&fmt->pb, path_.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        avformat_free_context(fmt);
        return hresultFromAv(r);
    }
    lockFd_ = holdAsfWriterLock(path_);
    if (!indexing_) fmt->pb->seekable = 0;  // without seeking back the muxer writes no index
    r = avformat_write_header(fmt, nullptr);
    if (r < 0) {
        avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        releaseAsfWriterLock(std::exchange(lockFd_, -1));
        return hresultFromAv(r);
    }
    // Set last, so that a non-null fmt_ tells the other methods that the header is written and
    // packets can follow.
    fmt_ = fmt;
    bytes_ = uint64_t(avio_tell(fmt->pb));
    waitingForKey_ = true;
    return S_OK;
}

namespace {

std::mutex gWriteCheckLock;
std::function<HRESULT(uint64_t)> gWriteCheck;  // guarded by gWriteCheckLock

// The check runs with gWriteCheckLock held, so it must not call setWriteCheckForTest itself.
HRESULT writeCheck(uint64_t packets) {
    std::lock_guard g(gWriteCheckLock);
    return gWriteCheck ? gWriteCheck(packets) : S_OK;
}

}  // namespace

void CWMWriterFileSink::setWriteCheckForTest(std::function<HRESULT(uint64_t packets)> check) {
    std::lock_guard g(gWriteCheckLock);
    gWriteCheck = std::move(check);
}

HRESULT CWMWriterFileSink::IsRealTime(bool* realTime) {
    if (!realTime) return E_POINTER;
    *realTime = false;
    return S_OK;
}

HRESULT CWMWriterFileSink::OnDataUnit(const WM_WRITER_PACKET* unit) {
    if (!unit || !unit->packet) return E_POINTER;
    bool failedNow = false;
    std::string path;
    HRESULT h;
    {
        std::lock_guard g(lock_);
        h = writeUnit(unit);
        // Only the change from good to failed is reported. The path is copied under the lock
        // because another thread may open a new file before the report goes out.
        if (FAILED(h) && SUCCEEDED(failed_)) {
            failed_ = h;
            failedNow = true;
            path = path_;
        }
    }
    // Said once per file: the owner closes it and tries a new one later.
    if (failedNow)
        callbacks_.report(WMT_ERROR, h, WMT_TYPE_STRING, reinterpret_cast<BYTE*>(const_cast<char*>(path.c_str())));
    return h;
}

// S_FALSE means the packet was dropped without an error: no file, an unknown stream, an earlier
// failure or a time before the start of the file.
HRESULT CWMWriterFileSink::writeUnit(const WM_WRITER_PACKET* unit) {
    if (!open_ || !fmt_ || FAILED(failed_)) return S_FALSE;
    Stream* s = nullptr;
    bool anyVideo = false;
    for (Stream& c : streams_) {
        if (c.number == unit->wStreamNum) s = &c;
        anyVideo |= c.video;
    }
    if (!s) return S_FALSE;
    if (waitingForKey_) {
        // With a video stream present only a video key frame can begin the file. With audio alone
        // the first packet does.
        if (anyVideo && !(s->video && unit->bKeyFrame)) return S_FALSE;
        waitingForKey_ = false;
        offset_ = unit->tStart;
        end_ = unit->tStart;
        // Converts the start once for each stream. At 2.5 s the offset is 25000000, which is 2500
        // in a 1/1000 time base. Rounding down keeps the converted start from falling after the
        // real one, which would push the first packet below 0.
        for (Stream& c : streams_)
            c.offsetInTb = av_rescale_q_rnd(offset_, AVRational{1, 10000000}, c.timeBase, AV_ROUND_DOWN);
    }
    if (unit->tStart < offset_) return S_FALSE;  // sound from before the first key frame
    // The clone has its own timestamps but shares the payload, so the shift below leaves the
    // caller's packet untouched.
    AVPacket* p = av_packet_clone(unit->packet);
    if (!p) return E_OUTOFMEMORY;
    if (p->pts != AV_NOPTS_VALUE) p->pts -= s->offsetInTb;
    if (p->dts != AV_NOPTS_VALUE) p->dts -= s->offsetInTb;
    // AV_NOPTS_VALUE is negative as well, so a packet that lacks either timestamp is dropped here.
    if (p->pts < 0 || p->dts < 0) {
        av_packet_free(&p);
        return S_FALSE;
    }
    av_packet_rescale_ts(p, s->timeBase, fmt_->streams[s->index]->time_base);
    p->stream_index = s->index;
    if (HRESULT refused = writeCheck(packets_); FAILED(refused)) {
        av_packet_free(&p);
        return refused;
    }
    // The muxer takes over the packet's reference whether or not the write succeeds;
    // av_packet_free then only releases the emptied struct.
    const int r = av_interleaved_write_frame(fmt_, p);
    av_packet_free(&p);
    if (r < 0) return hresultFromAv(r);
    ++packets_;
    // Packets of different streams overlap, so a later packet can end earlier. After audio up to
    // 5.0 s, a video frame ending at 4.9 s must not shorten the file.
    end_ = std::max(end_, unit->tStart + unit->tDuration);
    bytes_ = uint64_t(avio_tell(fmt_->pb));
    written_ = true;
    return S_OK;
}

// Close takes lock_ itself, and the mutex is not recursive, so it has to run before the lock is
// taken here. The result is S_FALSE if no file was open.
HRESULT CWMWriterFileSink::OnEndWriting() {
    HRESULT h = Close();
    std::lock_guard g(lock_);
    freeHeader();
    return h;
}

HRESULT CWMWriterFileSink::Open(const char* fileName) {
    if (!fileName || !*fileName) return E_INVALIDARG;
    // Ends the previous file, with its WMT_CLOSED report, before the lock is taken. If the rest of
    // Open fails, the sink stays closed.
    Close();
    std::lock_guard g(lock_);
    // Create the file now, so that a folder that cannot be written fails here and not later,
    // with the recordings' mode: the muxer opens the existing file and keeps it.
    if (HRESULT refused = writeCheck(kOpening); FAILED(refused)) return refused;
    if (!filemodes::createEmpty(fileName, filemodes::kRecording)) return hresultFromAv(AVERROR(errno));
    path_ = fileName;
    open_ = true;
    openTime_ = localFileTimeNow();
    offset_ = end_ = 0;
    bytes_ = 0;
    waitingForKey_ = true;
    failed_ = S_OK;
    written_ = false;
    packets_ = 0;
    HRESULT h = startMuxer();
    if (FAILED(h)) {
        open_ = false;
        ::unlink(path_.c_str());
        return h;
    }
    if (fmt_ && keyRequest_) keyRequest_->RequestKeyFrame();
    return S_OK;
}

HRESULT CWMWriterFileSink::Start(QWORD) { return E_NOTIMPL; }
HRESULT CWMWriterFileSink::Stop(QWORD) { return E_NOTIMPL; }

HRESULT CWMWriterFileSink::IsStopped(bool* stopped) {
    if (!stopped) return E_POINTER;
    std::lock_guard g(lock_);
    *stopped = !open_;
    return S_OK;
}

// Before the first packet the duration is 0. After that it runs from the start of the first packet
// to the latest end seen.
HRESULT CWMWriterFileSink::GetFileDuration(QWORD* duration) {
    if (!duration) return E_POINTER;
    std::lock_guard g(lock_);
    if (!open_) return NS_E_SINK_NOT_OPEN;
    *duration = waitingForKey_ ? 0 : QWORD(end_ - offset_);
    return S_OK;
}

HRESULT CWMWriterFileSink::GetFileSize(QWORD* size) {
    if (!size) return E_POINTER;
    std::lock_guard g(lock_);
    if (!open_) return NS_E_SINK_NOT_OPEN;
    *size = bytes_;
    return S_OK;
}

// Without an open file it returns false and leaves the outputs unset, so callers may use them only
// after true.
bool CWMWriterFileSink::finish(std::string* name, int64_t* openTime, int64_t* duration, uint64_t* size) {
    if (!open_) return false;
    open_ = false;
    *name = path_;
    *openTime = openTime_;
    *duration = waitingForKey_ ? 0 : end_ - offset_;
    if (fmt_) {
        // The order matters: the trailer still needs the open output, the output hangs on the
        // context, and the writer lock goes last, when nothing more is written.
        av_write_trailer(fmt_);
        avio_closep(&fmt_->pb);
        avformat_free_context(fmt_);
        fmt_ = nullptr;
        releaseAsfWriterLock(std::exchange(lockFd_, -1));
        // No frame ever reached it (the source stalled, or writing failed at once): nothing to keep.
        if (!written_) ::unlink(path_.c_str());
    } else {
        ::unlink(path_.c_str());  // nothing was ever written into it
    }
    // Measured after the trailer, so index and final header count. For a removed file stat fails
    // and the size is 0.
    struct stat st {};
    *size = ::stat(path_.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    return true;
}

HRESULT CWMWriterFileSink::Close() {
    WM_SINK_CLOSED_INFO info{};
    std::string name;
    {
        std::lock_guard g(lock_);
        if (!finish(&name, &info.qwOpenTime, &info.qwDuration, &info.qwFileSize)) return S_FALSE;
    }
    info.cbSize = sizeof info;
    // Points into a local string, so a callback that needs the name after it returns has to copy
    // it.
    info.pszFileName = name.c_str();
    callbacks_.report(WMT_CLOSED, S_OK, WMT_TYPE_BINARY, reinterpret_cast<BYTE*>(&info));
    return S_OK;
}

HRESULT CWMWriterFileSink::IsClosed(bool* closed) {
    if (!closed) return E_POINTER;
    std::lock_guard g(lock_);
    *closed = !open_;
    return S_OK;
}

HRESULT CWMWriterFileSink::SetAutoIndexing(bool doAutoIndexing) {
    std::lock_guard g(lock_);
    // startMuxer reads the setting once, so a change during a file would have no effect on it. The
    // value stays in force for later files.
    if (fmt_) return E_UNEXPECTED;
    indexing_ = doAutoIndexing;
    return S_OK;
}

HRESULT CWMWriterFileSink::GetAutoIndexing(bool* doAutoIndexing) {
    if (!doAutoIndexing) return E_POINTER;
    std::lock_guard g(lock_);
    *doAutoIndexing = indexing_;
    return S_OK;
}

HRESULT CWMWriterFileSink::CompleteOperations() {
    std::lock_guard g(lock_);
    if (fmt_) avio_flush(fmt_->pb);
    return S_OK;
}

HRESULT CWMWriterFileSink::Advise(IWMStatusCallback* callback, void* context) {
    return callbacks_.advise(callback, context);
}

HRESULT CWMWriterFileSink::Unadvise(IWMStatusCallback* callback, void* context) {
    return callbacks_.unadvise(callback, context);
}

HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink) {
    if (!sink) return E_POINTER;
    auto* obj = new CWMWriterFileSink();
    return obj->nonDelegatingQueryInterface(IID_IWMWriterFileSink, reinterpret_cast<void**>(sink));
}
