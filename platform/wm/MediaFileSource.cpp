/*
 * Plays a recording or a picture file through FFmpeg as a source filter with up to one video and
 * one audio pin. Load opens the file and makes a pin for each stream it can decode; each pin's
 * streaming thread then pulls packets through nextPacket, decodes them and converts them to RGB32
 * or 16-bit PCM in FillBuffer. The pins share one demuxer and its packet queues under demuxLock_.
 * SetPositions stops the threads before it moves the demuxer and resets the decoders, then starts
 * them again. Times are in 100 ns units counted from the start of the file.
 */
#include "MediaFileSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <strings.h>
#include <chrono>
#include <thread>
#include <sys/stat.h>

#include "AsfHeader.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/MediaType.h"

namespace {

// Time base of REFERENCE_TIME, for av_rescale_q: one second is 10000000 units.
constexpr AVRational kUnits{1, 10000000};

std::string extensionOf(const std::string& file) {
    const size_t dot = file.rfind('.');
    const size_t slash = file.rfind('/');
    // A dot in a directory name is no extension: "/a.b/clip" gives an empty string, while
    // "/a/Clip.WMV" gives "wmv".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = file.substr(dot + 1);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

bool isRecording(const std::string& ext) { return ext == "wmv" || ext == "wma" || ext == "asf"; }
bool isPicture(const std::string& ext) { return ext == "bmp" || ext == "jpg" || ext == "jpeg"; }

}  // namespace

// One output pin: decodes its stream and converts to what it offers.
class CMediaFileStream : public CSourceStream {
public:
    // Takes ownership of the decoder, which must already be open; the destructor frees it.
    CMediaFileStream(HRESULT* result, CMediaFileSource* filter, const char* name, int index, AVCodecContext* decoder)
        : CSourceStream("Media file stream", result, filter, name), file_(filter), index_(index), dec_(decoder) {
        video_ = dec_->codec_type == AVMEDIA_TYPE_VIDEO;
        frame_ = av_frame_alloc();
    }
    ~CMediaFileStream() override {
        // The converters are made with the first frame, so they may still be null here; the free
        // functions accept that.
        sws_freeContext(sws_);
        swr_free(&swr_);
        av_frame_free(&frame_);
        avcodec_free_context(&dec_);
    }

    int index() const { return index_; }
    // Filter thread, with the streaming thread stopped.
    void resetDecoder() {
        // After a seek the decoder must forget its old reference frames. The flush also lets a
        // drained decoder take packets again, and first_ marks the next sample as a discontinuity
        // and lets it out before the filter runs.
        avcodec_flush_buffers(dec_);
        draining_ = false;
        first_ = true;
    }

    HRESULT GetMediaType(CMediaType* type) override {
        if (video_) {
            const AVRational fr = file_->format()->streams[index_]->avg_frame_rate;
            // The frame duration is the inverse of the rate: 30000/1001 gives 333667. An unknown
            // rate gives 0.
            const REFERENCE_TIME interval = fr.num > 0 ? av_rescale(10000000, fr.den, fr.num) : 0;
            *type = makeRgbVideoType(dec_->width, dec_->height, 32, interval);
        } else {
            *type = makePcmAudioType(uint32_t(dec_->sample_rate), uint16_t(outChannels()), 16);
        }
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = std::max(request->cBuffers, video_ ? 2 : 4);
        // Video needs one whole frame at 4 bytes a pixel: 640x480 gives 1228800. Audio gets room
        // for one second: 48000 Hz stereo at 2 bytes a sample gives 192000.
        const int32_t size = video_ ? dec_->width * dec_->height * 4 : dec_->sample_rate * outChannels() * 2;
        request->cbBuffer = std::max(request->cbBuffer, size);
        request->cbAlign = std::max(request->cbAlign, 1);
        ALLOCATOR_PROPERTIES actual{};
        HRESULT h = allocator->SetProperties(request, &actual);
        if (FAILED(h)) return h;
        // An allocator may succeed and still grant less than asked, and a smaller buffer could not
        // hold a frame.
        return actual.cbBuffer < size ? E_FAIL : S_OK;
    }

    HRESULT OnThreadStartPlay() override {
        // A stop position of 0 means none is set, so the segment is left open-ended.
        const REFERENCE_TIME stop = file_->stopPosition();
        return DeliverNewSegment(file_->seekPosition(), stop > 0 ? stop : INT64_MAX, 1.0);
    }

