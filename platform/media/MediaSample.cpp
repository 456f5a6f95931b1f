/*
 * Implements a reusable media sample whose life is a cycle rather than a single use. The allocator
 * supplies the buffer, holders fill in times, flags, data length and an optional format, and the
 * last Release hands the sample back through ReleaseBuffer. ResetProperties clears what the
 * previous holder left. The buffer is borrowed, while the attached media type is an owned copy.
 */
#include "MediaSample.h"

#include "Allocator.h"

CMediaSample::CMediaSample(CBaseAllocator* allocator, BYTE* buffer, long length)
    : allocator_(allocator), buffer_(buffer), size_(length), actual_(length) {}

CMediaSample::~CMediaSample() { deleteMediaType(type_); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) return getInterface(static_cast<IMediaSample*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return refs_.fetch_add(1) + 1; }

// The count is kept in a local because, once ReleaseBuffer runs, the sample may already be in
// another holder's hands; no member may be touched after that call.
ULONG CMediaSample::Release() {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0 && allocator_) allocator_->ReleaseBuffer(this);
    return left;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

long CMediaSample::GetSize() { return size_; }

// With only a start set, the end is reported as start + 1 and the success code VFW_S_NO_STOP_TIME
// tells the caller it is a placeholder.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start || !end) return E_POINTER;
    if (!hasTime_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    if (hasStop_) {
        *end = end_;
        return S_OK;
    }
    *end = start_ + 1;
    return VFW_S_NO_STOP_TIME;
}

// A null start clears both times; a null end keeps the start and marks the stop as absent.
HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start) {
        hasTime_ = hasStop_ = false;
        return S_OK;
    }
    start_ = *start;
    hasTime_ = true;
    hasStop_ = end != nullptr;
    if (end) end_ = *end;
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return syncPoint_ ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(bool syncPoint) {
    syncPoint_ = syncPoint;
    return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(bool preroll) {
    preroll_ = preroll;
    return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(bool discontinuity) {
    discontinuity_ = discontinuity;
    return S_OK;
}

long CMediaSample::GetActualDataLength() { return actual_; }

HRESULT CMediaSample::SetActualDataLength(long length) {
    if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

// The caller receives its own copy and must free it; S_FALSE with a null pointer means no type is
// attached.
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    if (!type_) {
        *type = nullptr;
        return S_FALSE;
    }
    *type = createMediaType(type_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
    deleteMediaType(type_);
    type_ = nullptr;
    if (!type) return S_OK;
    type_ = createMediaType(type);
    return type_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::GetMediaTime(int64_t* start, int64_t* end) {
    if (!start || !end) return E_POINTER;
    if (!hasMediaTime_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *end = mediaEnd_;
    return S_OK;
}

// Unlike SetTime, a start requires an end; when it is missing, the earlier values stay.
HRESULT CMediaSample::SetMediaTime(int64_t* start, int64_t* end) {
    if (!start) {
        hasMediaTime_ = false;
        return S_OK;
    }
    if (!end) return E_POINTER;
    mediaStart_ = *start;
    mediaEnd_ = *end;
    hasMediaTime_ = true;
    return S_OK;
}

// The previous buffer is not freed, since the sample does not own it.
void CMediaSample::SetPointer(BYTE* buffer, long length) {
    buffer_ = buffer;
    size_ = length;
    actual_ = length;
}

void CMediaSample::ResetProperties() {
    hasTime_ = hasStop_ = hasMediaTime_ = false;
    syncPoint_ = preroll_ = discontinuity_ = false;
    // If the last holder set 200 bytes in a 1000-byte buffer, the next one starts at 1000 again.
    actual_ = size_;
    deleteMediaType(type_);
    type_ = nullptr;
}
