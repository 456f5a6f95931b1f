// An input pin of the ASF writer: one per profile stream. It takes uncompressed video (the
// subtypes of isWriterVideoSubtype, VIDEOINFOHEADER) or PCM audio (8 or 16 bits), encodes each
// buffer on the upstream streaming thread and hands the packets to the writer.
//
// The video pin answers IAMWMBufferPass: the callback sees every buffer before it is encoded, and
// a buffer whose WM_SampleExtensionGUID_OutputCleanPoint property it sets to a non-zero 4-byte
// value is encoded as a key frame.
//
// Locks: streamLock_ (the encoder; taken by Receive and by the writer when writing begins and
// ends) comes after the filter lock and before the writer's sink lock. callbackLock_ guards
// the buffer-pass callback only.
#pragma once

#include <memory>
#include <mutex>

#include "WMEncoders.h"
#include "WMInterfaces.h"
#include "platform/media/BaseInputPin.h"

class CWMAsfWriter;

class CWMWriterInputPin : public CBaseInputPin, public IAMWMBufferPass {
public:
    CWMWriterInputPin(CWMAsfWriter* writer, HRESULT* result, const char* name, const WMStreamData& stream);

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMWMBufferPass
    HRESULT SetNotify(IAMWMBufferPassCallback* callback) override;

    // CBasePin / CBaseInputPin
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

    const WMStreamData& stream() const { return stream_; }
    bool isVideo() const { return stream_.isVideo(); }

    // Writer side (filter thread). Creates the encoder for the connection type; fills the
    // stream's description (the codec parameters stay valid until stopEncoding).
    HRESULT startEncoding(WM_WRITER_STREAM* description);
    // Drains and frees the encoder, delivering what it still held.
    void stopEncoding();
    bool ended() const { return ended_.load(); }

private:
    void deliver(AVPacket* packet);  // streamLock_ held

    CWMAsfWriter* const writer_;
    const WMStreamData stream_;
    std::mutex streamLock_;
    std::unique_ptr<WMVideoEncoder> video_;    // guarded by streamLock_
    std::unique_ptr<WMAudioEncoder> audio_;    // guarded by streamLock_
    AVCodecParameters* parameters_ = nullptr;  // guarded by streamLock_; what the sinks were told
    int64_t buffers_ = 0;                      // guarded by streamLock_: for samples without times
    std::atomic<bool> ended_{false};
    std::mutex callbackLock_;
    ComPtr<IAMWMBufferPassCallback> callback_;  // guarded by callbackLock_
};