    HRESULT FillBuffer(IMediaSample* sample) override {
        // Until the filter runs, the pin gives the sample at its position and then waits for the
        // graph to run, stop or seek, as a renderer holding a cued sample makes a file source
        // wait; the file is not read through while nobody plays it. (The thread starts before
        // the filter's state says paused: that moment counts as not running too.)
        while (!first_ && file_->state() != State_Running && !StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The wait above also ends on a stop request, and then no sample may be produced.
        if (StopRequested()) return VFW_E_WRONG_STATE;
        const REFERENCE_TIME pos = file_->seekPosition(), stop = file_->stopPosition();
        // The decoder is asked for a frame first and fed only when it answers EAGAIN, as one
        // packet may yield no frame or several. At the end of the file a null packet starts
        // draining: the frames still held come out, then AVERROR_EOF ends the stream.
        for (;;) {
            int r = avcodec_receive_frame(dec_, frame_);
            if (r == AVERROR(EAGAIN)) {
                // A draining decoder takes no more input, so asking for packets again could loop
                // without end.
                if (draining_) return S_FALSE;
                AVPacket* p = file_->nextPacket(index_);
                if (!p) {
                    draining_ = true;
                    avcodec_send_packet(dec_, nullptr);
                } else {
                    avcodec_send_packet(dec_, p);  // a broken packet is skipped, as players do
                    av_packet_free(&p);
                }
                continue;
            }
            if (r < 0) return S_FALSE;  // AVERROR_EOF: drained
            const AVRational tb = file_->format()->streams[index_]->time_base;
            const int64_t ts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : 0;
            // Stream times need not begin at zero; subtracting the file's start makes them
            // comparable with the seek position.
            const REFERENCE_TIME t = av_rescale_q(ts, tb, kUnits) - file_->fileStart();
            REFERENCE_TIME duration = frame_->pkt_duration > 0 ? av_rescale_q(frame_->pkt_duration, tb, kUnits) : 0;
            // Audio can be timed by its length: 1024 samples at 48000 Hz last 213333 units.
            if (!video_ && duration == 0) duration = av_rescale(frame_->nb_samples, 10000000, dec_->sample_rate);
            if (video_ && duration == 0) {
                const AVRational fr = file_->format()->streams[index_]->avg_frame_rate;
                duration = fr.num > 0 ? av_rescale(10000000, fr.den, fr.num) : 400000;
            }
            // The first frame shown is the one whose time span holds the position.
            const bool before = t + duration <= pos;
            // A seek lands at or before the position, so earlier frames are decoded but not
            // delivered. With pos 10000000, a frame at 9600000 lasting 400000 ends exactly there
            // and is dropped; one at 9800000 reaches 10200000 and is kept.
            if (before) {
                av_frame_unref(frame_);
                continue;
            }
            // The stop position is exclusive: a frame starting exactly on it is not delivered.
            if (stop > 0 && t >= stop) {
                av_frame_unref(frame_);
                return S_FALSE;
            }
            HRESULT h = video_ ? convertVideo(sample) : convertAudio(sample);
            av_frame_unref(frame_);
            if (FAILED(h)) return h;
            // Sample times count from the segment start sent by OnThreadStartPlay. A frame that
            // began before the position is moved to 0 and keeps its full duration.
            REFERENCE_TIME s = std::max<REFERENCE_TIME>(0, t - pos), e = s + duration;
            sample->SetTime(&s, &e);
            sample->SetSyncPoint(true);
            sample->SetDiscontinuity(first_);
            first_ = false;
            return S_OK;
        }
    }

private:
    // More than two channels are mixed down to stereo. The media type, the buffer size and the
    // converter all use this count and must agree.
    int outChannels() const { return std::min(dec_->ch_layout.nb_channels, 2); }

    HRESULT convertVideo(IMediaSample* sample) {
        BYTE* dst = nullptr;
        sample->GetPointer(&dst);
        const int stride = dec_->width * 4;
        if (sample->GetSize() < stride * frame_->height) return VFW_E_BUFFER_OVERFLOW;
        // The cached context is reused while the frame size and pixel format stay the same and
        // rebuilt when they change. The output keeps the decoder's size, which the media type
        // announced.
        sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height, AVPixelFormat(frame_->format), dec_->width,
                                    dec_->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws_) return E_FAIL;
        // The first picture row goes to the last row of the buffer and the negative stride walks
        // upwards: at 640x480 the stride is 2560 and writing starts at byte 1226240.
        uint8_t* planes[1] = {dst + int64_t(stride) * (dec_->height - 1)};  // bottom-up DIB
        int strides[1] = {-stride};
        sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
        sample->SetActualDataLength(stride * dec_->height);
        return S_OK;
    }

