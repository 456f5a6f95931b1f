// TFTPThread: the FTP upload worker of one camera while capture runs. It takes a picture at every
// interval and stores it on the server under one name (FTPUploadFile) in FTPUploadPath, keeping the
// replaced pictures as "back_" copies up to FTPUploadBack. The connection stays open between cycles.
//
// Errors are logged as "FTP:" + text, one text at most once per hour. A missing new picture
// ("Brak obrazu.") is silent.
//
// Threads: Execute runs on the worker's own thread; Terminate from any thread. The stop request is
// noticed within 200 ms while waiting and within about a second inside a transfer.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

#include "uFtpClient.h"
#include "uHourlyErrors.h"
#include "uNotifySettings.h"
#include "uNotifyThread.h"

// "back_" + the replaced picture's time "YYYY-MM-DD-HH-NN-" + now "SS-ZZZ" + "_" + file.
QString ftpCopyName(const QDateTime& modified, const QDateTime& now, const QString& file);
// Whether name is a copy of file made by ftpCopyName (and not of a file whose name only ends alike).
bool isFtpCopyOf(const QString& name, const QString& file);
// The name the new picture is stored under before it replaces file.
QString ftpUploadName(const QString& file);

// One upload with rotation of copies. The picture is stored under a temporary name first and
// replaces file only when it is complete, so a failed upload leaves the previous picture in place.
// With copies > 0 the replaced picture becomes a copy, and the oldest copy is deleted when the
// folder held `copies` of them before.
void UploadPicture(TFtpClient& client, const QByteArray& jpeg, const QString& file, int copies);

class TFTPThread : public TNotifyThread {
public:
    TFTPThread(int cameraNo, TFtpSettings settings, TPictureGrab grab);
    ~TFTPThread() override;

    int CameraNo() const { return cameraNo_; }

protected:
    void Execute() override;

private:
    const int cameraNo_;
    const TFtpSettings settings_;
    const TPictureGrab grab_;
    std::unique_ptr<TFtpClient> client_;  // made on the first cycle, kept connected
    THourlyErrors errors_;
};

// The one-shot test: one picture uploaded with rotation, on a connection of its own. Throws on any
// failure.
void SendTestUpload(const TPictureGrab& grab, const TFtpSettings& settings);
