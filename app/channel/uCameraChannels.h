// TCameraChannels: the nine camera channels of the station, numbered 1 to 9 like the camera slots.
// The main window owns them; the camera slots, the recording control and the surveillance cycle
// reach a camera's capture object only through its channel.
//
// Thread: made and destroyed on the main thread; channel() may be called from any thread.
#pragma once

#include <array>
#include <memory>

#include "uCameraChannel.h"

class TCameraChannels {
public:
    static constexpr int kCount = 9;

    // Starts the nine channel threads (no capture objects yet).
    TCameraChannels();
    // Frees every capture object and ends the threads.
    ~TCameraChannels();
    TCameraChannels(const TCameraChannels&) = delete;
    TCameraChannels& operator=(const TCameraChannels&) = delete;

    // The channel of camera number (1..9); null for any other number.
    TCameraChannel* channel(int number) const;
    // Frees every capture object (the threads stay).
    void FreeAll();

private:
    std::array<std::unique_ptr<TCameraChannel>, kCount> channels_;
};
