// The Smart Tee (CLSID_SmartTee): input "Input", outputs "Capture" (PIN_CATEGORY_CAPTURE) and
// "Preview" (PIN_CATEGORY_PREVIEW), both answering their category through IKsPropertySet.
//
// The capture output gets every input sample itself, delivered on the input's streaming thread.
// The preview output never holds up the capture stream: the input thread copies each frame into
// a one-slot mailbox and returns; the preview pin's own thread copies the newest frame into a
// buffer of its allocator and delivers it. A frame arriving while the previous preview frame is
// still waiting in the mailbox replaces it (the older one is dropped). Preview samples carry no
// time stamps, so that a renderer shows them at once instead of waiting on the clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/BaseFilter.h"
#include "platform/media/BaseInputPin.h"
#include "platform/media/BaseOutputPin.h"

class CSmartTee;

class CSmartTeeInputPin : public CBaseInputPin {
public:
    CSmartTeeInputPin(CSmartTee* tee, HRESULT* result);

    // A well-formed type that the connected outputs' peers accept.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    CSmartTee* const tee_;
};

class CSmartTeeOutputPin : public CBaseOutputPin {
public:
    CSmartTeeOutputPin(CSmartTee* tee, HRESULT* result, const char* name, const GUID& category);

    HRESULT CheckConnect(IPin* pin) override;                 // VFW_E_NOT_CONNECTED without an input
    HRESULT CheckMediaType(const CMediaType* type) override;  // the input's type only
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Capture: one token buffer (the input's samples are passed on). Preview: two buffers of
    // the input's sample size.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

protected:
    CSmartTee* const tee_;
};

class CSmartTeePreviewPin : public CSmartTeeOutputPin {
public:
    CSmartTeePreviewPin(CSmartTee* tee, HRESULT* result);
    ~CSmartTeePreviewPin() override;

    HRESULT Active() override;    // starts the preview thread
    HRESULT Inactive() override;  // stops and joins it

    // Input thread: offers a copy of the sample / the end of the stream to the preview thread. Never
    // waits for a buffer: with none free, the copy replaces the frame still waiting, or is dropped.
    void Post(IMediaSample* sample);
    void PostEndOfStream();
    // Drops a frame still waiting (flush).
    void ClearMailbox();

    // Frames replaced in the mailbox before the preview thread took them.
    long DroppedCount() const { return dropped_.load(); }
    long DeliveredCount() const { return delivered_.load(); }

private:
    void threadProc();
    void stopThread();

    std::mutex mailLock_;
    std::condition_variable mailCv_;
    // The waiting frame, already copied into a sample of this pin's allocator (two buffers: one
    // waiting, one being shown), so the preview thread delivers it without another copy.
    ComPtr<IMediaSample> pending_;  // guarded by mailLock_
    bool hasPending_ = false;       // guarded by mailLock_
    bool eosPending_ = false;     // guarded by mailLock_
    bool quit_ = false;           // guarded by mailLock_
    bool running_ = false;        // guarded by mailLock_: the preview thread exists and takes frames
    bool dropSinceLast_ = false;  // guarded by mailLock_: the next delivery follows a dropped frame
    std::thread thread_;          // started and joined under the filter lock
    std::atomic<long> dropped_{0};
    std::atomic<long> delivered_{0};
};

class CSmartTee : public CBaseFilter {
public:
    explicit CSmartTee(IUnknown* outer = nullptr);
    ~CSmartTee() override;

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override;  // 0 Input, 1 Capture, 2 Preview

    CSmartTeeInputPin* InputPin() { return input_.get(); }
    CSmartTeeOutputPin* CapturePin() { return capture_.get(); }
    CSmartTeePreviewPin* PreviewPin() { return preview_.get(); }

private:
    friend class CSmartTeeInputPin;
    friend class CSmartTeeOutputPin;

    std::unique_ptr<CSmartTeeInputPin> input_;
    std::unique_ptr<CSmartTeeOutputPin> capture_;
    std::unique_ptr<CSmartTeePreviewPin> preview_;
};
