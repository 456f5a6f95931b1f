/*
 * Files incoming frames by channel and lends them to readers. Active makes the slots and routes
 * channel 0; Receive copies a frame into the current channel's slot, advances the cycle and only
 * then routes, so a frame is filed before the input changes. GetSample marks its channel as
 * watched and hands out each stored frame at most once. SetCrossbar has to come before Active,
 * which makes slots for the channel count known at that moment.
 */
#include "TKavroCCTVBSiF_Pin.h"

#include <chrono>
#include <cstring>

#include "platform/media/BaseFilter.h"

TKavroCCTVBSiF_Pin::TKavroCCTVBSiF_Pin(CBaseFilter* filter, HRESULT* result)
    : CBaseInputPin("Null input pin", filter, &filter->filterLock(), result, "Input") {}

TKavroCCTVBSiF_Pin::~TKavroCCTVBSiF_Pin() {
    std::lock_guard guard(lock_);
    AllocateSlots(0);
    // AllocateSlots leaves the loans alone, so the slots' references to them are dropped here.
    for (Slot& slot : slots_) slot.lent.reset();
}

HRESULT TKavroCCTVBSiF_Pin::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKavroCCTVBSiP) return getInterface(static_cast<IKavroCCTVBSiP*>(this), ppv);
    return CBaseInputPin::nonDelegatingQueryInterface(riid, ppv);
}

// --- IKavroCCTVBSiP ------------------------------------------------------------------------------

HRESULT TKavroCCTVBSiF_Pin::GetSample(int32_t channel, TBridgeSample* sample) {
    if (!sample) return E_POINTER;
    std::lock_guard guard(lock_);
    if (channel < 0 || channel >= cycle_.Count()) return E_INVALIDARG;
    if (filter_->IsStopped()) return VFW_E_NOT_RUNNING;
    // Watching comes before the check for a frame: a channel's first request usually finds
    // nothing, but it puts the channel into the cycle so that later frames can arrive.
    cycle_.Watch(channel);
    Slot& slot = slots_[size_t(channel)];
    if (slot.record.lActual == 0 || slot.newest < 0) return VFW_E_BUFFER_UNDERFLOW;
    // The previous loan of this channel ends here: its reader has finished with it.
    slot.lent = slot.buffers[size_t(slot.newest)];
    *sample = slot.record;
    sample->pbBuffer = slot.lent->data();
    sample->reserved = 0;
    // Marks the frame as taken. Until Receive stores another one, further calls get
    // VFW_E_BUFFER_UNDERFLOW and the current loan stays in place.
    slot.record.lActual = 0;
    return S_OK;
}

HRESULT TKavroCCTVBSiF_Pin::SetCrossbar(TKavroCCTVCrossBar* crossbar) {
    if (!crossbar || crossbar->Count < 0 || crossbar->Count > kMaxBridgeChannels) return E_POINTER;
    std::lock_guard guard(lock_);
    // Only the pointer is kept, so the caller's record must stay valid while the pin uses it.
    crossbar_ = crossbar;
    // This also sets the current channel to -1, so Receive drops frames until the next Active.
    cycle_.Reset(crossbar->Count);
    return S_OK;
}

// --- connection ----------------------------------------------------------------------------------

