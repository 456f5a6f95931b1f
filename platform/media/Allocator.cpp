/*
 * Hands out media samples from a fixed pool and takes them back. SetProperties must come before
 * the first Commit, which allocates the pool; GetBuffer then takes samples off the free list,
 * blocking while it is empty unless told not to, and ReleaseBuffer puts them back. No sample is
 * out when the free list is as long as the sample list: Decommit then frees the memory at once,
 * and otherwise leaves that to the last ReleaseBuffer. One mutex guards the lists and state flags.
 */
#include "Allocator.h"

#include <algorithm>
#include <new>

CBaseAllocator::CBaseAllocator(const char*, IUnknown* outer) : CUnknown(outer) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemAllocator) return getInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual) return E_POINTER;
    std::lock_guard guard(lock_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    if (int(samples_.size()) != int(free_.size())) return VFW_E_BUFFERS_OUTSTANDING;
    const int32_t align = request->cbAlign <= 0 ? 1 : request->cbAlign;
    // A power of two shares no bits with the number one below it: 8 & 7 is 0, but 6 & 5 is 4 and
    // is refused.
    if ((align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    props_.cBuffers = std::max(1, request->cBuffers);
    props_.cbBuffer = std::max(1, request->cbBuffer);
    props_.cbAlign = align;
    props_.cbPrefix = request->cbPrefix;
    propsSet_ = true;
    *actual = props_;
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (!props) return E_POINTER;
    std::lock_guard guard(lock_);
    *props = props_;
    return S_OK;
}

HRESULT CBaseAllocator::Commit() {
    std::lock_guard guard(lock_);
    if (committed_) return S_OK;
    if (!propsSet_) return VFW_E_SIZENOTSET;
    // A new Commit calls off a pending release, and the pool that is still allocated is used
    // again.
    decommitPending_ = false;
    if (!allocated_) {
        const HRESULT hr = Alloc();
        if (FAILED(hr)) return hr;
        allocated_ = true;
    }
    committed_ = true;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
    std::unique_lock guard(lock_);
    if (!committed_) return S_OK;
    committed_ = false;
    if (free_.size() == samples_.size()) {
        Free();
        allocated_ = false;
    } else {
        decommitPending_ = true;
    }
    guard.unlock();
    // Blocked GetBuffer calls must wake to see that committed_ is false and return
    // VFW_E_NOT_COMMITTED.
    bufferFree_.notify_all();
    return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    CMediaSample* s = nullptr;
    {
        std::unique_lock guard(lock_);
        for (;;) {
            if (!committed_) return VFW_E_NOT_COMMITTED;
            if (!free_.empty()) break;
            if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            ++waiting_;
            bufferFree_.wait(guard);
            --waiting_;
        }
        s = free_.back();
        free_.pop_back();
    }
    // The outstanding sample keeps the allocator alive until it comes back.
    nonDelegatingAddRef();
    s->ResetProperties();
    if (start) s->SetTime(start, end);
    s->AddRef();
    *sample = s;
    return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    // The cast is unchecked: sample must be a CMediaSample from this pool, given back once per
    // GetBuffer.
    auto* s = static_cast<CMediaSample*>(sample);
    {
        std::lock_guard guard(lock_);
        free_.push_back(s);
        if (decommitPending_ && free_.size() == samples_.size()) {
            Free();
            allocated_ = false;
            decommitPending_ = false;
        }
    }
    bufferFree_.notify_one();
    // Drops the reference GetBuffer took and may delete this object, so the lock is already
    // released and no member is touched afterwards.
    nonDelegatingRelease();
    return S_OK;
}

bool CBaseAllocator::IsCommitted() const {
    std::lock_guard guard(lock_);
    return committed_;
}

int CBaseAllocator::OutstandingCount() const {
    std::lock_guard guard(lock_);
    return int(samples_.size() - free_.size());
}

int CBaseAllocator::WaitingCount() const {
    std::lock_guard guard(lock_);
    return waiting_;
}

CMemAllocator::CMemAllocator(IUnknown* outer) : CBaseAllocator("CMemAllocator", outer) {}

// The base destructor cannot reach this class's Free, so a pool still allocated is released here.
CMemAllocator::~CMemAllocator() {
    std::lock_guard guard(lock_);
    if (allocated_) Free();
}

CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CMemAllocator(outer);
}

HRESULT CMemAllocator::Alloc() {
    const size_t align = size_t(props_.cbAlign);
    // Each buffer starts on an aligned address after its prefix.
    const size_t stride = (size_t(props_.cbPrefix) + size_t(props_.cbBuffer) + align - 1) / align * align;
    // With cbPrefix 4, cbBuffer 100 and cbAlign 16, stride is 119 / 16 * 16 = 112. The extra align
    // bytes make room for moving the first buffer up to an aligned address.
    const size_t total = stride * size_t(props_.cBuffers) + align;
    block_.reset(new (std::nothrow) BYTE[total]);
    if (!block_) return E_OUTOFMEMORY;
    const uintptr_t base = reinterpret_cast<uintptr_t>(block_.get());
    // Continuing that example, a base of 1000 gives 1019 / 16 * 16 = 1008, with the prefix at 1004
    // to 1007.
    const uintptr_t first = (base + props_.cbPrefix + align - 1) / align * align;
    samples_.clear();
    free_.clear();
    for (int i = 0; i < props_.cBuffers; ++i) {
        BYTE* p = reinterpret_cast<BYTE*>(first + stride * size_t(i));
        samples_.push_back(std::make_unique<CMediaSample>(this, p, props_.cbBuffer));
        free_.push_back(samples_.back().get());
    }
    return S_OK;
}

void CMemAllocator::Free() {
    // The samples go before block_, since they were built on pointers into it.
    free_.clear();
    samples_.clear();
    block_.reset();
}
