/*
 * Finds and opens the capture volume of the card a PCM belongs to. alsaMixerDeviceOf reduces the
 * PCM name to a mixer device; openAlsaCaptureMixer opens that, picks one element and wraps both in
 * an AlsaSimpleMixer, which owns the handle from then on. Before that hand-over, each failure
 * after the open closes the handle itself.
 */
#include "AlsaCaptureMixer.h"

#include <alsa/asoundlib.h>

#include <cstring>

#include "AlsaPcm.h"

namespace {

// The element lives inside the mixer handle, so closing the handle is enough. Copying is forbidden
// because two copies would close it twice.
class AlsaSimpleMixer : public CaptureMixer {
public:
    AlsaSimpleMixer(snd_mixer_t* mixer, snd_mixer_elem_t* element) : mixer_(mixer), element_(element) {}
    ~AlsaSimpleMixer() override { snd_mixer_close(mixer_); }
    AlsaSimpleMixer(const AlsaSimpleMixer&) = delete;
    AlsaSimpleMixer& operator=(const AlsaSimpleMixer&) = delete;

    void volumeRange(long* min, long* max) override { snd_mixer_selem_get_capture_volume_range(element_, min, max); }
    // Reads the front left channel, while setVolume writes all channels: levels that differ show
    // as the left one and are evened out by the next write.
    int volume(long* value) override {
        refresh();
        return snd_mixer_selem_get_capture_volume(element_, SND_MIXER_SCHN_FRONT_LEFT, value);
    }
    int setVolume(long value) override { return snd_mixer_selem_set_capture_volume_all(element_, value); }
    bool hasSwitch() override { return snd_mixer_selem_has_capture_switch(element_) != 0; }
    int captureSwitch(bool* on) override {
        refresh();
        int v = 0;
        const int r = snd_mixer_selem_get_capture_switch(element_, SND_MIXER_SCHN_FRONT_LEFT, &v);
        *on = v != 0;
        return r;
    }
    int setCaptureSwitch(bool on) override { return snd_mixer_selem_set_capture_switch_all(element_, on ? 1 : 0); }

private:
    // Takes in what another program changed on the card since the last call.
    void refresh() { snd_mixer_handle_events(mixer_); }

    snd_mixer_t* const mixer_;  // owned
    snd_mixer_elem_t* const element_;
};

// Without a comma, find gives npos and the whole rest is taken.
std::string cardField(const std::string& rest) { return rest.substr(0, rest.find(',')); }

}  // namespace

std::string alsaMixerDeviceOf(const std::string& pcmName) {
    // Tested before the prefixes, because "plughw:CARD=PCH,DEV=0" matches those too and would give
    // "hw:CARD=PCH" instead of "hw:PCH".
    if (const size_t at = pcmName.find("CARD="); at != std::string::npos) {
        const std::string card = cardField(pcmName.substr(at + 5));
        return card.empty() ? std::string() : "hw:" + card;
    }
    // "plughw:1,0" becomes "hw:1". A name such as "null" matches neither prefix and ends as an
    // empty string, meaning no card.
    for (const char* prefix : {"hw:", "plughw:"})
        if (pcmName.rfind(prefix, 0) == 0) {
            const std::string card = cardField(pcmName.substr(std::strlen(prefix)));
            return card.empty() ? std::string() : "hw:" + card;
        }
    return pcmName == "default" ? pcmName : std::string();
}

std::unique_ptr<CaptureMixer> openAlsaCaptureMixer(const std::string& pcmName, std::string* error) {
    quietAlsaMessages();
    const std::string device = alsaMixerDeviceOf(pcmName);
    const auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<CaptureMixer>();
    };
    if (device.empty()) return fail("the PCM " + pcmName + " belongs to no sound card");
    snd_mixer_t* mixer = nullptr;
    if (const int r = snd_mixer_open(&mixer, 0); r < 0) return fail(std::string("snd_mixer_open: ") + snd_strerror(r));
    // For use only after snd_mixer_open has succeeded, since it closes the handle before
    // reporting.
    const auto closeAndFail = [&](const char* call, int r) {
        snd_mixer_close(mixer);
        return fail(device + ": " + call + ": " + snd_strerror(r));
    };
    if (const int r = snd_mixer_attach(mixer, device.c_str()); r < 0) return closeAndFail("snd_mixer_attach", r);
    if (const int r = snd_mixer_selem_register(mixer, nullptr, nullptr); r < 0)
        return closeAndFail("snd_mixer_selem_register", r);
    if (const int r = snd_mixer_load(mixer); r < 0) return closeAndFail("snd_mixer_load", r);
    snd_mixer_elem_t* chosen = nullptr;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
        // An element named "Capture" wins wherever it stands; otherwise the first active one with
        // a capture volume is kept. With "Mic" before "Capture", "Mic" is held first and then
        // replaced.
        if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_capture_volume(e)) continue;
        if (std::strcmp(snd_mixer_selem_get_name(e), "Capture") == 0) {
            chosen = e;
            break;
        }
        if (!chosen) chosen = e;
    }
    if (!chosen) {
        snd_mixer_close(mixer);
        return fail(device + " has no capture volume");
    }
    return std::make_unique<AlsaSimpleMixer>(mixer, chosen);
}
