/*
 * Passes samples from input to output, letting Transform work on them directly where both sides
 * share an allocator and on a copy where they do not. The pins negotiate this: GetAllocator and
 * NotifyAllocator on the input relay to a connected downstream pin, and DecideAllocator on the
 * output offers the input's allocator. Receive compares the two allocators for each sample, so it
 * follows whatever was agreed last. Media types are tied in the same way, each pin checking
 * against the other's connection.
 */
#include "TransInPlaceFilter.h"

#include <algorithm>
#include <cstring>

// --- input pin -------------------------------------------------------------------------------------

CTransInPlaceInputPin::CTransInPlaceInputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* result,
                                             const char* name)
    : CTransformInputPin(objectName, filter, result, name), inPlace_(filter) {}

HRESULT CTransInPlaceInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    std::lock_guard guard(*lock_);
    CTransformOutputPin* out = inPlace_->output_.get();
    if (out && out->IsConnected()) {
        // An upstream pin that adopts this allocator writes straight into downstream's buffers, so
        // no copy is needed. If downstream offers none, the base supplies one.
        const HRESULT hr = out->ConnectedIMemInputPin()->GetAllocator(allocator);
        if (SUCCEEDED(hr)) return hr;
    }
    return CTransformInputPin::GetAllocator(allocator);
}

HRESULT CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* allocator, bool readOnly) {
    if (!allocator) return E_POINTER;
    std::lock_guard guard(*lock_);
    auto* out = static_cast<CTransInPlaceOutputPin*>(inPlace_->output_.get());
    // Nothing is offered when the output already uses this allocator. A read-only allocator is
    // also held back from the output if the filter modifies data: sharing it would make Transform
    // write into buffers that upstream wants unchanged.
    if (out && out->IsConnected() && out->PeekAllocator() != allocator && !(readOnly && inPlace_->ModifiesData())) {
        // Offer the new upstream allocator downstream; if it is refused, the output keeps its
        // own and samples are copied.
        if (SUCCEEDED(out->ConnectedIMemInputPin()->NotifyAllocator(allocator, readOnly))) out->SetAllocator(allocator);
    }
    // The input records the allocator whatever downstream answered. A refusal only leaves the two
    // pins with different allocators, which Receive detects.
    return CTransformInputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    if (!props) return E_POINTER;
    CTransformOutputPin* out = inPlace_->output_.get();
    if (out && out->IsConnected()) return out->ConnectedIMemInputPin()->GetAllocatorRequirements(props);
    return E_NOTIMPL;
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* type) {
    HRESULT hr = inPlace_->CheckInputType(type);
    // Any result but S_OK counts as a refusal, S_FALSE included, and is handed back as it is.
    if (hr != S_OK) return hr;
    CTransformOutputPin* out = inPlace_->output_.get();
    // The output carries the same type as the input, so a type that downstream would refuse cannot
    // be taken here once the output is connected.
    if (out && out->IsConnected())
        return out->GetConnected()->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CTransInPlaceInputPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    CTransformOutputPin* out = inPlace_->output_.get();
    // Without a connected output the filter has no type of its own to suggest, so the list is
    // empty and upstream has to propose one.
    if (!out || !out->IsConnected() || position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = out->CurrentMediaType();
    return S_OK;
}

// --- output pin ------------------------------------------------------------------------------------

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* result,
                                               const char* name)
    : CTransformOutputPin(objectName, filter, result, name), inPlace_(filter) {}

HRESULT CTransInPlaceOutputPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    CTransformInputPin* in = inPlace_->input_.get();
    // The input has to connect first, since its type is the one the output can offer.
    if (!in || !in->IsConnected()) return E_UNEXPECTED;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = in->CurrentMediaType();
    return S_OK;
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* type) {
    CTransformInputPin* in = inPlace_->input_.get();
    if (!in || !in->IsConnected()) return E_UNEXPECTED;
    if (*type != in->CurrentMediaType()) return VFW_E_TYPE_NOT_ACCEPTED;
    return inPlace_->CheckInputType(type);
}

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    if (!pin || !allocator) return E_POINTER;
    *allocator = nullptr;
    auto* in = static_cast<CTransInPlaceInputPin*>(inPlace_->input_.get());
    // An unconnected input, or one with no allocator yet, leaves nothing to share and leads to the
    // base's choice below.
    IMemAllocator* shared = in && in->IsConnected() ? in->PeekAllocator() : nullptr;
    if (shared && !(in->IsReadOnly() && inPlace_->ModifiesData())) {
        ALLOCATOR_PROPERTIES props{};
        pin->GetAllocatorRequirements(&props);
        // The order matters: the shared allocator is first sized to include downstream's
        // requirements and only then offered. If either step fails, the base negotiates a separate
        // allocator and samples are copied.
        if (SUCCEEDED(DecideBufferSize(shared, &props)) && SUCCEEDED(pin->NotifyAllocator(shared, in->IsReadOnly()))) {
            allocator_ = shared;
            *allocator = shared;
            // The caller receives its own reference, apart from the one the pin keeps in
            // allocator_.
            shared->AddRef();
            return S_OK;
        }
    }
    // Downstream insists on its own allocator (or there is nothing to share yet): copy.
    return CTransformOutputPin::DecideAllocator(pin, allocator);
}

