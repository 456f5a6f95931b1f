// CMediaSample: one buffer of an allocator, handed out by GetBuffer and given back to its
// allocator when its last reference is released.
#pragma once

#include <atomic>

#include "FilterInterfaces.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
public:
    // `buffer` (length bytes) belongs to the allocator, which outlives its samples.
    CMediaSample(CBaseAllocator* allocator, BYTE* buffer, long length);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    // At zero the sample goes back to its allocator (it is not deleted).
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    long GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(bool syncPoint) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(bool preroll) override;
    long GetActualDataLength() override;
    HRESULT SetActualDataLength(long length) override;  // VFW_E_BUFFER_OVERFLOW above GetSize()
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;  // null clears
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(bool discontinuity) override;
    HRESULT GetMediaTime(int64_t* start, int64_t* end) override;
    HRESULT SetMediaTime(int64_t* start, int64_t* end) override;

    // Allocator side: points the sample at another buffer.
    void SetPointer(BYTE* buffer, long length);
    // Allocator side: clears times, flags and the attached type before the sample is handed out.
    void ResetProperties();

private:
    friend class CBaseAllocator;

    // A sample is used by one thread at a time (the one holding it), so its fields need no lock.
    CBaseAllocator* allocator_;
    std::atomic<ULONG> refs_{0};
    BYTE* buffer_;
    long size_;
    long actual_;
    REFERENCE_TIME start_ = 0, end_ = 0;
    int64_t mediaStart_ = 0, mediaEnd_ = 0;
    bool hasTime_ = false, hasStop_ = false, hasMediaTime_ = false;
    bool syncPoint_ = false, preroll_ = false, discontinuity_ = false;
    AM_MEDIA_TYPE* type_ = nullptr;  // owned (createMediaType copy)
};
