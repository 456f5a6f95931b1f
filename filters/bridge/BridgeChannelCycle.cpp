/*
 * Steps round-robin through the watched channels, with current_ as the only position kept between
 * calls.
 */
#include "BridgeChannelCycle.h"

void TBridgeChannelCycle::Reset(int count) {
    count_ = count < 0 ? 0 : (count > kMaxBridgeChannels ? kMaxBridgeChannels : count);
    current_ = -1;
    watched_.fill(false);
}

void TBridgeChannelCycle::Watch(int c) {
    if (c >= 0 && c < count_) watched_[size_t(c)] = true;
}

void TBridgeChannelCycle::ForgetWatchers() { watched_.fill(false); }

int TBridgeChannelCycle::Next() {
    if (count_ <= 0) return -1;
    if (current_ < 0) {
        current_ = 0;
        return 0;
    }
    const int start = current_;
    // With four channels, 1 and 3 watched and 1 current, this steps to 2, then stops at 3.
    do {
        current_ = (current_ + 1) % count_;
    } while (!watched_[size_t(current_)] && current_ != start);
    return current_ != start ? current_ : -1;
}
