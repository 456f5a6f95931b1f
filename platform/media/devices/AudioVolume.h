// Software volume and balance for PCM buffers, in the units of IBasicAudio: volume in
// hundredths of a decibel (-10000 = silence .. 0 = unchanged), balance from -10000 (right
// channel silent) to 10000 (left channel silent). Balance acts on stereo only.
#pragma once

#include <cstddef>
#include <cstdint>

// Linear gain of an attenuation in hundredths of a decibel; -10000 and below give 0.
double gainOfHundredthsDb(long volume);

// Scales `frames` interleaved frames in place: 8-bit unsigned (silence 128) or 16-bit signed
// little-endian samples, `channels` per frame.
void applyVolume(uint8_t* data, size_t frames, uint16_t channels, uint16_t bitsPerSample, long volume, long balance);
