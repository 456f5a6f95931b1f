/*
 * Provides small filters, an event graph and a hand-set clock, so that a test can drive one filter
 * without a real graph. TestPushPin turns a Frame into a sample and delivers it downstream;
 * TestCapturePin copies what arrives into a list and can hold the sender at a gate. Streaming
 * threads and the test meet through a lock and a condition variable in the capture pin, graph and
 * clock: state changes notify, and the waitFor methods check their condition again until it holds
 * or time runs out. Time on the clock moves only through setTime.
 */
#include "FilterHarness.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/media/AMEvent.h"
#include "platform/media/Allocator.h"

namespace {
// Shared by the push source and the capture sink, so the class id does not tell them apart.
const CLSID kTestFilterClsid{0x6B1A0C01, 0x2D7E, 0x4C3A, {0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0xFF, 0x01}};
}

// --- push source ------------------------------------------------------------------------------------

TestPushPin::TestPushPin(TestPushSource* filter, HRESULT* result)
    : CBaseOutputPin("Test push pin", filter, &filter->filterLock(), result, "Out") {}

HRESULT TestPushPin::CheckMediaType(const CMediaType* type) {
    // An empty list means any type will do; otherwise the type must equal one of the offered
    // entries.
    if (offered.empty()) return S_OK;
    for (const CMediaType& mt : offered)
        if (mt == *type) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestPushPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    // This is a success code, so an enumeration ends here without an error.
    if (size_t(position) >= offered.size()) return VFW_S_NO_MORE_ITEMS;
    *type = offered[size_t(position)];
    return S_OK;
}

// Merges the test's bufferRequest with what the other side asks for. Size and alignment take the
// larger value; the buffer count does so only with honourRequest. With 4 wanted and 8 requested,
// that gives 8 buffers when it is set and 4 when it is not.
HRESULT TestPushPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES want = bufferRequest;
    // A size of 0 means "fit the media type": its sample size is used, or 4096 when the type gives
    // none.
    if (want.cbBuffer == 0) want.cbBuffer = mt_.GetSampleSize() ? int32_t(mt_.GetSampleSize()) : 4096;
    if (honourRequest) want.cBuffers = std::max(want.cBuffers, request->cBuffers);
    want.cbBuffer = std::max(want.cbBuffer, request->cbBuffer);
    want.cbAlign = std::max({1, want.cbAlign, request->cbAlign});
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked; that counts as a failure.
    return actual.cbBuffer >= want.cbBuffer && actual.cBuffers >= want.cBuffers ? S_OK : E_FAIL;
}

// Takes a buffer from the connection's allocator, fills it and delivers it on the calling thread,
// so a closed gate downstream blocks the caller too.
HRESULT TestPushPin::push(const Frame& frame) {
    ComPtr<IMediaSample> sample;
    HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    // Checked before the copy, since the buffer size was settled at connection time and the frame
    // may be larger. On this return the ComPtr gives the sample back.
    if (long(frame.data.size()) > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    if (!frame.data.empty()) std::memcpy(p, frame.data.data(), frame.data.size());
    sample->SetActualDataLength(long(frame.data.size()));
    if (frame.hasTime) {
        // SetTime takes pointers to non-const values, and frame is const, so the times go through
        // locals.
        REFERENCE_TIME start = frame.start, stop = frame.stop;
        sample->SetTime(&start, &stop);
    }
    // Both flags are written even when false, so the sample does not depend on what it held
    // before.
    sample->SetSyncPoint(frame.syncPoint);
    sample->SetDiscontinuity(frame.discontinuity);
    return Deliver(sample.get());
}

HRESULT TestPushPin::push(std::vector<BYTE> data, REFERENCE_TIME start, REFERENCE_TIME stop) {
    Frame f;
    f.data = std::move(data);
    f.hasTime = true;
    f.start = start;
    f.stop = stop;
    return push(f);
}

TestPushSource::TestPushSource() : CBaseFilter("Test push source", nullptr, kTestFilterClsid) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<TestPushPin>(this, &hr);
}

// --- capture sink -----------------------------------------------------------------------------------

TestCapturePin::TestCapturePin(TestCaptureSink* filter, HRESULT* result)
    : CBaseInputPin("Test capture pin", filter, &filter->filterLock(), result, "In") {}

// With no accept function set, the pin takes any type.
HRESULT TestCapturePin::CheckMediaType(const CMediaType* type) { return accept ? accept(*type) : S_OK; }

HRESULT TestCapturePin::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (size_t(position) >= offered.size()) return VFW_S_NO_MORE_ITEMS;
    *type = offered[size_t(position)];
    return S_OK;
}

HRESULT TestCapturePin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    std::lock_guard guard(*CBasePin::lock_);
    // Made on first request and kept, so later calls return the same allocator and NotifyAllocator
    // can compare against it.
    if (!own_) own_ = ComPtr<IMemAllocator>(new CMemAllocator());
    *allocator = own_.get();
    // The caller receives a reference of its own and has to release it; own_ keeps the pin's.
    own_->AddRef();
    return S_OK;
}

