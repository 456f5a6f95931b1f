// CTransInPlaceFilter: a transform whose output type equals its input type and which works on
// the sample it receives.
//
// Allocators: when it can, the filter passes one allocator straight through (upstream writes
// into the downstream pin's buffers and the same sample is delivered). When the downstream pin
// insists on its own allocator (refuses NotifyAllocator with ours), or the upstream buffers are
// read-only while the filter modifies data, the two sides keep separate allocators and each
// sample is copied into an output buffer first (see UsingDifferentAllocators).
#pragma once

#include "TransformFilter.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
public:
    CTransInPlaceInputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* result, const char* name);

    // The downstream pin's allocator when the output is connected and offers one; else ours.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    // Also offers the allocator downstream when the output is connected (see the class above).
    HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) override;
    // Downstream's requirements when the output is connected.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    // CheckInputType, and downstream's QueryAccept when the output is connected.
    HRESULT CheckMediaType(const CMediaType* type) override;
    // The output's connection type first when the output is connected.
    HRESULT GetMediaType(int position, CMediaType* type) override;

private:
    CTransInPlaceFilter* const inPlace_;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
public:
    CTransInPlaceOutputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* result, const char* name);

    // The input's type only (position 0), once the input is connected.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Equal to the input's connection type and accepted by CheckInputType.
    HRESULT CheckMediaType(const CMediaType* type) override;
    // Offers the input's allocator downstream first; falls back to the usual choice.
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;

    // Used by the input pin when its allocator changes after the output connected.
    void SetAllocator(IMemAllocator* allocator) { allocator_ = allocator; }

private:
    CTransInPlaceFilter* const inPlace_;
};

class CTransInPlaceFilter : public CTransformFilter {
public:
    // modifiesData: the filter writes into the samples (so read-only upstream buffers are copied).
    CTransInPlaceFilter(const char* objectName, IUnknown* outer, const CLSID& clsid, bool modifiesData = true);

    // --- hooks -------------------------------------------------------------------------------
    // Required: work on the sample in place. S_OK delivers it, S_FALSE drops it, a failure
    // stops the stream with EC_ERRORABORT.
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    // Still required from CTransformFilter: CheckInputType.
    // Optional (default): both sides are the same type, so S_OK.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    // Optional (default): the input allocator's properties merged with `request` (the larger of
    // each; at least 1 buffer of 1 byte), asked of `allocator`; E_FAIL when fewer or smaller
    // buffers are granted. On success *request holds what the allocator granted. Overrides
    // that need more (e.g. a frame size) call this first and then ask again.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // Not used: the output's type is the input's (E_UNEXPECTED).
    HRESULT GetMediaType(int position, CMediaType* type) override;

    // CTransformFilter
    HRESULT Receive(IMediaSample* sample) override;
    CBasePin* GetPin(int n) override;

    // True when input and output use different allocators (each sample is copied).
    bool UsingDifferentAllocators();
    bool ModifiesData() const { return modifiesData_; }

protected:
    // A buffer of the output allocator holding a copy of `source` (data, times, flags);
    // VFW_E_BUFFER_OVERFLOW when the data does not fit.
    HRESULT Copy(IMediaSample* source, IMediaSample** copy);

    const bool modifiesData_;
    // Methods of the base that would be hidden by Transform(IMediaSample*).
    using CTransformFilter::Transform;

    friend class CTransInPlaceInputPin;
    friend class CTransInPlaceOutputPin;
};
