/*
 * Passes one input stream on to several outputs without converting it. The input pin hands
 * samples, end of stream, flushes and segments to forEachConnected, which calls the matching
 * Deliver method on the connected outputs in turn. Output pins take their media type from the
 * input, so the input has to be connected first. Connecting or disconnecting an output changes the
 * pin list under the filter lock plus an exclusive outputsLock_, while delivery holds outputsLock_
 * shared.
 */
#include "InfTee.h"

#include <algorithm>
#include <string>

#include "platform/media/BuiltinFilters.h"
#include "NullRenderer.h"

// --- input pin -------------------------------------------------------------------------------------

CInfTeeInputPin::CInfTeeInputPin(CInfTee* tee, HRESULT* result)
    : CBaseInputPin("Infinite tee input pin", tee, &tee->filterLock(), result, "Input"), tee_(tee) {}

HRESULT CInfTeeInputPin::CheckMediaType(const CMediaType* type) {
    HRESULT hr = checkWellFormedType(*type);
    if (hr != S_OK) return hr;
    std::shared_lock guard(tee_->outputsLock_);
    // A new input type must also suit the branches already connected, because samples reach them
    // unconverted.
    for (auto& out : tee_->outputs_)
        if (out->IsConnected() && out->GetConnected()->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Counts any result other than S_OK as a refusal and keeps the first one. Results of S_FALSE,
// S_OK, E_FAIL give S_OK; S_FALSE, E_FAIL give S_FALSE. With no output connected the result is
// S_OK, so an unused tee does not stop the source.
template <class Fn>
HRESULT CInfTee::forEachConnected(Fn fn) {
    std::shared_lock guard(outputsLock_);
    HRESULT first = S_OK;
    int ok = 0, tried = 0;
    for (auto& out : outputs_) {
        if (!out->IsConnected()) continue;
        ++tried;
        const HRESULT hr = fn(out.get());
        if (hr == S_OK)
            ++ok;
        else if (first == S_OK)
            first = hr;
    }
    // One broken branch must not starve the others; only when all refuse does upstream hear it.
    return (tried > 0 && ok == 0) ? first : S_OK;
}

HRESULT CInfTeeInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return tee_->forEachConnected([sample](CInfTeeOutputPin* out) { return out->Deliver(sample); });
}

HRESULT CInfTeeInputPin::EndOfStream() {
    HRESULT hr = CBaseInputPin::EndOfStream();
    if (hr != S_OK) return hr;
    tee_->forEachConnected([](CInfTeeOutputPin* out) { return out->DeliverEndOfStream(); });
    return S_OK;
}

HRESULT CInfTeeInputPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    tee_->forEachConnected([](CInfTeeOutputPin* out) { return out->DeliverBeginFlush(); });
    return S_OK;
}

HRESULT CInfTeeInputPin::EndFlush() {
    // The reverse order of BeginFlush: the branches end their flush before the input pin does, so
    // no new sample is let in while a branch is still flushing.
    tee_->forEachConnected([](CInfTeeOutputPin* out) { return out->DeliverEndFlush(); });
    return CBaseInputPin::EndFlush();
}

HRESULT CInfTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    tee_->forEachConnected([&](CInfTeeOutputPin* out) { return out->DeliverNewSegment(start, stop, rate); });
    return S_OK;
}

// --- output pins -----------------------------------------------------------------------------------

CInfTeeOutputPin::CInfTeeOutputPin(CInfTee* tee, HRESULT* result, const char* name)
    : CBaseOutputPin("Infinite tee output pin", tee, &tee->filterLock(), result, name), tee_(tee) {}