HRESULT TestCapturePin::NotifyAllocator(IMemAllocator* allocator, bool readOnly) {
    std::lock_guard guard(*CBasePin::lock_);
    // With insistOwnAllocator set, a foreign allocator is refused, and so is any allocator if
    // GetAllocator was never called.
    if (insistOwnAllocator && (!own_ || allocator != own_.get())) return E_FAIL;
    return CBaseInputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT TestCapturePin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    if (!hasRequirements) return E_NOTIMPL;
    *props = requirements;
    return S_OK;
}

// Records the sample first and blocks at the gate afterwards, so a test can see a sample in the
// list while its sender is still held.
HRESULT TestCapturePin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE is passed on as well as errors, so samples the base class turns away are not
    // recorded.
    if (hr != S_OK) return hr;
    Received r;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    // The address is kept only to tell which buffer was used. The bytes are copied, because the
    // buffer may be filled again once the sample is released.
    r.buffer = p;
    r.data.assign(p, p + sample->GetActualDataLength());
    REFERENCE_TIME start = 0, stop = 0;
    r.hasTime = SUCCEEDED(sample->GetTime(&start, &stop));
    r.start = start;
    r.stop = stop;
    r.syncPoint = sample->IsSyncPoint() == S_OK;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.thread = std::this_thread::get_id();
    std::unique_lock guard(recordLock_);
    received_.push_back(std::move(r));
    changed_.notify_all();
    // Waiting releases recordLock_, so received() and openGate() work meanwhile. Stopping and
    // flushing are only noticed on a notify, which is why BeginFlush and TestCaptureSink::Stop
    // both send one.
    changed_.wait(guard, [this] { return !gateClosed_ || IsStopped() || IsFlushing(); });
    return S_OK;
}

HRESULT TestCapturePin::EndOfStream() {
    HRESULT hr = CBaseInputPin::EndOfStream();
    // An end of stream that the base class does not accept with S_OK is not counted.
    if (hr != S_OK) return hr;
    std::lock_guard guard(recordLock_);
    ++eos_;
    changed_.notify_all();
    return S_OK;
}

HRESULT TestCapturePin::BeginFlush() {
    // The base call comes before the notify, so a Receive woken at the gate already finds the pin
    // flushing.
    CBaseInputPin::BeginFlush();
    std::lock_guard guard(recordLock_);
    ++beginFlushes_;
    changed_.notify_all();
    return S_OK;
}

HRESULT TestCapturePin::EndFlush() { return CBaseInputPin::EndFlush(); }

void TestCapturePin::closeGate() {
    std::lock_guard guard(recordLock_);
    gateClosed_ = true;
}

void TestCapturePin::openGate() {
    std::lock_guard guard(recordLock_);
    gateClosed_ = false;
    changed_.notify_all();
}

// pred runs with recordLock_ held, so it should look only at the list it is given and not call
// received() or receivedCount(), which take the same lock. The result is false if pred still fails
// at the timeout.
bool TestCapturePin::waitUntil(const std::function<bool(const std::vector<Received>&)>& pred, long timeoutMs) {
    std::unique_lock guard(recordLock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return pred(received_); });
}

bool TestCapturePin::waitForSamples(size_t count, long timeoutMs) {
    return waitUntil([count](const std::vector<Received>& r) { return r.size() >= count; }, timeoutMs);
}

bool TestCapturePin::waitForEndOfStream(int count, long timeoutMs) {
    std::unique_lock guard(recordLock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return eos_ >= count; });
}

std::vector<TestCapturePin::Received> TestCapturePin::received() {
    // Returns a copy, so the test can read it while more samples arrive.
    std::lock_guard guard(recordLock_);
    return received_;
}

size_t TestCapturePin::receivedCount() {
    std::lock_guard guard(recordLock_);
    return received_.size();
}

int TestCapturePin::endOfStreamCount() {
    std::lock_guard guard(recordLock_);
    return eos_;
}

int TestCapturePin::beginFlushCount() {
    std::lock_guard guard(recordLock_);
    return beginFlushes_;
}

TestCaptureSink::TestCaptureSink() : CBaseFilter("Test capture sink", nullptr, kTestFilterClsid) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<TestCapturePin>(this, &hr);
}

HRESULT TestCaptureSink::Stop() {
    // The base class stops first, so the held Receive wakes to a stopped filter. The gate stays
    // open afterwards; a test that wants it shut for the next run must close it again.
    const HRESULT hr = CBaseFilter::Stop();
    pin_->openGate();  // a Receive held at the gate must not outlive the stop
    return hr;
}

// --- graph stand-in ---------------------------------------------------------------------------------

TestEventGraph::TestEventGraph() = default;

