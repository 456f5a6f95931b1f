// The channel cycle of a shared multi-input card: which input the bridge sink routes next.
// After activation channel 0 is routed; after every stored frame the cycle moves on to the next
// watched channel (wrapping round), skipping channels nobody has asked for. When the current
// channel is the only watched one, or none is watched, nothing is switched.
//
// Not thread-safe: the sink pin guards it with its own lock.
#pragma once

#include <array>

#include "common/KavroCCTVConsts.h"

class TBridgeChannelCycle {
public:
    // Number of channels (0..kMaxBridgeChannels); clears every watched flag and the current channel.
    void Reset(int count);
    // Channel c was asked for: from now on the cycle includes it. Out of range is ignored.
    void Watch(int c);
    bool Watched(int c) const { return c >= 0 && c < count_ && watched_[size_t(c)]; }
    // Clears every watched flag (the bridge graph starts again).
    void ForgetWatchers();

    int Count() const { return count_; }
    int Current() const { return current_; }  // -1 before activation

    // The channel to route now, or -1 when nothing is to be switched: after activation (current
    // -1) channel 0, then the next watched channel after the current one.
    int Next();
    // Back to the state before activation (current -1).
    void Deactivate() { current_ = -1; }

private:
    int count_ = 0;
    int current_ = -1;
    std::array<bool, kMaxBridgeChannels> watched_{};
};
