#include "AlarmSound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AlsaPcm.h"

namespace {

constexpr const char* kDefaultThemeDir = "/usr/share/sounds/freedesktop/stereo";
constexpr const char* kDefaultThemeSound = "bell";
// Device buffer of the output; the pacing keeps at most this much ahead of real time.
constexpr unsigned kOutputBufferUs = 250000;
constexpr int kPaceSliceMs = 20;

using Clock = std::chrono::steady_clock;

struct ThemeEntry {
    const char* event;
    const char* theme;
};
// System sound events with a counterpart in the freedesktop theme. Other events play "bell".
constexpr ThemeEntry kThemeNames[] = {
    {"SystemAsterisk", "dialog-information"},
    {"SystemExclamation", "dialog-warning"},
    {"SystemHand", "dialog-error"},
    {"SystemQuestion", "dialog-question"},
    {"SystemDefault", "bell"},
    {".Default", "bell"},
    {"SystemNotification", "bell"},
    {"SystemStart", "bell"},
    {"SystemExit", "bell"},
    {"MailBeep", "bell"},
};

bool equalsIgnoringCase(const std::string& a, const char* b) {
    const size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string themeFile(const std::string& themeName) {
    // A theme name is a plain file stem; anything with a path separator is not one.
    if (themeName.empty() || themeName.find('/') != std::string::npos) return {};
    const std::string dir = alarmSoundThemeDir();
    for (const char* ext : {".oga", ".ogg", ".wav"}) {
        const std::string path = dir + "/" + themeName + ext;
        if (isRegularFile(path)) return path;
    }
    return {};
}

std::string avErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

HRESULT hresultFromAvError(int error) {
    if (error == AVERROR(ENOENT)) return HRESULT_FILE_NOT_FOUND;
    if (error == AVERROR(EACCES) || error == AVERROR(EPERM)) return E_ACCESSDENIED;
    if (error == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
    if (error == AVERROR_INVALIDDATA || error == AVERROR_DECODER_NOT_FOUND || error == AVERROR_STREAM_NOT_FOUND)
        return VFW_E_INVALID_FILE_FORMAT;
    return E_FAIL;
}

// One sound ready to play: its file open, its decoder and converter set up, its output open.
// Made by the caller's thread, then owned by the player thread.
struct OpenedSound {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* converter = nullptr;
    int stream = -1;
    int channels = 0;  // output channels (1 or 2), 16-bit interleaved
    int rate = 0;      // output frames per second
    uint64_t totalFrames = 0;
    std::unique_ptr<AlsaPcm> pcm;
    std::string file, output;

    OpenedSound() = default;
    OpenedSound(const OpenedSound&) = delete;
    OpenedSound& operator=(const OpenedSound&) = delete;
    ~OpenedSound() {
        swr_free(&converter);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

HRESULT openOutput(OpenedSound& s, std::string* why) {
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = uint16_t(s.channels);
    w.nSamplesPerSec = uint32_t(s.rate);
    w.wBitsPerSample = 16;
    w.nBlockAlign = uint16_t(s.channels * 2);
    w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
    const char* env = std::getenv("KAVRO_AUDIO_OUTPUT");
    s.output = env && *env ? env : "default";
    HRESULT hr = AlsaPcm::open(s.output, false, w, kOutputBufferUs, &s.pcm);
    // Without any sound output the alarm still "plays" (and its frame still shows); an output
    // named on purpose must exist.
    if ((hr == HRESULT_FILE_NOT_FOUND || hr == HRESULT_DEVICE_NOT_CONNECTED) && s.output == "default") {
        s.output = "null";
        hr = AlsaPcm::open(s.output, false, w, kOutputBufferUs, &s.pcm);
    }
    if (FAILED(hr) && why) *why = "ALSA \"" + s.output + "\": " + hresultText(hr);
    return hr;
}

HRESULT openSound(const std::string& path, std::unique_ptr<OpenedSound>* out, std::string* why) {
    auto s = std::make_unique<OpenedSound>();
    s->file = path;
    int r = avformat_open_input(&s->format, path.c_str(), nullptr, nullptr);
    if (r >= 0) r = avformat_find_stream_info(s->format, nullptr);
    const AVCodec* codec = nullptr;
    if (r >= 0) r = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (r < 0) {
        if (why) *why = path + ": " + avErrorText(r);
        return hresultFromAvError(r);
    }
    s->stream = r;
    const AVStream* st = s->format->streams[s->stream];
    s->decoder = avcodec_alloc_context3(codec);
    if (!s->decoder) return E_OUTOFMEMORY;
    r = avcodec_parameters_to_context(s->decoder, st->codecpar);
    if (r >= 0) r = avcodec_open2(s->decoder, codec, nullptr);
    if (r >= 0 && (s->decoder->sample_rate <= 0 || s->decoder->ch_layout.nb_channels <= 0)) r = AVERROR_INVALIDDATA;
    if (r < 0) {
        if (why) *why = path + ": " + avErrorText(r);
        return hresultFromAvError(r);
    }
    s->rate = s->decoder->sample_rate;
    s->channels = std::min(s->decoder->ch_layout.nb_channels, 2);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, s->channels);
    r = swr_alloc_set_opts2(&s->converter, &outLayout, AV_SAMPLE_FMT_S16, s->rate, &s->decoder->ch_layout,
                            s->decoder->sample_fmt, s->rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (r >= 0) r = swr_init(s->converter);
    if (r < 0) {
        if (why) *why = path + ": " + avErrorText(r);
        return hresultFromAvError(r);
    }
    if (st->duration > 0) s->totalFrames = uint64_t(av_rescale_q(st->duration, st->time_base, AVRational{1, s->rate}));
    if (HRESULT hr = openOutput(*s, why); FAILED(hr)) return hr;
    *out = std::move(s);
    return S_OK;
}

// The one player thread, started with the first sound and ended with the process.
class Player {
public:
    ~Player() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            quit_ = true;
            cut_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void start(std::unique_ptr<OpenedSound> sound) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            pending_ = std::move(sound);
            cut_ = true;  // the sound playing now, if any, gives way
            status_.playing = true;
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void stop() {
        std::unique_lock<std::mutex> guard(lock_);
        pending_.reset();
        cut_ = true;
        if (!current_) status_.playing = false;  // a sound not yet taken up never starts
        wake_.notify_all();
        idle_.wait(guard, [this] { return !status_.playing; });
    }

    bool waitIdle(int timeoutMs) {
        std::unique_lock<std::mutex> guard(lock_);
        return idle_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !status_.playing; });
    }

    AlarmSoundStatus status() {
        std::lock_guard<std::mutex> guard(lock_);
        return status_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return quit_ || pending_; });
            if (quit_) break;
            std::unique_ptr<OpenedSound> sound = std::move(pending_);
            cut_ = false;
            current_ = true;
            ++status_.started;
            status_.lastFrames = 0;
            status_.lastTotal = sound->totalFrames;
            status_.lastFile = sound->file;
            status_.lastOutput = sound->output;
            guard.unlock();
            const bool complete = play(*sound);
            sound.reset();  // closes the output outside the lock
            guard.lock();
            current_ = false;
            if (complete) ++status_.finished;
            if (!pending_) {
                status_.playing = false;
                idle_.notify_all();
            }
        }
        status_.playing = false;
        idle_.notify_all();
    }

