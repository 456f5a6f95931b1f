// CBaseFilter: IBaseFilter / IMediaFilter / IPersist with the filter state, the reference clock
// and the link to the graph.
//
// Locks: the filter lock (filterLock_, recursive) guards the state, the clock, the graph link
// and the pins' connection state. Streaming threads never take it. Subclasses with a streaming
// lock of their own take the filter lock first, never the other way round.
//
// State changes call the connected pins: Stopped -> Paused: Active(); Paused -> Running:
// Run(start); -> Stopped: Inactive(). The first failure is returned (the state still changes).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/ComPtr.h"
#include "GraphInterfaces.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(const char* objectName, IUnknown* outer, const CLSID& clsid);
    ~CBaseFilter() override;

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override;
    // IMediaFilter. Hooks, optional: overrides call the base.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins** pins) override;
    // The pin whose name is `id`; VFW_E_NOT_FOUND.
    HRESULT FindPin(const char* id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    // Keeps the graph pointer without a reference (the graph owns the filter) and the graph's
    // IMediaEventSink, also without a reference. (null, null) when removed from the graph.
    HRESULT JoinFilterGraph(IFilterGraph* graph, const char* name) override;
    HRESULT QueryVendorInfo(std::string* info) override;  // E_NOTIMPL

    // --- hooks -------------------------------------------------------------------------------
    // Required: the number of pins now, and pin n (0-based; null when out of range). Pins are
    // owned by the filter and stay valid while it lives.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // --- helpers -----------------------------------------------------------------------------
    // Sends an event to the graph's event sink; E_NOTIMPL when not in a graph with one.
    // Any thread; no filter lock needed.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    std::recursive_mutex& filterLock() { return filterLock_; }
    FILTER_STATE state() const { return state_.load(); }
    bool IsActive() const { return state_.load() != State_Stopped; }
    bool IsStopped() const { return state_.load() == State_Stopped; }
    // Stream time now (clock time - start); VFW_E_NO_CLOCK without a clock.
    HRESULT StreamTime(REFERENCE_TIME* time);
    // Reference time of stream time 0 (the Run argument).
    REFERENCE_TIME StartTime() const { return start_.load(); }
    // The clock now in use (a new reference), or null. Any thread (does not take the filter lock).
    ComPtr<IReferenceClock> clock();
    IFilterGraph* graph() const { return graph_.load(); }
    std::string name();
    // Pin list version: bump it when pins are added or removed (pin enumerators resynchronise).
    int GetPinVersion() const { return pinVersion_.load(); }
    void IncrementPinVersion() { ++pinVersion_; }

protected:
    std::recursive_mutex filterLock_;
    std::atomic<FILTER_STATE> state_{State_Stopped};  // written under filterLock_, read by any thread
    std::atomic<REFERENCE_TIME> start_{0};            // written under filterLock_
    // Its own lock, so that streaming threads can read the clock without the filter lock.
    std::mutex clockLock_;
    ComPtr<IReferenceClock> clock_;                // guarded by clockLock_ (written under filterLock_ too)
    std::atomic<IFilterGraph*> graph_{nullptr};    // not owned; guarded by filterLock_ for writes
    std::atomic<IMediaEventSink*> sink_{nullptr};  // not owned; the graph's, valid while joined
    std::string name_;                             // guarded by filterLock_
    const CLSID clsid_;
    std::atomic<int> pinVersion_{1};
};
