/*
 * Turns the sound library's PCM hints into entries of the audio input category. The registered
 * provider fetches the hints afresh on each call, filters them and names what is left. An entry
 * holds only strings and a callback, so the capture filter is not created until that callback
 * runs.
 */
#include "AlsaDevices.h"

#include <alsa/asoundlib.h>

#include <algorithm>

#include "AlsaCaptureFilter.h"
#include "AlsaPcm.h"

std::vector<AlsaPcmHint> alsaPcmHints() {
    quietAlsaMessages();
    std::vector<AlsaPcmHint> out;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return out;
    const auto take = [](void* hint, const char* id) {
        char* value = snd_device_name_get_hint(hint, id);
        // The library returns null for a field the hint lacks; a missing IOID thus becomes empty,
        // which the filter below accepts as capture-capable. The string is malloc'ed and ours to
        // free.
        std::string s = value ? value : "";
        free(value);
        return s;
    };
    for (void** h = hints; *h; ++h) out.push_back({take(*h, "NAME"), take(*h, "DESC"), take(*h, "IOID")});
    snd_device_name_free_hint(hints);
    return out;
}

std::string alsaFriendlyName(const AlsaPcmHint& hint) {
    std::string first = hint.description, second;
    if (const size_t nl = first.find('\n'); nl != std::string::npos) {
        second = first.substr(nl + 1);
        first.resize(nl);
        std::replace(second.begin(), second.end(), '\n', ' ');
    }
    // "USB Audio, Mic\nDirect device" gives "USB Audio, Mic (Direct device)".
    if (first.empty()) return hint.name;
    return second.empty() ? first : first + " (" + second + ")";
}

std::vector<DeviceEntry> alsaCaptureDevices(const std::vector<AlsaPcmHint>& hints, bool includeNull) {
    std::vector<DeviceEntry> out;
    for (const auto& h : hints) {
        if (h.name.empty() || h.ioid == "Output") continue;
        if (h.name == "null" && !includeNull) continue;
        // Matches only at the start, so "plughw:1,0" is not caught; "hw:1,0" is skipped when
        // "plughw:1,0" is among the hints.
        if (h.name.rfind("hw:", 0) == 0) {
            const std::string twin = "plug" + h.name;
            if (std::any_of(hints.begin(), hints.end(), [&](const AlsaPcmHint& o) { return o.name == twin; })) continue;
        }
        DeviceEntry e;
        e.friendlyName = alsaFriendlyName(h);
        e.devicePath = h.name;
        e.clsid = CLSID_KavroAlsaAudioCapture;
        // Copied because the callback outlives the loop variables.
        const std::string pcm = h.name, name = e.friendlyName;
        e.create = [pcm, name](IBaseFilter** filter) { return CAlsaCaptureFilter::Create(pcm, name, filter); };
        out.push_back(std::move(e));
    }
    return out;
}

namespace {

[[maybe_unused]] const bool registered = registerDeviceProvider(
    CLSID_AudioInputDeviceCategory, "alsa", [] { return alsaCaptureDevices(alsaPcmHints(), testDevicesEnabled()); });

}  // namespace
