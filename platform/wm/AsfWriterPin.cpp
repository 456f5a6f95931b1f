/*
 * Encodes the samples reaching one input pin of the ASF writer and passes the packets on. The
 * writer calls startEncoding to open the encoder for the connected type; Receive then feeds it on
 * the upstream thread, and stopEncoding drains it. Packets leave through deliver, which runs
 * inside the encoder calls and so under streamLock_. Key frames can be asked for by the
 * buffer-pass callback or by the writer, and both requests meet in Receive.
 */
#include "AsfWriterPin.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "AsfWriter.h"
#include "NSSBuffer.h"

CWMWriterInputPin::CWMWriterInputPin(CWMAsfWriter* writer, HRESULT* result, const char* name,
                                     const WMStreamData& stream)
    : CBaseInputPin("WM ASF Writer input", writer, &writer->filterLock(), result, name),
      writer_(writer),
      stream_(stream) {}

HRESULT CWMWriterInputPin::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // An audio pin falls through to the base class, so only video pins offer the buffer pass.
    if (riid == IID_IAMWMBufferPass && isVideo()) return getInterface(static_cast<IAMWMBufferPass*>(this), ppv);
    return CBaseInputPin::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CWMWriterInputPin::SetNotify(IAMWMBufferPassCallback* callback) {
    // A null callback turns the pass off: Receive then skips that step.
    std::lock_guard g(callbackLock_);
    callback_ = callback;
    return S_OK;
}

HRESULT CWMWriterInputPin::CheckMediaType(const CMediaType* type) {
    if (!type) return E_POINTER;
    if (isVideo()) {
        if (type->majortype != MEDIATYPE_Video || !isWriterVideoSubtype(type->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
        return validateVideoInfo(*type);
    }
    if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx) return VFW_E_TYPE_NOT_ACCEPTED;
    // The format block is checked before its fields are read below.
    HRESULT h = validateWaveFormat(*type);
    if (FAILED(h)) return h;
    const WAVEFORMATEX* wf = type->waveFormat();
    if (wf->wFormatTag != WAVE_FORMAT_PCM || (wf->wBitsPerSample != 8 && wf->wBitsPerSample != 16))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CWMWriterInputPin::startEncoding(WM_WRITER_STREAM* description) {
    std::lock_guard g(streamLock_);
    ended_ = false;
    buffers_ = 0;
    HRESULT h;
    const AVCodecContext* ctx = nullptr;
    if (isVideo()) {
        video_ = std::make_unique<WMVideoEncoder>();
        h = video_->open(stream_, CurrentMediaType());
        ctx = video_->context();
    } else {
        audio_ = std::make_unique<WMAudioEncoder>();
        h = audio_->open(stream_, CurrentMediaType());
        ctx = audio_->context();
    }
    // With both encoders gone, Receive answers VFW_E_WRONG_STATE until a later start succeeds.
    if (FAILED(h)) {
        video_.reset();
        audio_.reset();
        return h;
    }
    // The description gets a pointer to the pin's own copy, not a copy of its own. A restart frees
    // the previous one, so a pointer from an earlier start must not be used after this.
    avcodec_parameters_free(&parameters_);
    parameters_ = avcodec_parameters_alloc();
    if (!parameters_ || avcodec_parameters_from_context(parameters_, ctx) < 0) return E_OUTOFMEMORY;
    description->wStreamNum = stream_.number;
    description->majortype = stream_.majortype;
    description->codecpar = parameters_;
    description->timeBaseNum = ctx->time_base.num;
    description->timeBaseDen = ctx->time_base.den;
    description->bitrate = DWORD(ctx->bit_rate);
    description->bufferWindowMs = stream_.bufferWindowMs;
    return S_OK;
}

void CWMWriterInputPin::stopEncoding() {
    std::lock_guard g(streamLock_);
    // The sink calls deliver, which reads the time base from the encoder, so the encoders may only
    // be reset after both flushes. deliver must not lock streamLock_ itself: the mutex is not
    // recursive and is held here.
    const PacketSink sink = [this](AVPacket* p) { deliver(p); };
    if (video_) video_->flush(sink);
    if (audio_) audio_->flush(sink);
    video_.reset();
    audio_.reset();
}

void CWMWriterInputPin::deliver(AVPacket* packet) {
    const AVCodecContext* ctx = video_ ? video_->context() : audio_ ? audio_->context() : nullptr;
    if (!ctx) return;
    writer_->deliver(stream_, packet, ctx->time_base.num, ctx->time_base.den);
}

HRESULT CWMWriterInputPin::Receive(IMediaSample* sample) {
    HRESULT h = CBaseInputPin::Receive(sample);
    // Any result but S_OK, success codes such as S_FALSE included, goes straight back and the
    // sample is not encoded.
    if (h != S_OK) return h;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
    const long length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0, end = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &end));

    ComPtr<IAMWMBufferPassCallback> callback;
    {
        // The lock covers only the copy, so Notify runs without it and the callback may call
        // SetNotify. The local reference keeps the object alive meanwhile.
        std::lock_guard g(callbackLock_);
        callback = callback_;
    }
    bool forceKey = false;
    if (callback) {
        ComPtr<CNSSBuffer> buffer(new CNSSBuffer(data, DWORD(length), DWORD(sample->GetSize())));
        // The callback gets copies of the times; changes it makes to them do not reach the
        // encoder.
        REFERENCE_TIME s = start, e = end;
        callback->Notify(buffer.get(), this, &s, &e);
        uint32_t cleanPoint = 0;
        DWORD size = sizeof cleanPoint;
        if (SUCCEEDED(buffer->GetProperty(WM_SampleExtensionGUID_OutputCleanPoint, &cleanPoint, &size)) &&
            size == sizeof cleanPoint && cleanPoint != 0)
            forceKey = true;
    }

    std::lock_guard g(streamLock_);
    const PacketSink sink = [this](AVPacket* p) { deliver(p); };
    if (video_) {
        if (!timed) {
            const VIDEOINFOHEADER* vih = CurrentMediaType().videoInfo();
            // An untimed sample is placed by its count: with AvgTimePerFrame 333333 the third
            // buffer (buffers_ is 2) starts at 666666. Without a frame interval, 400000 (40 ms) is
            // used.
            start = buffers_ * (vih && vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : 400000);
        }
        ++buffers_;
        forceKey |= writer_->takeKeyFrameRequest();
        // The sample is not written after it reaches the writer, so its planes go to the codec as they are.
        h = video_->encode(data, length, std::max<REFERENCE_TIME>(start, 0), forceKey, sink, sample);
        // The writer's request was already taken above, so it must be put back when no frame came
        // out.
        if (h == S_FALSE && forceKey) writer_->requestKeyFrame();  // dropped for the rate: the next one
    } else if (audio_) {
        if (!timed) start = 0;  // later buffers follow on without gaps
        h = audio_->encode(data, length, std::max<REFERENCE_TIME>(start, 0), sink);
    } else {
        return VFW_E_WRONG_STATE;
    }
    if (FAILED(h)) {
        SetRuntimeError();
        writer_->NotifyEvent(EC_ERRORABORT, h, 0);
        return h;
    }
    return S_OK;
}

HRESULT CWMWriterInputPin::EndOfStream() {
    HRESULT h = CBaseInputPin::EndOfStream();
    if (h != S_OK) return h;
    // The exchange reports the end to the writer once per run, even if EndOfStream is repeated;
    // startEncoding clears the flag.
    if (!ended_.exchange(true)) writer_->inputEnded();
    return S_OK;
}