HRESULT CInfTeeOutputPin::CheckConnect(IPin* pin) {
    // A caller may still hold a retired pin, but a connection made on it would lie outside
    // outputs_ and get no samples.
    if (retired) return E_UNEXPECTED;
    if (!tee_->input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CInfTeeOutputPin::CheckMediaType(const CMediaType* type) {
    if (!tee_->input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    return *type == tee_->input_->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CInfTeeOutputPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (!tee_->input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = tee_->input_->CurrentMediaType();
    return S_OK;
}

HRESULT CInfTeeOutputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    tee_->outputConnected();
    return S_OK;
}

HRESULT CInfTeeOutputPin::Disconnect() {
    std::lock_guard guard(*lock_);
    const HRESULT hr = CBaseOutputPin::Disconnect();
    if (hr == S_OK) tee_->outputDisconnected(this);
    return hr;
}

HRESULT CInfTeeOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // The input's samples are passed on as they are; this allocator only has to exist.
    ALLOCATOR_PROPERTIES want = *request;
    // Values below 1 are raised, so a request for 0 buffers of 0 bytes becomes 1 buffer of 1 byte;
    // larger wishes stay.
    want.cBuffers = std::max(1, want.cBuffers);
    want.cbBuffer = std::max(1, want.cbBuffer);
    want.cbAlign = std::max(1, want.cbAlign);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&want, &actual);
}

// --- filter ----------------------------------------------------------------------------------------

CInfTee::CInfTee(IUnknown* outer) : CBaseFilter("Infinite Pin Tee", outer, CLSID_InfTee) {
    HRESULT hr = S_OK;
    input_ = std::make_unique<CInfTeeInputPin>(this, &hr);
    std::lock_guard guard(filterLock_);
    addOutput();
}

CInfTee::~CInfTee() = default;

CUnknown* CInfTee::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CInfTee(outer);
}

int CInfTee::GetPinCount() {
    std::lock_guard guard(filterLock_);
    return 1 + int(outputs_.size());
}

// Index 0 is the input and n maps to outputs_[n - 1]. Indexes shift when a pin retires: once
// Output1 has left, GetPin(1) returns Output2.
CBasePin* CInfTee::GetPin(int n) {
    std::lock_guard guard(filterLock_);
    if (n == 0) return input_.get();
    if (n < 1 || n > int(outputs_.size())) return nullptr;
    return outputs_[size_t(n - 1)].get();
}

void CInfTee::addOutput() {
    HRESULT hr = S_OK;
    // Numbers are not reused: if Output1 retires while Output2 is the spare, the next pin is
    // Output3.
    const std::string name = "Output" + std::to_string(nextNumber_++);
    auto pin = std::make_unique<CInfTeeOutputPin>(this, &hr, name.c_str());
    std::unique_lock guard(outputsLock_);
    outputs_.push_back(std::move(pin));
    IncrementPinVersion();
}

void CInfTee::outputConnected() {
    // Read without outputsLock_: the caller's filter lock already keeps writers out, and a shared
    // hold here would deadlock with the exclusive one in addOutput.
    for (auto& out : outputs_)
        if (!out->IsConnected()) return;
    addOutput();
}

void CInfTee::outputDisconnected(CInfTeeOutputPin* pin) {
    // The pin just disconnected is counted too. If Output2 is already spare when Output1
    // disconnects, the count is 2 and Output1 goes; at 1 it stays as the spare.
    const auto spares = std::count_if(outputs_.begin(), outputs_.end(), [](auto& p) { return !p->IsConnected(); });
    if (spares < 2) return;
    std::unique_lock guard(outputsLock_);
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [pin](auto& p) { return p.get() == pin; });
    if (it == outputs_.end()) return;
    pin->retired = true;
    // Ownership moves before the erase, which then removes an empty pointer. Erasing first would
    // destroy the pin while its own Disconnect is still running.
    retired_.push_back(std::move(*it));
    outputs_.erase(it);
    IncrementPinVersion();
}

namespace {

BuiltinFilterInfo infTeeInfo() {
    BuiltinFilterInfo info;
    info.clsid = CLSID_InfTee;
    info.name = "Infinite Pin Tee Filter";
    info.category = CLSID_LegacyAmFilterCategory;
    // Keeps automatic graph building from picking the tee; it has to be added explicitly.
    info.merit = MERIT_DO_NOT_USE;
    BuiltinFilterInfo::Pin in;
    in.output = false;
    in.types = {{GUID_NULL, GUID_NULL}};
    BuiltinFilterInfo::Pin out;
    out.output = true;
    out.types = {{GUID_NULL, GUID_NULL}};
    out.many = true;
    info.pins = {in, out};
    return info;
}

// Registration happens as a side effect of initialising this constant, before anything asks for
// the filter by name.
[[maybe_unused]] const bool registered = registerBuiltinFilter(infTeeInfo(), &CInfTee::CreateInstance);

}  // namespace
