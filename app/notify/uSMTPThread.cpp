/*
 * Takes a picture per interval, stores it as a file and mails the stored files when the batch is
 * full. Execute repeats Cycle and keeps the worker alive through errors; Cycle adds to pending_,
 * and SendPending empties it. The worker and the one-shot test share sendPictures, which builds
 * the message from the files and passes it to sendMail.
 */
#include "uSMTPThread.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

#include "app/capture/uKvExceptions.h"
#include "uPictureFiles.h"
#include "uSmtpSender.h"

namespace {

QString pictureFolder(const TEMailSettings& s) {
    return s.PictureFolder.isEmpty() ? privatePictureFolder() : s.PictureFolder;
}

void sendPictures(int cameraNo, const TEMailSettings& s, const QStringList& pictures,
                  const std::function<bool()>& cancelled) {
    const TMailMessage message = alertMail(cameraNo, s.Email, pictures);
    sendMail(s, message.From, message.To, buildMailText(message), cancelled);
}

}  // namespace

TMailMessage alertMail(int cameraNo, const QString& email, const QStringList& pictures) {
    TMailMessage m;
    m.To = mailAddresses(email);
    // With no address this is an empty text; sendMail then refuses the empty recipient list.
    m.From = m.To.value(0);
    m.Subject = alertSubject(cameraNo);
    m.Mailer = QString::fromLatin1(kAlertMailer);
    m.Body = QStringLiteral("Liczba zdjęć: %1").arg(pictures.size());
    for (const QString& path : pictures) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Nie można odczytać pliku %1: %2").arg(path, file.errorString()).toStdString());
        m.Attachments.push_back({QFileInfo(path).fileName(), file.readAll()});
    }
    return m;
}

// errors_ takes the password from settings_, since the parameter has been moved from. This relies
// on settings_ being declared before errors_.
TSMTPThread::TSMTPThread(int cameraNo, TEMailSettings settings, TPictureGrab grab)
    : cameraNo_(cameraNo),
      settings_(std::move(settings)),
      grab_(std::move(grab)),
      errors_(cameraNo, QStringLiteral("SMTP:"), settings_.Pass) {}

TSMTPThread::~TSMTPThread() {
    for (const QString& path : pending_) QFile::remove(path);
}

void TSMTPThread::Execute() {
    while (!Terminated()) {
        try {
            Cycle();
        } catch (const EKvASFSnapshot&) {
            // No new picture: this interval passes without one.
        } catch (const std::exception& e) {
            // A stop request breaks off a running transfer, and that failure is not worth a log
            // entry.
            if (!Terminated()) errors_.Report(QString::fromUtf8(e.what()));
        }
        if (!WaitInterval(settings_.IntervalMs)) break;
    }
}

void TSMTPThread::Cycle() {
    QByteArray jpeg = grab_();
    // The grab can take seconds, so a stop is checked before a file is written.
    if (Terminated()) return;
    if (folder_.isEmpty()) folder_ = pictureFolder(settings_);
    pending_ << savePictureFile(folder_, cameraNo_, QDateTime::currentDateTime(), jpeg);
    jpeg.clear();
    // With a batch of 3 and an interval of one minute, a mail goes out with every third picture.
    if (pending_.size() >= std::max(1, settings_.Batch)) SendPending();
}

void TSMTPThread::SendPending() {
    const QStringList pictures = pending_;
    // Emptied before sending: if the mail fails, the next cycle starts a new batch instead of
    // sending these again.
    pending_.clear();
    // The pictures of this mail are gone afterwards whether it went out or not.
    struct Remove {
        const QStringList& files;
        ~Remove() {
            for (const QString& path : files) QFile::remove(path);
        }
    } remove{pictures};
    // An exception from here still runs the destructor of remove, which refers to pictures and so
    // must be declared after it.
    sendPictures(cameraNo_, settings_, pictures, [this] { return Terminated(); });
}

void SendTestMail(int cameraNo, const TPictureGrab& grab, TEMailSettings settings) {
    // Changes only this call's copy of the settings.
    settings.ReadTimeoutMs = 15000;
    const QByteArray jpeg = grab();
    const QString path = savePictureFile(pictureFolder(settings), cameraNo, QDateTime::currentDateTime(), jpeg);
    struct Remove {
        const QString& file;
        ~Remove() { QFile::remove(file); }
    } remove{path};
    sendPictures(cameraNo, settings, {path}, {});
}
