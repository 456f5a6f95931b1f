// TKavroCCTVAF, the audio level detector: a copying transform that passes PCM sound through
// unchanged, measures the peak level of a buffer at most four times a second and reports
// detection changes as EC_DETECTION_CHANGED (1, state).
//
// Threads: buffers arrive on the upstream streaming thread (Transform, under the transform's
// receive lock); IKavroCCTVAF is called from the program's threads and touches only the
// detector's atomic Level and Threshold. Connection calls run on the graph's thread under the
// filter lock.
#pragma once

#include "common/KavroCCTVConsts.h"
#include "filters/detectors/Detectors.h"
#include "platform/media/TransformFilter.h"

class TKavroCCTVAF : public CTransformFilter, public IKavroCCTVAF {
public:
    explicit TKavroCCTVAF(IUnknown* outer);
    ~TKavroCCTVAF() override;

    // Class factory entry: a new filter (reference count 0).
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKavroCCTVAF
    HRESULT GetSoundLevel(int32_t* level) override;
    HRESULT SetThreshold(int32_t threshold) override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType* type) override;  // every type, at this stage
    // Both PCM with a WAVEFORMATEX, input 8 or 16 bits; else VFW_E_TYPE_NOT_ACCEPTED. Keeps the
    // input's format on success.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    // One buffer of one second of mono samples, aligned to a sample frame.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // Position 0: the input's connection type.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

private:
    WAVEFORMATEX format_{};    // guarded by the filter lock: the last accepted input format
    TAudioDetector detector_;  // Process/Reset on the streaming thread; Level, Threshold atomic
    bool notified_ = false;    // streaming thread only: the state last sent as an event
};
