// TKavroCCTVBSiF_Pin: the input pin "Input" of the bridge sink. It takes the frames of a shared
// multi-input card in the card's own graph (the bridge graph), files each one in the slot of the
// channel that was routed when it arrived, switches the card's crossbar to the next watched
// channel and hands the newest frame of a channel to that channel's bridge source (GetSample).
//
// Every slot has two buffers. A frame is written into the buffer that is not lent out; GetSample
// lends the buffer holding the newest frame, and the slot keeps a reference to it until the same
// channel asks again. So a source reads pixels that the sink never writes while they are lent,
// even when the slots are made anew (graph started or stopped) during the copy. One reader per
// channel, which the bridge sources are (one fill loop each).
//
// Threads: Receive on the card's streaming thread; GetSample on the sources' streaming threads;
// Active/Inactive on the thread that changes the bridge graph's state (filter lock held). lock_
// guards slots, format, cycle and crossbar pointer; routing and the switch delay run outside it.
// Lock order: filter lock, lock_.
#pragma once

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "BridgeChannelCycle.h"
#include "common/KavroCCTVConsts.h"
#include "platform/media/BaseInputPin.h"

class TKavroCCTVBSiF_Pin : public CBaseInputPin, public IKavroCCTVBSiP {
public:
    TKavroCCTVBSiF_Pin(CBaseFilter* filter, HRESULT* result);
    ~TKavroCCTVBSiF_Pin() override;

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKavroCCTVBSiP
    HRESULT GetSample(int32_t channel, TBridgeSample* sample) override;
    HRESULT SetCrossbar(TKavroCCTVCrossBar* crossbar) override;

    // CBasePin / CBaseInputPin
    // Video with a well-formed VIDEOINFOHEADER (the slots are sized from it).
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Receive(IMediaSample* sample) override;

    // The channel routed now (-1 before activation); for tests and diagnostics.
    int CurrentChannel();

private:
    struct Slot {
        TBridgeSample record{};  // pbBuffer unused here; filled in when lent
        std::array<std::shared_ptr<std::vector<BYTE>>, 2> buffers;
        int newest = -1;                        // buffer holding the newest frame
        std::shared_ptr<std::vector<BYTE>> lent;  // the buffer the channel's source reads now
    };

    // Frees and (size > 0) makes the slots anew; every channel unwatched. lock_ held.
    void AllocateSlots(int32_t size);
    // Routes channel c on the crossbar and sleeps the switch delay (cut short by Inactive).
    void Route(int c);

    std::mutex lock_;
    std::array<Slot, kMaxBridgeChannels> slots_;  // guarded by lock_
    BITMAPINFOHEADER format_{};                   // guarded by lock_
    TBridgeChannelCycle cycle_;                   // guarded by lock_
    TKavroCCTVCrossBar* crossbar_ = nullptr;      // guarded by lock_; the program's record
    bool stopping_ = false;                       // guarded by lock_; wakes the switch delay
    std::condition_variable stopped_;
};
