// An open ALSA PCM for interleaved 8-bit unsigned or 16-bit signed little-endian samples, read or
// written in non-blocking mode with waits cut into short slices, so that a stop is noticed
// within one slice whatever the device does. Errors are HRESULTs (DeviceErrors.h): a busy PCM
// gives HRESULT_DEVICE_BUSY, an unplugged one HRESULT_DEVICE_NOT_CONNECTED.
//
// One object belongs to one thread at a time (the streaming thread while streaming).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/MediaTypes.h"

struct _snd_pcm;

class AlsaPcm {
public:
    static constexpr int kWaitSliceMs = 100;

    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Opens `name` for capture or playback with the format (PCM, 8 or 16 bits) and a device
    // buffer of `bufferUs` microseconds.
    static HRESULT open(const std::string& name, bool capture, const WAVEFORMATEX& format, unsigned bufferUs,
                        std::unique_ptr<AlsaPcm>* pcm);

    // Reads `frames` frames into `data`. S_OK when all came; S_FALSE when `stop` said so first
    // (*got tells how many came). An overrun is recovered from and reported in *overrun.
    HRESULT read(void* data, size_t frames, const std::function<bool()>& stop, size_t* got, bool* overrun);
    // Writes `frames` frames; S_FALSE when `stop` said so first. Underruns are recovered from.
    HRESULT write(const void* data, size_t frames, const std::function<bool()>& stop);
    // Drops what is buffered (playback stops at once).
    void drop();

    size_t frameBytes() const { return frameBytes_; }

private:
    AlsaPcm(_snd_pcm* pcm, size_t frameBytes) : pcm_(pcm), frameBytes_(frameBytes) {}

    _snd_pcm* const pcm_;  // owned
    const size_t frameBytes_;
};

// Silences the sound library's own messages on stderr (a missing card is an ordinary case here).
void quietAlsaMessages();
