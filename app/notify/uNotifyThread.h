// What the e-mail and FTP workers share: the picture grab of their camera and the wait between
// cycles in steps of 200 ms.
#pragma once

#include <QByteArray>
#include <functional>

#include "app/recording/TCCTVThreadList.h"

class TCameraChannel;

// One JPEG of the camera's current picture. Throws EKvASFSnapshot ("Brak obrazu.") when there is no
// new picture, another exception when the camera cannot give one.
using TPictureGrab = std::function<QByteArray()>;

// The grab through the camera's channel (any thread).
TPictureGrab channelPictureGrab(TCameraChannel* channel);

class TNotifyThread : public TCCTVThread {
protected:
    // Sleeps in steps of at most 200 ms until intervalMs have passed since the call or termination
    // is asked. Returns false when terminated.
    bool WaitInterval(int intervalMs) const;
};
