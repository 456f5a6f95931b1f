/*
 * Supplies a grab function that takes a JPEG through a camera's channel, and a wait that a stop
 * request can break.
 */
#include "uNotifyThread.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/channel/EKavroCCTV.h"
#include "app/channel/uCameraChannel.h"

TPictureGrab channelPictureGrab(TCameraChannel* channel) {
    // Holds the plain pointer, so the channel must outlive the function.
    return [channel]() -> QByteArray {
        if (!channel) throw EKavroCCTV("Brak kamery");
        return channel->TakeSnapshotJPEG(5000);
    };
}

bool TNotifyThread::WaitInterval(int intervalMs) const {
    QElapsedTimer timer;
    timer.start();
    while (!Terminated()) {
        const qint64 left = intervalMs - timer.elapsed();
        if (left <= 0) return true;
        // A wait of 450 ms sleeps 200, 200 and 50.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 200)));
    }
    return false;
}
