#include "uCameraChannels.h"

#include "app/capture/uKvBridgeList.h"

TCameraChannels::TCameraChannels() {
    for (int i = 0; i < kCount; ++i) channels_[size_t(i)] = std::make_unique<TCameraChannel>(i + 1);
}

TCameraChannels::~TCameraChannels() {
    for (auto& c : channels_) c.reset();
    // The shared cards' own graphs go once no camera can use their channels any more.
    clearBridgeList();
}

TCameraChannel* TCameraChannels::channel(int number) const {
    if (number < 1 || number > kCount) return nullptr;
    return channels_[size_t(number - 1)].get();
}

void TCameraChannels::FreeAll() {
    for (const auto& c : channels_) c->Free();
}