    HRESULT convertAudio(IMediaSample* sample) {
        // Waits for a decoded frame because the input sample format, layout and rate are taken
        // from it.
        if (!swr_) {
            AVChannelLayout out;
            av_channel_layout_default(&out, outChannels());
            if (swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, dec_->sample_rate, &frame_->ch_layout,
                                    AVSampleFormat(frame_->format), frame_->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr_) < 0)
                return E_FAIL;
        }
        BYTE* dst = nullptr;
        sample->GetPointer(&dst);
        const int frameBytes = outChannels() * 2;
        uint8_t* planes[1] = {dst};
        // The capacity is counted in samples per channel, not bytes: 192000 bytes of stereo hold
        // 48000. The result is in the same unit and is turned back into bytes below.
        const int got = swr_convert(swr_, planes, sample->GetSize() / frameBytes,
                                    const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
        if (got < 0) return E_FAIL;
        sample->SetActualDataLength(got * frameBytes);
        return S_OK;
    }

    CMediaFileSource* const file_;
    const int index_;
    AVCodecContext* dec_;  // owned; streaming thread (or the filter thread while it is stopped)
    bool video_ = false;
    AVFrame* frame_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    // Set once the decoder has been told that no more packets come.
    bool draining_ = false;
    // True until a sample has gone out since creation or the last seek.
    bool first_ = true;
};

CMediaFileSource::CMediaFileSource(IUnknown* outer) : CSource("Media file source", outer, CLSID_KavroMediaFileSource) {}

CMediaFileSource::~CMediaFileSource() {
    // The streaming threads use the queues and the demuxer, so they must end before either is
    // freed.
    Stop();
    {
        std::lock_guard g(demuxLock_);
        clearQueues();
    }
    avformat_close_input(&fmt_);
}

CUnknown* CMediaFileSource::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CMediaFileSource(outer);
}

HRESULT CMediaFileSource::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFileSourceFilter) return getInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IMediaSeeking) return getInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CSource::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMediaFileSource::Load(const char* fileName, const AM_MEDIA_TYPE*) {
    if (!fileName) return E_POINTER;
    std::lock_guard g(filterLock_);
    // One filter loads one file: once a file has been opened, further calls are refused.
    if (fmt_) return E_UNEXPECTED;
    struct stat st {};
    if (::stat(fileName, &st) != 0 || !S_ISREG(st.st_mode)) return HRESULT_FILE_NOT_FOUND;
    const std::string ext = extensionOf(fileName);
    if (isRecording(ext)) {
        AsfHeader header;  // a clear reason for a broken recording before FFmpeg guesses
        HRESULT h = readAsfHeaderFile(fileName, &header);
        if (FAILED(h)) return h;
    } else if (!isPicture(ext)) {
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, fileName, nullptr, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return VFW_E_INVALID_FILE_FORMAT;
    }
    fmt_ = fmt;
    // One queue per stream of the file, not per pin, so packets are filed by their stream_index.
    queues_.assign(fmt->nb_streams, {});
    // Either kind may be absent or impossible to decode; it is then skipped, and Load fails only
    // when no pin could be made.
    for (AVMediaType kind : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        const AVCodec* codec = nullptr;
        const int index = av_find_best_stream(fmt, kind, -1, -1, &codec, 0);
        if (index < 0 || !codec) continue;
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        if (!dec || avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar) < 0 ||
            avcodec_open2(dec, codec, nullptr) < 0 || (kind == AVMEDIA_TYPE_VIDEO && dec->width <= 0)) {
            // No pin has taken the decoder yet, so it is freed here.
            avcodec_free_context(&dec);
            continue;
        }
        dec->pkt_timebase = fmt->streams[index]->time_base;
        HRESULT r = S_OK;
        streams_.push_back(AddPin(
            std::make_unique<CMediaFileStream>(&r, this, kind == AVMEDIA_TYPE_VIDEO ? "Video" : "Audio", index, dec)));
    }
    if (streams_.empty()) return VFW_E_INVALID_FILE_FORMAT;
    // FFmpeg gives the file's start and length in microseconds: a start of 3100000 becomes
    // 31000000.
    fileStart_ =
        fmt->start_time != AV_NOPTS_VALUE ? av_rescale_q(fmt->start_time, AVRational{1, AV_TIME_BASE}, kUnits) : 0;
    duration_ = fmt->duration > 0 ? av_rescale_q(fmt->duration, AVRational{1, AV_TIME_BASE}, kUnits) : 0;
    // A picture without a length lasts 40 ms, the same value FillBuffer uses for a video frame of
    // unknown duration.
    if (isPicture(ext) && duration_ == 0) duration_ = 400000;
    // Set last, so GetCurFile returns E_FAIL until a load has fully succeeded.
    fileName_ = fileName;
    return S_OK;
}