    // Decodes and writes the whole sound; false when it was cut or the output failed.
    bool play(OpenedSound& s) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<int16_t> samples;
        const Clock::time_point begin = Clock::now();
        uint64_t written = 0;
        bool ok = packet && frame;

        auto framesDue = [&] {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
            return uint64_t(us) * uint64_t(s.rate) / 1000000u;
        };
        const uint64_t lead = uint64_t(s.rate) * kOutputBufferUs / 1000000u;
        // Waits until `frames` have had time to sound; false when cut first.
        auto paceTo = [&](uint64_t frames) {
            while (framesDue() < frames) {
                if (cut_) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(kPaceSliceMs));
            }
            return !cut_.load();
        };
        auto writeOut = [&](const uint8_t** in, int inFrames) {
            const int room = swr_get_out_samples(s.converter, inFrames);
            if (room <= 0) return true;
            samples.resize(size_t(room) * size_t(s.channels));
            auto* outPlane = reinterpret_cast<uint8_t*>(samples.data());
            const int got = swr_convert(s.converter, &outPlane, room, in, inFrames);
            if (got < 0) return false;
            if (got == 0) return true;
            if (!paceTo(written > lead ? written - lead : 0)) return false;
            if (s.pcm->write(samples.data(), size_t(got), [this] { return cut_.load(); }) != S_OK) return false;
            written += uint64_t(got);
            std::lock_guard<std::mutex> guard(lock_);
            status_.lastFrames = written;
            return true;
        };
        auto drainDecoder = [&] {
            int r;
            while ((r = avcodec_receive_frame(s.decoder, frame)) >= 0) {
                const bool fine = writeOut(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                av_frame_unref(frame);
                if (!fine) return false;
            }
            return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
        };

        while (ok && av_read_frame(s.format, packet) >= 0) {
            if (packet->stream_index == s.stream) {
                // A damaged packet is skipped, as a player does; the rest still sounds.
                if (avcodec_send_packet(s.decoder, packet) >= 0) ok = drainDecoder();
            }
            av_packet_unref(packet);
        }
        if (ok && avcodec_send_packet(s.decoder, nullptr) >= 0) ok = drainDecoder();
        if (ok) ok = writeOut(nullptr, 0);  // what the converter still holds
        // The output drops what it holds when closed: let the tail sound first.
        if (ok) ok = paceTo(written + uint64_t(s.rate) / 20);
        if (!ok) s.pcm->drop();
        av_frame_free(&frame);
        av_packet_free(&packet);
        return ok;
    }

    std::mutex lock_;
    std::condition_variable wake_;          // pending_ or quit_ changed
    std::condition_variable idle_;          // status_.playing became false
    std::unique_ptr<OpenedSound> pending_;  // guarded by lock_: the next sound to play
    bool quit_ = false;                     // guarded by lock_
    bool current_ = false;                  // guarded by lock_: the thread is playing a sound
    std::atomic<bool> cut_{false};          // atomic (written under lock_): the current sound must stop
    AlarmSoundStatus status_;               // guarded by lock_
    std::thread thread_;                    // started under lock_, joined by the destructor
};

