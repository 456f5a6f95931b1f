/*
 * Opens a PCM in non-blocking mode and moves interleaved frames through it. open hands out an
 * object only once the device is configured and, for capture, running; read and write then loop
 * until all frames are through, asking the stop callback before each transfer and waiting at most
 * one slice when the device is not ready. Broken or suspended streams are recovered inside those
 * loops, while other errors end the call.
 */
#include "AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <mutex>

#include "DeviceErrors.h"

namespace {

void dropMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quietAlsaMessages() {
    // The handler is global to the process, so it is installed once, whichever caller comes first.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&dropMessage); });
}

AlsaPcm::~AlsaPcm() { snd_pcm_close(pcm_); }

HRESULT AlsaPcm::open(const std::string& name, bool capture, const WAVEFORMATEX& format, unsigned bufferUs,
                      std::unique_ptr<AlsaPcm>* out) {
    if (!out) return E_POINTER;
    // Releases a PCM the caller still holds first, since a device without mixing would otherwise
    // be busy with our own handle.
    out->reset();
    if (format.wFormatTag != WAVE_FORMAT_PCM || (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) ||
        format.nChannels == 0 || format.nSamplesPerSec == 0)
        return VFW_E_INVALIDMEDIATYPE;
    quietAlsaMessages();
    snd_pcm_t* pcm = nullptr;
    int r =
        snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (r < 0) return hresultFromErrno(r);
    const snd_pcm_format_t f = format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // Software resampling on: plug devices then take any rate the media type asks for.
    r = snd_pcm_set_params(pcm, f, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels, format.nSamplesPerSec, 1, bufferUs);
    if (r < 0) {
        snd_pcm_close(pcm);
        return r == -EINVAL ? VFW_E_INVALIDMEDIATYPE : hresultFromErrno(r);
    }
    // Only capture is started here; playback has nothing to play yet and starts by itself once
    // enough has been written.
    if (capture && (r = snd_pcm_start(pcm)) < 0) {
        snd_pcm_close(pcm);
        return hresultFromErrno(r);
    }
    out->reset(new AlsaPcm(pcm, size_t(format.nChannels) * (format.wBitsPerSample / 8)));
    return S_OK;
}

HRESULT AlsaPcm::read(void* data, size_t frames, const std::function<bool()>& stop, size_t* got, bool* overrun) {
    size_t done = 0;
    if (overrun) *overrun = false;
    auto* at = static_cast<uint8_t*>(data);
    while (done < frames) {
        if (stop && stop()) {
            if (got) *got = done;
            return S_FALSE;
        }
        const snd_pcm_sframes_t r = snd_pcm_readi(pcm_, at + done * frameBytes_, frames - done);
        if (r > 0) {
            done += size_t(r);
            continue;
        }
        // Not an error: nothing is ready yet. The wait's result is not needed, as the next pass
        // checks stop and tries again.
        if (r == -EAGAIN || r == 0) {
            snd_pcm_wait(pcm_, kWaitSliceMs);
            continue;
        }
        if (r == -EPIPE || r == -ESTRPIPE) {
            if (overrun) *overrun = true;
            if (const int rr = snd_pcm_recover(pcm_, int(r), 1); rr < 0) return hresultFromErrno(rr);
            // Recovery from an overrun leaves the stream prepared but not running, so capture is
            // started again. Frames already in the buffer are kept, and the new ones follow
            // directly after them.
            snd_pcm_start(pcm_);
            continue;
        }
        if (got) *got = done;
        return hresultFromErrno(int(r));
    }
    if (got) *got = done;
    return S_OK;
}

HRESULT AlsaPcm::write(const void* data, size_t frames, const std::function<bool()>& stop) {
    size_t done = 0;
    const auto* at = static_cast<const uint8_t*>(data);
    while (done < frames) {
        if (stop && stop()) return S_FALSE;
        const snd_pcm_sframes_t r = snd_pcm_writei(pcm_, at + done * frameBytes_, frames - done);
        if (r > 0) {
            done += size_t(r);
            continue;
        }
        if (r == -EAGAIN || r == 0) {
            snd_pcm_wait(pcm_, kWaitSliceMs);
            continue;
        }
        if (r == -EPIPE || r == -ESTRPIPE) {
            // No restart is needed here, as further writes refill the buffer and set playback
            // going.
            if (const int rr = snd_pcm_recover(pcm_, int(r), 1); rr < 0) return hresultFromErrno(rr);
            continue;
        }
        return hresultFromErrno(int(r));
    }
    return S_OK;
}

void AlsaPcm::drop() { snd_pcm_drop(pcm_); }