HRESULT CMediaFileSource::GetCurFile(std::string* fileName, AM_MEDIA_TYPE* type) {
    if (!fileName) return E_POINTER;
    std::lock_guard g(filterLock_);
    if (fileName_.empty()) return E_FAIL;
    *fileName = fileName_;
    if (type) *type = AM_MEDIA_TYPE{};
    return S_OK;
}

// The caller must hold demuxLock_. The queues own their packets, so these are freed before the
// lists are emptied.
void CMediaFileSource::clearQueues() {
    for (auto& q : queues_)
        for (AVPacket*& p : q) av_packet_free(&p);
    for (auto& q : queues_) q.clear();
}

// Returns the next packet of one stream, which the caller must free, or null at the end of the
// file or on a read error. Packets met on the way are queued for the other pin: if the video pin
// reads two audio packets first, the audio pin later gets them in order without touching the file.
AVPacket* CMediaFileSource::nextPacket(int index) {
    std::lock_guard g(demuxLock_);
    for (;;) {
        auto& q = queues_[size_t(index)];
        if (!q.empty()) {
            AVPacket* p = q.front();
            q.pop_front();
            return p;
        }
        AVPacket* p = av_packet_alloc();
        if (!p || av_read_frame(fmt_, p) < 0) {
            av_packet_free(&p);
            return nullptr;
        }
        bool wanted = false;
        // Packets of an unconnected pin are dropped, since nobody would take them and its queue
        // would grow through the whole file.
        for (CMediaFileStream* s : streams_) wanted |= s->index() == p->stream_index && s->IsConnected();
        if (wanted)
            queues_[size_t(p->stream_index)].push_back(p);
        else
            av_packet_free(&p);
    }
}

// --- IMediaSeeking ----------------------------------------------------------------------------------