Player& player() {
    static Player instance;
    return instance;
}

}  // namespace

std::string alarmSoundThemeDir() {
    const char* env = std::getenv("KAVRO_SOUND_THEME_DIR");
    return env && *env ? env : kDefaultThemeDir;
}

std::string alarmSoundThemeName(const std::string& name) {
    for (const ThemeEntry& e : kThemeNames)
        if (equalsIgnoringCase(name, e.event)) return e.theme;
    // Any other event of the system sound scheme: the theme's default sound.
    if (name.size() > 6 && equalsIgnoringCase(name.substr(0, 6), "System")) return kDefaultThemeSound;
    return name;
}

std::string alarmSoundFile(const std::string& name) {
    if (isRegularFile(name)) return name;
    return themeFile(alarmSoundThemeName(name));
}

HRESULT playAlarmSound(const std::string& name, std::string* errorText) {
    std::vector<std::string> candidates;
    if (const std::string first = alarmSoundFile(name); !first.empty()) candidates.push_back(first);
    if (const std::string fallback = themeFile(kDefaultThemeSound);
        !fallback.empty() && std::find(candidates.begin(), candidates.end(), fallback) == candidates.end())
        candidates.push_back(fallback);

    HRESULT firstError = HRESULT_FILE_NOT_FOUND;
    std::string firstWhy = "\"" + name + "\": " + hresultText(HRESULT_FILE_NOT_FOUND);
    bool haveError = false;
    for (const std::string& file : candidates) {
        std::unique_ptr<OpenedSound> sound;
        std::string why;
        const HRESULT hr = openSound(file, &sound, &why);
        if (SUCCEEDED(hr)) {
            player().start(std::move(sound));
            return S_OK;
        }
        if (!haveError) {
            haveError = true;
            firstError = hr;
            firstWhy = why;
        }
    }
    if (errorText) *errorText = firstWhy;
    return firstError;
}

void stopAlarmSound() { player().stop(); }

AlarmSoundStatus alarmSoundStatus() { return player().status(); }

bool waitAlarmSoundIdle(int timeoutMs) { return player().waitIdle(timeoutMs); }
