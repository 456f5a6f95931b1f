// The audio capture devices of the system for the device enumerator: one per capture PCM the
// sound library hints at (snd_device_name_hint "pcm", IOID "Input" or none), named by the
// hint's description ("card, device" and, on a second line, what the PCM is, shown in
// parentheses), with the PCM name as DevicePath. A "hw:" PCM is left out when its "plughw:"
// twin is listed (the twin converts formats); the "null" PCM only with the test devices.
#pragma once

#include <string>
#include <vector>

#include "platform/media/BuiltinFilters.h"

struct AlsaPcmHint {
    std::string name;         // e.g. "plughw:CARD=PCH,DEV=0"
    std::string description;  // DESC, lines separated by '\n'
    std::string ioid;         // "Input", "Output" or empty for both
};

// The hints of the sound library right now.
std::vector<AlsaPcmHint> alsaPcmHints();
// The capture devices among `hints` (see above); `includeNull` lists the "null" PCM too.
std::vector<DeviceEntry> alsaCaptureDevices(const std::vector<AlsaPcmHint>& hints, bool includeNull);
// The friendly name made of a hint's description (the PCM name when it has none).
std::string alsaFriendlyName(const AlsaPcmHint& hint);
