// The capture level of a sound card: the capture volume of one element of the card's mixer and,
// where the element has one, its capture switch. CaptureMixer is the seam the audio capture
// filter's controls use; openAlsaCaptureMixer gives the real one, over the sound library's
// simple mixer (snd_mixer_selem_*), and tests give their own.
//
// An object belongs to whoever holds it; AlsaCaptureControls serialises the calls.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CaptureMixer {
public:
    virtual ~CaptureMixer() = default;
    virtual void volumeRange(long* min, long* max) = 0;
    // 0 or a negative errno.
    virtual int volume(long* value) = 0;
    virtual int setVolume(long value) = 0;
    virtual bool hasSwitch() = 0;
    virtual int captureSwitch(bool* on) = 0;
    virtual int setCaptureSwitch(bool on) = 0;
};

// Opens the capture mixer of a PCM's card. Null with a reason in *error (for the log) when the
// PCM names no card, the card cannot be opened or none of its elements has a capture volume.
using CaptureMixerOpener = std::function<std::unique_ptr<CaptureMixer>(std::string* error)>;

// The mixer device of a capture PCM: "hw:<card>" for a PCM on a card ("plughw:CARD=PCH,DEV=0",
// "hw:1,0", "sysdefault:CARD=USB"), "default" for the default PCM, empty for a PCM without a
// card ("null", plug-ins).
std::string alsaMixerDeviceOf(const std::string& pcmName);

// The real mixer of `pcmName`'s card: the element named "Capture" when it has a capture volume,
// else the first active element that has one.
std::unique_ptr<CaptureMixer> openAlsaCaptureMixer(const std::string& pcmName, std::string* error);
