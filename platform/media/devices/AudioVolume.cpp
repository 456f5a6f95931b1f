/*
 * Turns volume and balance into one gain per channel, then scales the samples in place. Unchanged
 * settings return before the buffer is touched, and sample sizes other than 8 and 16 bits are left
 * as they are.
 */
#include "AudioVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

double gainOfHundredthsDb(long volume) {
    if (volume <= -10000) return 0.0;
    if (volume >= 0) return 1.0;
    // Amplitude falls tenfold per 20 dB: -2000 gives 0.1, -600 about 0.5.
    return std::pow(10.0, double(volume) / 2000.0);
}

void applyVolume(uint8_t* data, size_t frames, uint16_t channels, uint16_t bitsPerSample, long volume, long balance) {
    if (!data || channels == 0) return;
    const double master = gainOfHundredthsDb(volume);
    double left = master, right = master;
    if (channels == 2) {
        // Balance only attenuates the opposite side, so it cannot raise a channel above the master
        // gain.
        if (balance > 0) left *= gainOfHundredthsDb(-balance);
        if (balance < 0) right *= gainOfHundredthsDb(balance);
    }
    if (left == 1.0 && right == 1.0) return;
    // Fixed-point gains (16.16) keep the per-sample work to a multiply and a shift.
    const auto fixed = [](double g) { return int32_t(std::lround(g * 65536.0)); };
    int32_t gains[8];
    for (uint16_t c = 0; c < std::min<uint16_t>(channels, 8); ++c) gains[c] = fixed(c == 1 ? right : left);
    const size_t samples = frames * channels;
    if (bitsPerSample == 8) {
        for (size_t i = 0; i < samples; ++i) {
            // Channels past the eighth share the last gain.
            const int32_t g = gains[std::min<size_t>(i % channels, 7)];
            // Scaled around the silence value: 228 at half gain is 100 * 32768 / 65536 = 50,
            // stored as 178.
            const int32_t v = (int32_t(data[i]) - 128) * g / 65536;
            data[i] = uint8_t(std::clamp(v + 128, 0, 255));
        }
    } else if (bitsPerSample == 16) {
        for (size_t i = 0; i < samples; ++i) {
            const int32_t g = gains[std::min<size_t>(i % channels, 7)];
            int16_t s;
            std::memcpy(&s, data + 2 * i, 2);
            const int32_t v = std::clamp(int32_t(s) * g / 65536, -32768, 32767);
            s = int16_t(v);
            std::memcpy(data + 2 * i, &s, 2);
        }
    }
}