// --- filter ----------------------------------------------------------------------------------------

CTransInPlaceFilter::CTransInPlaceFilter(const char* objectName, IUnknown* outer, const CLSID& clsid, bool modifiesData)
    : CTransformFilter(objectName, outer, clsid), modifiesData_(modifiesData) {}

CBasePin* CTransInPlaceFilter::GetPin(int n) {
    std::lock_guard guard(filterLock_);
    // The pins are made on first use and always as a pair, so code that finds input_ set can count
    // on output_ too. Later calls return the same objects.
    if (!input_) {
        HRESULT hr = S_OK;
        input_ = std::make_unique<CTransInPlaceInputPin>("TransInPlace input pin", this, &hr, "Input");
        output_ = std::make_unique<CTransInPlaceOutputPin>("TransInPlace output pin", this, &hr, "Output");
    }
    if (n == 0) return input_.get();
    if (n == 1) return output_.get();
    return nullptr;
}

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType*, const CMediaType*) { return S_OK; }

HRESULT CTransInPlaceFilter::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    ALLOCATOR_PROPERTIES want = *request;
    CTransformInputPin* in = input_.get();
    // Merging keeps the request from shrinking the input's settings, which matters when the
    // allocator being sized is the input's own. A request for 1 buffer of 4096 bytes against an
    // input with 4 of 1024 becomes 4 of 4096.
    if (in && in->IsConnected() && in->PeekAllocator()) {
        ALLOCATOR_PROPERTIES have{};
        if (SUCCEEDED(in->PeekAllocator()->GetProperties(&have))) {
            want.cBuffers = std::max(want.cBuffers, have.cBuffers);
            want.cbBuffer = std::max(want.cbBuffer, have.cbBuffer);
            want.cbAlign = std::max(want.cbAlign, have.cbAlign);
            want.cbPrefix = std::max(want.cbPrefix, have.cbPrefix);
        }
    }
    if (want.cBuffers < 1) want.cBuffers = 1;
    if (want.cbBuffer < 1) want.cbBuffer = 1;
    if (want.cbAlign < 1) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties can succeed and still grant less than was asked, so the count and size are
    // compared with the merged request.
    if (actual.cBuffers < want.cBuffers || actual.cbBuffer < want.cbBuffer) return E_FAIL;
    *request = actual;
    return S_OK;
}

bool CTransInPlaceFilter::UsingDifferentAllocators() {
    return input_ && output_ && input_->PeekAllocator() != output_->PeekAllocator();
}

HRESULT CTransInPlaceFilter::Copy(IMediaSample* source, IMediaSample** copy) {
    ComPtr<IMediaSample> out;
    HRESULT hr = InitializeOutputSample(source, out.put());
    if (FAILED(hr)) return hr;
    const long length = source->GetActualDataLength();
    // Checked before copying, since the output allocator may have smaller buffers than upstream's.
    // The ComPtr releases the output sample on each early return.
    if (length > out->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    if (FAILED(source->GetPointer(&from)) || FAILED(out->GetPointer(&to))) return E_POINTER;
    if (length > 0) std::memcpy(to, from, size_t(length));
    out->SetActualDataLength(length);
    AM_MEDIA_TYPE* type = nullptr;
    // S_OK means that the sample carries a type change, which has to travel with the copy. The
    // type returned is allocated for the caller, hence the delete.
    if (source->GetMediaType(&type) == S_OK && type) {
        out->SetMediaType(type);
        deleteMediaType(type);
    }
    *copy = out.detach();
    return S_OK;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample) {
    // With nothing connected downstream the sample is dropped and reported as received, so
    // upstream keeps running.
    if (!output_->IsConnected()) return S_OK;
    ComPtr<IMediaSample> work;
    if (UsingDifferentAllocators()) {
        HRESULT hr = Copy(sample, work.put());
        // A sample too large for the output buffers aborts the stream. Other Copy failures, such
        // as getting no output buffer, are only returned to upstream.
        if (hr == VFW_E_BUFFER_OVERFLOW) {
            AbortStream(hr);
            return hr;
        }
        if (FAILED(hr)) return hr;
    } else {
        work = sample;
    }
    HRESULT hr = Transform(work.get());
    if (FAILED(hr)) {
        AbortStream(hr);
        return hr;
    }
    // A dropped sample is still a success for upstream. sampleSkipped_ records the drop until a
    // later sample gets through Transform with another success code.
    if (hr == S_FALSE) {
        sampleSkipped_ = true;
        return S_OK;
    }
    sampleSkipped_ = false;
    return output_->Deliver(work.get());
}
