// The Infinite Pin Tee (CLSID_InfTee): one input "Input" and outputs "Output1", "Output2", ...
// There is always exactly one unconnected output: connecting the spare adds a new one, and an
// output that is disconnected while another spare exists leaves the pin list. Every sample is
// delivered, read-only, to every connected output on the input's streaming thread.
#pragma once

#include <memory>
#include <shared_mutex>
#include <vector>

#include "platform/media/BaseFilter.h"
#include "platform/media/BaseInputPin.h"
#include "platform/media/BaseOutputPin.h"

class CInfTee;

class CInfTeeInputPin : public CBaseInputPin {
public:
    CInfTeeInputPin(CInfTee* tee, HRESULT* result);

    // A well-formed type that every connected output's peer accepts.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    CInfTee* const tee_;
};

class CInfTeeOutputPin : public CBaseOutputPin {
public:
    CInfTeeOutputPin(CInfTee* tee, HRESULT* result, const char* name);

    HRESULT CheckConnect(IPin* pin) override;                 // VFW_E_NOT_CONNECTED while the input is unconnected
    HRESULT CheckMediaType(const CMediaType* type) override;  // the input's type only
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;  // adds a spare when none is left
    HRESULT Disconnect() override;                       // retires the pin when another spare exists
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    bool DeliversReadOnly() const override { return true; }

    // Set when the pin left the filter's list; it then refuses new connections.
    bool retired = false;  // guarded by the filter lock

private:
    CInfTee* const tee_;
};

class CInfTee : public CBaseFilter {
public:
    explicit CInfTee(IUnknown* outer = nullptr);
    ~CInfTee() override;

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    CInfTeeInputPin* InputPin() { return input_.get(); }

private:
    friend class CInfTeeInputPin;
    friend class CInfTeeOutputPin;

    void addOutput();                                // filter lock held
    void outputConnected();                          // filter lock held
    void outputDisconnected(CInfTeeOutputPin* pin);  // filter lock held
    // Runs fn on every connected output (streaming thread).
    template <class Fn>
    HRESULT forEachConnected(Fn fn);

    std::unique_ptr<CInfTeeInputPin> input_;
    // Outputs change only while stopped, under the filter lock and outputsLock_ (exclusive);
    // the streaming thread reads them under outputsLock_ (shared). Lock order: filter lock, then
    // outputsLock_.
    std::shared_mutex outputsLock_;
    std::vector<std::unique_ptr<CInfTeeOutputPin>> outputs_;
    // Pins that left the list stay alive until the filter dies: someone may still hold them.
    std::vector<std::unique_ptr<CInfTeeOutputPin>> retired_;  // guarded by the filter lock
    int nextNumber_ = 1;                                      // guarded by the filter lock
};