HRESULT CMediaFileSource::GetCapabilities(DWORD* caps) {
    if (!caps) return E_POINTER;
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

HRESULT CMediaFileSource::CheckCapabilities(DWORD* caps) {
    if (!caps) return E_POINTER;
    DWORD have = 0;
    GetCapabilities(&have);
    // Leaves in caps only what is supported: S_OK if that is all that was asked, S_FALSE if it is
    // a part, E_FAIL if nothing is left.
    const DWORD asked = *caps;
    *caps &= have;
    return *caps == asked ? S_OK : *caps ? S_FALSE : E_FAIL;
}

HRESULT CMediaFileSource::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CMediaFileSource::QueryPreferredFormat(GUID* format) { return GetTimeFormat(format); }

HRESULT CMediaFileSource::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CMediaFileSource::IsUsingTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CMediaFileSource::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CMediaFileSource::GetDuration(int64_t* duration) {
    if (!duration) return E_POINTER;
    *duration = duration_;
    return S_OK;
}

HRESULT CMediaFileSource::GetStopPosition(int64_t* stop) {
    if (!stop) return E_POINTER;
    *stop = stop_.load() > 0 ? stop_.load() : duration_;
    return S_OK;
}

HRESULT CMediaFileSource::GetCurrentPosition(int64_t*) { return E_NOTIMPL; }

HRESULT CMediaFileSource::ConvertTimeFormat(int64_t* target, const GUID* targetFormat, int64_t source,
                                            const GUID* sourceFormat) {
    if (!target) return E_POINTER;
    // A null format stands for the current one. Media time is the only format accepted, so the
    // value passes through unchanged.
    if ((targetFormat && *targetFormat != TIME_FORMAT_MEDIA_TIME) ||
        (sourceFormat && *sourceFormat != TIME_FORMAT_MEDIA_TIME))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

// Only absolute positions are accepted, each applied only if its flags ask for it. filterLock_ is
// held throughout, so seeks cannot overlap each other or Load.
HRESULT CMediaFileSource::SetPositions(int64_t* current, DWORD currentFlags, int64_t* stop, DWORD stopFlags) {
    const DWORD curMode = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((curMode && !current) || (stopMode && !stop)) return E_POINTER;
    if ((curMode && curMode != AM_SEEKING_AbsolutePositioning) ||
        (stopMode && stopMode != AM_SEEKING_AbsolutePositioning))
        return E_INVALIDARG;
    std::lock_guard g(filterLock_);
    if (!fmt_) return E_UNEXPECTED;
    // Negative values become 0, which means no stop position. Setting only the stop needs no
    // flush, as FillBuffer asks for it again with each sample.
    if (stopMode) stop_ = std::max<int64_t>(0, *stop);
    if (!curMode) return S_OK;
    const bool active = !IsStopped();
    std::vector<CMediaFileStream*> running;
    for (CMediaFileStream* s : streams_)
        if (s->IsConnected()) running.push_back(s);
    if (active) {
        // Flushing comes first because a streaming thread may be blocked downstream; it must be
        // released before Inactive waits for it to end.
        for (CMediaFileStream* s : running) s->DeliverBeginFlush();
        for (CMediaFileStream* s : running) s->Inactive();
    }
    // Changed only once the threads are stopped, because FillBuffer uses it to drop frames and to
    // set sample times.
    position_ = std::max<int64_t>(0, *current);
    {
        std::lock_guard d(demuxLock_);
        clearQueues();
        // Queued packets belong to the old place and are gone by now. The file's start is added
        // back before converting to microseconds: position 50000000 with a start of 31000000 gives
        // 8100000. The backward flag picks a point at or before the target, and FillBuffer skips
        // the frames in between.
        const int64_t target = av_rescale_q(position_.load() + fileStart_, kUnits, AVRational{1, AV_TIME_BASE});
        av_seek_frame(fmt_, -1, target, AVSEEK_FLAG_BACKWARD);
    }
    for (CMediaFileStream* s : streams_) s->resetDecoder();
    if (active) {
        // Flushing ends on every pin before any thread starts, so new data is not thrown away as
        // part of the flush. Each restarted thread announces a segment at the new position.
        for (CMediaFileStream* s : running) s->DeliverEndFlush();
        for (CMediaFileStream* s : running) s->Active();
    }
    return S_OK;
}

HRESULT CMediaFileSource::GetPositions(int64_t* current, int64_t* stop) {
    // This is the position last sought to, not the progress of playback.
    if (current) *current = position_.load();
    if (stop) GetStopPosition(stop);
    return S_OK;
}

HRESULT CMediaFileSource::GetAvailable(int64_t* earliest, int64_t* latest) {
    if (earliest) *earliest = 0;
    if (latest) *latest = duration_;
    return S_OK;
}

// Rates other than normal speed are refused, in line with the 1.0 sent with every segment.
HRESULT CMediaFileSource::SetRate(double rate) { return rate == 1.0 ? S_OK : E_NOTIMPL; }

HRESULT CMediaFileSource::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT CMediaFileSource::GetPreroll(int64_t* preroll) {
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

HRESULT createMediaFileSource(const std::string& file, IBaseFilter** source) {
    if (!source) return E_POINTER;
    *source = nullptr;
    const std::string ext = extensionOf(file);
    if (!isRecording(ext) && !isPicture(ext)) return VFW_E_UNKNOWN_FILE_TYPE;
    ComPtr<IBaseFilter> filter;
    auto* obj = new CMediaFileSource(nullptr);
    // This takes the reference that keeps the new filter alive. If Load fails, the smart pointer
    // drops it and the caller's pointer stays null; on success detach hands it to the caller.
    obj->nonDelegatingQueryInterface(IID_IBaseFilter, filter.putVoid());
    HRESULT h = obj->Load(file.c_str(), nullptr);
    if (FAILED(h)) return h;
    *source = filter.detach();
    return S_OK;
}
