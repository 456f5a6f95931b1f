// The Smart Tee (CLSID_SmartTee): input "Input", outputs "Capture" (PIN_CATEGORY_CAPTURE) and
// "Preview" (PIN_CATEGORY_PREVIEW), both answering their category through IKsPropertySet.
//
// The capture output gets every input sample itself, delivered on the input's streaming thread.
// The preview output never holds up the capture stream: the input thread posts each frame into a
// one-slot mailbox and returns; the preview pin's own thread delivers the newest one. A frame
// arriving while the previous preview frame is still waiting in the mailbox replaces it (the older
// one is dropped). Preview samples carry no time stamps, so that a renderer shows them at once
// instead of waiting on the clock.
//
// A preview sample shares the input sample's memory (it holds a reference to it, nothing is
// copied) when the input's allocator has at least kSharedInputBuffers buffers, which the input pin
// asks for: the mailbox and the delivery hold two, so the capture side always finds a free one.
// With a smaller upstream pool the frame is copied into a buffer of the preview's own allocator.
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
    // At least kSharedInputBuffers buffers, so preview frames can share the input's memory.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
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
    // Capture: one token buffer (the input's samples are passed on). Preview: a token buffer too
    // when it shares the input's memory, else two buffers of the input's sample size.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

protected:
    CSmartTee* const tee_;
};

class CSmartTeePreviewPin : public CSmartTeeOutputPin {
public:
    CSmartTeePreviewPin(CSmartTee* tee, HRESULT* result);
    ~CSmartTeePreviewPin() override;

    HRESULT Active() override;    // decides sharing or copying, starts the preview thread
    HRESULT Inactive() override;  // stops and joins it

    // Input thread: offers the sample (shared or copied) / the end of the stream to the preview
    // thread. Never waits for a buffer: when copying with none free, the copy replaces the frame
    // still waiting, or is dropped.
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
    // The frame as a preview sample: a view of the input's memory, or a copy in an own buffer
    // (replacing the waiting frame when no buffer is free). Null: dropped.
    ComPtr<IMediaSample> previewSample(IMediaSample* sample, bool* replaced);
    // Puts a preview sample into the mailbox (the waiting one, if any, is dropped).
    void postPreview(ComPtr<IMediaSample> out, bool replaced);

    std::mutex mailLock_;
    std::condition_variable mailCv_;
    // The waiting frame, ready to deliver: a view of the input's sample, or a copy in a buffer of
    // this pin's allocator (two buffers: one waiting, one being shown).
    ComPtr<IMediaSample> pending_;          // guarded by mailLock_
    bool hasPending_ = false;               // guarded by mailLock_
    bool eosPending_ = false;               // guarded by mailLock_
    bool quit_ = false;                     // guarded by mailLock_
    bool running_ = false;                  // guarded by mailLock_: the preview thread exists and takes frames
    bool dropSinceLast_ = false;            // guarded by mailLock_: the next delivery follows a dropped frame
    std::atomic<bool> sharesInput_{false};  // set in Active: preview samples are views, not copies
    std::thread thread_;                    // started and joined under the filter lock
    std::atomic<long> dropped_{0};
    std::atomic<long> delivered_{0};
};

class CSmartTee : public CBaseFilter {
public:
    static constexpr long kSharedInputBuffers = 3;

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
