#include "uCameraChannels.h"

TCameraChannels::TCameraChannels() {
    for (int i = 0; i < kCount; ++i) channels_[size_t(i)] = std::make_unique<TCameraChannel>(i + 1);
}

TCameraChannels::~TCameraChannels() = default;

TCameraChannel* TCameraChannels::channel(int number) const {
    if (number < 1 || number > kCount) return nullptr;
    return channels_[size_t(number - 1)].get();
}

void TCameraChannels::FreeAll() {
    for (const auto& c : channels_) c->Free();
}