HRESULT TKavroCCTVBSiF_Pin::CheckMediaType(const CMediaType* type) {
    if (!type) return E_POINTER;
    if (!(type->majortype == MEDIATYPE_Video)) return VFW_E_TYPE_NOT_ACCEPTED;
    return SUCCEEDED(validateVideoInfo(*type)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TKavroCCTVBSiF_Pin::SetMediaType(const CMediaType* type) {
    const HRESULT hr = CBaseInputPin::SetMediaType(type);
    std::lock_guard guard(lock_);
    const VIDEOINFOHEADER* vih = SUCCEEDED(hr) ? type->videoInfo() : nullptr;
    if (vih) {
        format_ = vih->bmiHeader;
    } else {
        format_ = BITMAPINFOHEADER{};
    }
    return hr;
}

// --- state ---------------------------------------------------------------------------------------

void TKavroCCTVBSiF_Pin::AllocateSlots(int32_t size) {
    for (int c = 0; c < kMaxBridgeChannels; ++c) {
        Slot& slot = slots_[size_t(c)];
        slot.record = TBridgeSample{};
        slot.buffers = {};
        slot.newest = -1;
        // slot.lent stays: a source may still be copying from it.
        if (size > 0 && c < cycle_.Count()) {
            slot.record.cbBuffer = size;
            slot.record.bmiHeader = format_;
            slot.buffers[0] = std::make_shared<std::vector<BYTE>>(size_t(size));
            slot.buffers[1] = std::make_shared<std::vector<BYTE>>(size_t(size));
        }
    }
    cycle_.ForgetWatchers();
}

void TKavroCCTVBSiF_Pin::Route(int c) {
    IAMCrossbar* crossbar = nullptr;
    int32_t output = -1, input = -1, delay = 0;
    {
        // The values are copied under the lock because the crossbar call and the delay below run
        // without holding it.
        std::lock_guard guard(lock_);
        if (!crossbar_ || c < 0 || c >= crossbar_->Count) return;
        crossbar = crossbar_->Crossbar;
        output = crossbar_->OutputPin;
        input = crossbar_->InputPins[c];
        delay = crossbar_->SwitchDelay;
    }
    if (crossbar) crossbar->Route(output, input);
    if (delay > 0) {
        std::unique_lock guard(lock_);
        // The predicate is checked before waiting too, so a stop signalled just before this point
        // skips the delay instead of being missed.
        stopped_.wait_for(guard, std::chrono::milliseconds(delay), [this] { return stopping_; });
    }
}

HRESULT TKavroCCTVBSiF_Pin::Active() {
    int first;
    {
        std::lock_guard guard(lock_);
        // Has to be cleared before Route below, which would otherwise skip its switch delay.
        stopping_ = false;
        cycle_.Deactivate();
        first = cycle_.Next();
        // Needs the cycle's count and the connected format; a biSizeImage of 0 leaves the slots
        // without buffers, and Receive then fails.
        AllocateSlots(int32_t(format_.biSizeImage));
    }
    Route(first);
    return CBaseInputPin::Active();
}

HRESULT TKavroCCTVBSiF_Pin::Inactive() {
    {
        std::lock_guard guard(lock_);
        // Set and signalled before the base class stops the pin, so a Receive sleeping in its
        // switch delay returns early.
        stopping_ = true;
    }
    stopped_.notify_all();
    const HRESULT hr = CBaseInputPin::Inactive();
    std::lock_guard guard(lock_);
    AllocateSlots(0);
    cycle_.Deactivate();
    return hr;
}

HRESULT TKavroCCTVBSiF_Pin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
    const long length = sample->GetActualDataLength();
    int next;
    {
        std::lock_guard guard(lock_);
        const int c = cycle_.Current();
        if (c < 0 || c >= cycle_.Count()) return S_OK;  // no crossbar: nothing to file
        Slot& slot = slots_[size_t(c)];
        // A slot without buffers has cbBuffer 0, so this check guards the buffer pointer as well
        // as the copy length.
        if (length < 0 || length > slot.record.cbBuffer || slot.record.cbBuffer == 0) return E_FAIL;
        // Never the buffer its source is reading.
        const int target = slot.lent && slot.lent == slot.buffers[0] ? 1 : 0;
        REFERENCE_TIME start = 0, stop = 0;
        const HRESULT timed = sample->GetTime(&start, &stop);
        if (timed == S_OK || timed == VFW_S_NO_STOP_TIME) {
            slot.record.tStart = start;
            slot.record.tStop = timed == S_OK ? stop : start + 1;
        }
        std::memcpy(slot.buffers[size_t(target)]->data(), data, size_t(length));
        slot.newest = target;
        slot.record.lActual = int32_t(length);
        next = cycle_.Next();
    }
    // When no other channel is watched, next is -1 and Route returns at once, without switching or
    // waiting.
    Route(next);
    return S_OK;
}

int TKavroCCTVBSiF_Pin::CurrentChannel() {
    std::lock_guard guard(lock_);
    return cycle_.Current();
}
