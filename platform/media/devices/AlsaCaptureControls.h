// The controls of an audio capture device for its settings page (IKavroDeviceControls): the
// capture volume of its card and the capture switch where the card has one. The mixer is opened
// at the first question and kept; a device without a card or without a capture volume lists no
// control. Thread-safe (one lock around the mixer).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "AlsaCaptureMixer.h"
#include "DeviceControlList.h"

class AlsaCaptureControls {
public:
    static constexpr uint32_t kVolume = 1;
    static constexpr uint32_t kSwitch = 2;

    explicit AlsaCaptureControls(CaptureMixerOpener open) : open_(std::move(open)) {}

    HRESULT GetControlCount(long* count);
    HRESULT GetControl(long index, KvDeviceControl* control);
    HRESULT GetValue(uint32_t id, long* value);
    HRESULT SetValue(uint32_t id, long value);
    // Why there is no control (empty when there are some); known after the first question.
    std::string unavailableReason();

private:
    // Opens the mixer once; the lock is held.
    void ensureOpen();

    std::mutex lock_;
    CaptureMixerOpener open_;
    bool opened_ = false;
    std::unique_ptr<CaptureMixer> mixer_;
    std::string reason_;
    DeviceControlList list_;
};
