// TSMTPThread: the e-mail alert worker of one camera while capture runs. It takes a picture at every
// interval, keeps it in the program's private picture folder and mails the pictures, one by one or
// gathered by the batch size, through the SMTP server of the camera's settings.
//
// The sender is the first address of EMailSendEmail; the mail goes to all of them. Errors are
// logged as "SMTP:" + text, one text at most once per hour; the pictures of a mail are deleted
// whether it went out or not. A missing new picture ("Brak obrazu.") is silent.
//
// Threads: Execute runs on the worker's own thread; Terminate from any thread. The stop request is
// noticed within 200 ms while waiting and within about a second inside a mail transaction.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "uHourlyErrors.h"
#include "uMailMessage.h"
#include "uNotifySettings.h"
#include "uNotifyThread.h"

class TSMTPThread : public TNotifyThread {
public:
    TSMTPThread(int cameraNo, TEMailSettings settings, TPictureGrab grab);
    // Deletes the pictures still waiting.
    ~TSMTPThread() override;

    int CameraNo() const { return cameraNo_; }

protected:
    void Execute() override;

private:
    void Cycle();
    void SendPending();

    const int cameraNo_;
    const TEMailSettings settings_;
    const TPictureGrab grab_;
    QString folder_;
    QStringList pending_;  // picture files, in the order taken
    THourlyErrors errors_;
};

// The message of one alert mail with the given picture files attached (as named on disk).
TMailMessage alertMail(int cameraNo, const QString& email, const QStringList& pictures);

// The one-shot test: one picture mailed at once (read time-out 15 s). Throws on any failure (the
// picture is deleted in every case).
void SendTestMail(int cameraNo, const TPictureGrab& grab, TEMailSettings settings);