HRESULT TestEventGraph::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFilterGraph) return getInterface(static_cast<IFilterGraph*>(this), ppv);
    if (riid == IID_IMediaEventSink) return getInterface(static_cast<IMediaEventSink*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

// The graph keeps no list of its filters: adding hands the filter this graph and a name, and
// removing hands it null for both.
HRESULT TestEventGraph::AddFilter(IBaseFilter* filter, const char* name) {
    return filter ? filter->JoinFilterGraph(this, name) : E_POINTER;
}

HRESULT TestEventGraph::RemoveFilter(IBaseFilter* filter) {
    return filter ? filter->JoinFilterGraph(nullptr, nullptr) : E_POINTER;
}

HRESULT TestEventGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    return out && in ? out->Connect(in, type) : E_POINTER;
}

HRESULT TestEventGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard guard(lock_);
    events_.push_back({code, param1, param2});
    changed_.notify_all();
    return S_OK;
}

std::vector<TestEventGraph::Event> TestEventGraph::events() {
    std::lock_guard guard(lock_);
    return events_;
}

// Events are never taken out of the list, so one that came before the call satisfies the wait, and
// a second wait for the same code returns at once.
bool TestEventGraph::waitForEvent(long code, long timeoutMs) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(events_.begin(), events_.end(), [code](const Event& e) { return e.code == code; });
    });
}

// --- clock ------------------------------------------------------------------------------------------

TestClock::TestClock() = default;

HRESULT TestClock::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IReferenceClock) return getInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT TestClock::GetTime(REFERENCE_TIME* time) {
    if (!time) return E_POINTER;
    std::lock_guard guard(lock_);
    *time = now_;
    return S_OK;
}

// With the clock at 100, a base of 80 and a stream time of 15 are due at 95, so the event is set
// at once and nothing is stored. A stream time of 30 is due at 110 and waits for setTime. The
// event is stored as a plain pointer and must live until it fires or is unadvised.
HRESULT TestClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, CAMEvent* event, uintptr_t* cookie) {
    if (!event || !cookie) return E_POINTER;
    std::lock_guard guard(lock_);
    const REFERENCE_TIME due = baseTime + streamTime;
    *cookie = next_++;
    if (due <= now_)
        event->Set();
    else
        advises_.push_back({*cookie, due, event});
    changed_.notify_all();
    return S_OK;
}

HRESULT TestClock::AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, CAMEvent*, uintptr_t*) { return E_NOTIMPL; }

HRESULT TestClock::Unadvise(uintptr_t cookie) {
    std::lock_guard guard(lock_);
    const auto before = advises_.size();
    advises_.erase(
        std::remove_if(advises_.begin(), advises_.end(), [cookie](const Advise& a) { return a.cookie == cookie; }),
        advises_.end());
    changed_.notify_all();
    // S_FALSE means nothing was pending under this cookie, as after an advise that has already
    // fired.
    return advises_.size() < before ? S_OK : S_FALSE;
}

void TestClock::setTime(REFERENCE_TIME time) {
    std::lock_guard guard(lock_);
    now_ = time;
    // Fires what has come due and removes it, so an advise goes off once; setting the clock back
    // does not bring it back.
    for (auto it = advises_.begin(); it != advises_.end();) {
        if (it->due <= now_) {
            it->event->Set();
            it = advises_.erase(it);
        } else {
            ++it;
        }
    }
    changed_.notify_all();
}

size_t TestClock::pendingAdvises() {
    std::lock_guard guard(lock_);
    return advises_.size();
}

// Lets a test wait until a streaming thread has asked for a wake-up before it moves the time. Only
// pending advises count, not those that were due at once.
bool TestClock::waitForAdvises(size_t count, long timeoutMs) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return advises_.size() >= count; });
}

// --- helpers ----------------------------------------------------------------------------------------

ComPtr<IPin> findPin(IBaseFilter* filter, const char* name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.put());
    return pin;
}

// Works through the filters in the order given and carries on after a failure, returning the first
// error. Other success codes such as S_FALSE come back as S_OK; runAll and stopAll follow the same
// rule.
HRESULT pauseAll(const std::vector<IBaseFilter*>& filters) {
    HRESULT result = S_OK;
    for (IBaseFilter* f : filters) {
        const HRESULT hr = f->Pause();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

// All filters get the same start time, so they share one time base.
HRESULT runAll(const std::vector<IBaseFilter*>& filters, REFERENCE_TIME start) {
    HRESULT result = S_OK;
    for (IBaseFilter* f : filters) {
        const HRESULT hr = f->Run(start);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

// A failing Stop does not keep the filters after it from being stopped.
HRESULT stopAll(const std::vector<IBaseFilter*>& filters) {
    HRESULT result = S_OK;
    for (IBaseFilter* f : filters) {
        const HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

std::vector<BYTE> filledFrame(size_t size, BYTE value) { return std::vector<BYTE>(size, value); }
