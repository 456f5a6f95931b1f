// CBasePin: the connection protocol shared by input and output pins.
//
// A pin lives inside its filter: AddRef/Release go to the filter, and the filter deletes its pins.
// Connection state changes only while the filter is stopped and under the filter lock.
//
// Connect (output side) first asks CheckConnect once (its failure is returned as it is), then
// negotiates a type in this order:
//   1. a complete type given by the caller: only that one;
//   2. otherwise (no type or a partial one) the receiving pin's preferred types, then this pin's
//      own (GetMediaType 0, 1, ...), skipping any that do not match the partial type;
// each candidate goes through CheckConnect, this pin's CheckMediaType, the receiver's
// ReceiveConnection and then CompleteConnect; a failed candidate is undone with BreakConnect.
// The first failure that is not a plain refusal is returned when nothing fits;
// VFW_E_NO_ACCEPTABLE_TYPES otherwise.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/ComPtr.h"
#include "FilterInterfaces.h"
#include "MediaType.h"

class CBaseFilter;

// Forwards the three IUnknown methods of an extra interface base of a pin to the pin's own.
#define KAVRO_DECLARE_PIN_IUNKNOWN                                                                           \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBasePin::QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return CBasePin::AddRef(); }                                                   \
    ULONG Release() override { return CBasePin::Release(); }

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // `lock` is the filter lock (CBaseFilter::filterLock()); `name` is the pin name and id.
    CBasePin(const char* objectName, CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* result, const char* name,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return nonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override;   // the filter's count
    ULONG Release() override;  // the filter's count
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG nonDelegatingAddRef() override;
    ULONG nonDelegatingRelease() override;

    // IPin
    HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryId(std::string* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;  // E_NOTIMPL
    HRESULT EndOfStream() override;                                        // S_OK
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // BeginFlush and EndFlush stay abstract: input pins implement them, output pins refuse them.

    // IQualityControl. Hook, optional: Notify defaults to E_NOTIMPL; SetSink keeps the sink.
    HRESULT Notify(IBaseFilter* self, Quality q) override;
    HRESULT SetSink(IQualityControl* sink) override;

    // --- hooks -------------------------------------------------------------------------------
    // Required: S_OK when the pin can take this type, else a failure (S_FALSE counts as a refusal).
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // Optional (default: no types, VFW_S_NO_MORE_ITEMS): the pin's preferred type at `position`
    // (0-based). Negative: E_INVALIDARG; past the end: VFW_S_NO_MORE_ITEMS.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    // Optional (default: stores the type as the connection type): the agreed type of a new
    // connection. A failure aborts the connection.
    virtual HRESULT SetMediaType(const CMediaType* type);
    // Optional (default: the peer must have the other direction, else VFW_E_INVALID_DIRECTION):
    // called once per connection attempt before any type is tried.
    virtual HRESULT CheckConnect(IPin* pin);
    // Optional (default S_OK): undo what CheckConnect/CompleteConnect set up; called when a
    // connection attempt fails, after Connect's up-front CheckConnect, and on Disconnect (so it
    // must cope with a pin that was never connected).
    virtual HRESULT BreakConnect();
    // Optional (default S_OK): the type is agreed and the peer accepted it; a failure undoes the
    // connection on both sides.
    virtual HRESULT CompleteConnect(IPin* receivePin);
    // Optional (default S_OK): the filter goes from stopped to paused / from paused to stopped.
    // Called only on connected pins, under the filter lock.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    // Optional (default S_OK): the filter runs; stream time 0 = reference time `start`.
    virtual HRESULT Run(REFERENCE_TIME start);

    // --- helpers -----------------------------------------------------------------------------
    bool IsConnected() const { return connected_ != nullptr; }
    IPin* GetConnected() const { return connected_.get(); }
    const CMediaType& CurrentMediaType() const { return mt_; }
    PIN_DIRECTION Direction() const { return dir_; }
    const std::string& Name() const { return name_; }
    CBaseFilter* Filter() const { return filter_; }
    bool IsStopped() const;
    // Version of the preferred type list; enumerators made earlier go out of sync when it changes.
    int GetMediaTypeVersion() const { return typeVersion_.load(); }
    void IncrementTypeVersion() { ++typeVersion_; }
    REFERENCE_TIME CurrentStartTime() const { return segmentStart_; }
    REFERENCE_TIME CurrentStopTime() const { return segmentStop_; }
    double CurrentRate() const { return segmentRate_; }

protected:
    // Tries one complete type with `receive` (CheckMediaType, ReceiveConnection, CompleteConnect).
    HRESULT AttemptConnection(IPin* receive, const CMediaType* type);
    // Tries the types of `types` that match `partial` (may be null) with `receive`.
    HRESULT TryMediaTypes(IPin* receive, const CMediaType* partial, IEnumMediaTypes* types);
    HRESULT AgreeMediaType(IPin* receive, const CMediaType* partial);
    // Clears the connection (BreakConnect, peer released, type cleared); S_FALSE if there was none.
    HRESULT DisconnectInternal();
    // Whether the pin may be (re)connected while the filter is not stopped. Default false.
    virtual bool CanReconnectWhenActive() const { return false; }

    CBaseFilter* const filter_;         // owns this pin
    std::recursive_mutex* const lock_;  // the filter lock
    const std::string name_;
    const PIN_DIRECTION dir_;
    // Connection state: written under the filter lock while stopped; read by streaming threads
    // only while the filter is active (so never while it changes).
    ComPtr<IPin> connected_;
    CMediaType mt_;
    ComPtr<IQualityControl> qualitySink_;  // guarded by lock_
    REFERENCE_TIME segmentStart_ = 0;      // streaming thread only (NewSegment)
    REFERENCE_TIME segmentStop_ = INT64_MAX;
    double segmentRate_ = 1.0;
    std::atomic<int> typeVersion_{1};
};
