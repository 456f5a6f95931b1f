// Allocators: a fixed number of equal buffers, negotiated between an output pin and the input
// pin it delivers to.
//
// Protocol: SetProperties (not while committed) -> Commit (buffers allocated) -> GetBuffer /
// sample Release ... -> Decommit. Decommit wakes every thread blocked in GetBuffer (they get
// VFW_E_NOT_COMMITTED); buffers still held by someone are freed when the last one comes back.
// An allocator stays alive while any of its samples is out (each outstanding sample holds a
// reference on it).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/Unknown.h"
#include "FilterInterfaces.h"
#include "MediaSample.h"

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    explicit CBaseAllocator(const char* objectName, IUnknown* outer = nullptr);
    ~CBaseAllocator() override;

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Accepts any count >= 1 and size >= 1; alignment must be a power of two (VFW_E_BADALIGN).
    // VFW_E_ALREADY_COMMITTED while committed, VFW_E_BUFFERS_OUTSTANDING while samples are out.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    // VFW_E_SIZENOTSET before SetProperties.
    HRESULT Commit() override;
    HRESULT Decommit() override;
    // Blocks until a buffer is free (AM_GBF_NOWAIT: VFW_E_TIMEOUT instead of blocking).
    // VFW_E_NOT_COMMITTED when not committed or decommitted while waiting.
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    // Called by CMediaSample::Release; puts the sample back on the free list.
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    bool IsCommitted() const;
    // Samples handed out and not yet back.
    int OutstandingCount() const;
    // Threads blocked in GetBuffer right now (diagnostics and tests).
    int WaitingCount() const;

protected:
    // Hook, required: allocate props_.cBuffers buffers of props_.cbBuffer bytes (aligned to
    // props_.cbAlign, after props_.cbPrefix bytes) and fill free_ with samples over them.
    // Called from Commit with lock_ held.
    virtual HRESULT Alloc() = 0;
    // Hook, required: free what Alloc made. Called with lock_ held once all samples are back.
    virtual void Free() = 0;

    mutable std::mutex lock_;
    std::condition_variable bufferFree_;
    ALLOCATOR_PROPERTIES props_{};                        // guarded by lock_
    bool propsSet_ = false;                               // guarded by lock_
    bool committed_ = false;                              // guarded by lock_
    bool decommitPending_ = false;                        // guarded by lock_: free when all are back
    bool allocated_ = false;                              // guarded by lock_
    int waiting_ = 0;                                     // guarded by lock_
    std::vector<std::unique_ptr<CMediaSample>> samples_;  // guarded by lock_: every sample owned
    std::vector<CMediaSample*> free_;                     // guarded by lock_
};

// The usual memory allocator: one block holding all buffers.
class CMemAllocator : public CBaseAllocator {
public:
    explicit CMemAllocator(IUnknown* outer = nullptr);
    ~CMemAllocator() override;

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    std::unique_ptr<BYTE[]> block_;  // guarded by lock_
};
