// The e-mail and FTP workers joined to the capture switch, and the "Połączenie" tests of the camera
// settings.
//
// Threads: main thread (the tests run the transfer on the calling thread and wait for it).
#pragma once

#include <QString>
#include <QVariantMap>

#include "uNotifySettings.h"
#include "uNotifyThread.h"

class TRecordingControl;
class TCameraChannel;

// Sets the control's startFtpWorker and startEMailWorker: each starts a TFTPThread or TSMTPThread
// for the camera, taking pictures through its channel. An interval below 5 s is logged once as a
// warning for the camera and replaced by the default of 1 minute.
void installNotifyWorkers(TRecordingControl& control);

// What the settings window shows after a test: the icon kind (kEvtInformation, kEvtWarning,
// kEvtError of uEventKinds.h) and the text of the box.
struct TConnectionTestResult {
    int Kind = 0;
    QString Text;
};

// The tests as the settings window runs them: "Testowanie połączenia SMTP: mailto:… ..." logged for
// the camera, the one-shot send, then the success line and text, or the failure logged (a missing
// picture as a warning, explained when a detector is on) and returned. The progress display is the
// window's. grab may be empty ("Brak kamery").
TConnectionTestResult TestMailConnection(int cameraNo, const TPictureGrab& grab, const TEMailSettings& settings,
                                         bool detectionOn);
TConnectionTestResult TestFtpConnection(int cameraNo, const TPictureGrab& grab, const TFtpSettings& settings,
                                        bool detectionOn);
// The same from the camera's CamProps row (column name → value), through its channel.
TConnectionTestResult TestMailConnection(int cameraNo, TCameraChannel* channel, const QVariantMap& row);
TConnectionTestResult TestFtpConnection(int cameraNo, TCameraChannel* channel, const QVariantMap& row);
