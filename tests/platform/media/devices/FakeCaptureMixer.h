// A sound card's capture level for the tests: a volume in a range and, optionally, a switch;
// calls can be made to fail as an unplugged card fails them.
#pragma once

#include <cerrno>
#include <memory>
#include <string>

#include "platform/media/devices/AlsaCaptureMixer.h"

struct FakeMixerState {
    long min = 0, max = 31, volume = 20;
    bool hasSwitch = true, on = true;
    bool unplugged = false;
    int writes = 0;
};

class FakeCaptureMixer : public CaptureMixer {
public:
    explicit FakeCaptureMixer(std::shared_ptr<FakeMixerState> state) : s_(std::move(state)) {}
    void volumeRange(long* min, long* max) override {
        *min = s_->min;
        *max = s_->max;
    }
    int volume(long* value) override {
        if (s_->unplugged) return -ENODEV;
        *value = s_->volume;
        return 0;
    }
    int setVolume(long value) override {
        if (s_->unplugged) return -ENODEV;
        ++s_->writes;
        s_->volume = value;
        return 0;
    }
    bool hasSwitch() override { return s_->hasSwitch; }
    int captureSwitch(bool* on) override {
        if (s_->unplugged) return -ENODEV;
        *on = s_->on;
        return 0;
    }
    int setCaptureSwitch(bool on) override {
        if (s_->unplugged) return -ENODEV;
        ++s_->writes;
        s_->on = on;
        return 0;
    }

private:
    std::shared_ptr<FakeMixerState> s_;
};

// An opener handing out a fake over `state` (or none, with `reason`, when state is null).
inline CaptureMixerOpener fakeMixerOpener(std::shared_ptr<FakeMixerState> state, std::string reason = {}) {
    return [state, reason](std::string* error) -> std::unique_ptr<CaptureMixer> {
        if (!state) {
            *error = reason;
            return nullptr;
        }
        return std::make_unique<FakeCaptureMixer>(state);
    };
}
