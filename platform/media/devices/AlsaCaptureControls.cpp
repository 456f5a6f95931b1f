/*
 * Presents a card's capture level as a short list of controls and passes reads and writes on to
 * its mixer. Each public method takes the lock and calls ensureOpen, which fills the list on the
 * first call. GetValue and SetValue consult the list before they touch the mixer, because controls
 * are listed only once mixer_ is set.
 */
#include "AlsaCaptureControls.h"

#include "DeviceErrors.h"

void AlsaCaptureControls::ensureOpen() {
    if (opened_) return;
    // Set before the attempt, so a failed open is not retried: later calls find an empty list and
    // the stored reason.
    opened_ = true;
    if (open_) mixer_ = open_(&reason_);
    if (!mixer_) return;
    long min = 0, max = 0, current = 0;
    mixer_->volumeRange(&min, &max);
    mixer_->volume(&current);
    // The level the card had when first asked stands as the default (a card has no other).
    list_.add(kVolume, KvControl_Integer, min, max, 1, current, 0, "Głośność nagrywania");
    if (mixer_->hasSwitch()) list_.add(kSwitch, KvControl_Boolean, 0, 1, 1, 1, 0, "Wejście włączone");
}

HRESULT AlsaCaptureControls::GetControlCount(long* count) {
    std::lock_guard g(lock_);
    ensureOpen();
    return list_.GetControlCount(count);
}

HRESULT AlsaCaptureControls::GetControl(long index, KvDeviceControl* control) {
    std::lock_guard g(lock_);
    ensureOpen();
    return list_.GetControl(index, control);
}

HRESULT AlsaCaptureControls::GetValue(uint32_t id, long* value) {
    if (!value) return E_POINTER;
    std::lock_guard g(lock_);
    ensureOpen();
    if (!list_.find(id)) return E_INVALIDARG;
    int r = 0;
    // Only two ids can be listed, so one that is not kVolume is the switch.
    if (id == kVolume) {
        r = mixer_->volume(value);
    } else {
        bool on = false;
        r = mixer_->captureSwitch(&on);
        *value = on ? 1 : 0;
    }
    return r < 0 ? hresultFromErrno(r) : S_OK;
}

HRESULT AlsaCaptureControls::SetValue(uint32_t id, long value) {
    std::lock_guard g(lock_);
    ensureOpen();
    if (const HRESULT hr = list_.check(id, value); FAILED(hr)) return hr;
    const int r = id == kVolume ? mixer_->setVolume(value) : mixer_->setCaptureSwitch(value != 0);
    return r < 0 ? hresultFromErrno(r) : S_OK;
}

std::string AlsaCaptureControls::unavailableReason() {
    std::lock_guard g(lock_);
    ensureOpen();
    return list_.empty() ? (reason_.empty() ? std::string("no capture volume") : reason_) : std::string();
}
