/*
 * Puts one picture per interval into an FTP folder and rotates the pictures it replaces. Execute
 * grabs a picture and passes it to UploadPicture, which lists the folder, stores the data under
 * the temporary name, moves the present picture to a stamped name, puts the new one in its place
 * and then thins the copies. The listing is taken once, before the upload, and both the rename and
 * the choice of the oldest copy rest on it.
 */
#include "uFTPThread.h"

#include <QRegularExpression>
#include <algorithm>

#include "app/capture/uKvExceptions.h"

QString ftpCopyName(const QDateTime& modified, const QDateTime& now, const QString& file) {
    return QStringLiteral("back_") + modified.toString(QStringLiteral("yyyy-MM-dd-HH-mm-")) +
           now.toString(QStringLiteral("ss-zzz")) + QLatin1Char('_') + file;
}

bool isFtpCopyOf(const QString& name, const QString& file) {
    static const QRegularExpression stamp(QStringLiteral(R"(^back_\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-\d{3}_)"));
    const QRegularExpressionMatch m = stamp.match(name);
    // The rest after the stamp is compared whole: for file a.jpg, a stamp followed by x_a.jpg
    // leaves x_a.jpg and is no copy.
    return m.hasMatch() && name.mid(m.capturedLength()) == file;
}

QString ftpUploadName(const QString& file) { return QStringLiteral("upload_") + file; }

namespace {

// Puts `from` in the place of `to`; a server that refuses to rename over an existing file has the
// old one deleted first.
void replaceWith(TFtpClient& client, const QString& from, const QString& to) {
    try {
        client.Rename(from, to);
    } catch (const ENotifyTransfer&) {
        client.Delete(to);
        client.Rename(from, to);
    }
}

}  // namespace

void UploadPicture(TFtpClient& client, const QByteArray& jpeg, const QString& file, int copies) {
    std::vector<TFtpEntry> listing;
    if (copies > 0) listing = client.List();

    const QString upload = ftpUploadName(file);
    try {
        client.Store(jpeg, upload);
    } catch (...) {
        try {
            client.Delete(upload);
        } catch (const std::exception&) {
            // The part stored, if any, is overwritten by the next upload.
        }
        // Rethrown even when the clean-up failed too, so the caller sees why the upload failed and
        // not why the deletion did.
        throw;
    }

    if (copies > 0) {
        const auto current = std::find_if(listing.begin(), listing.end(), [&](const TFtpEntry& e) { return e.Name == file; });
        if (current != listing.end())
            client.Rename(file, ftpCopyName(current->Modified, QDateTime::currentDateTime(), file));
    }
    replaceWith(client, upload, file);

    if (copies > 0) {
        std::vector<TFtpEntry> earlier;
        for (const TFtpEntry& e : listing)
            if (isFtpCopyOf(e.Name, file)) earlier.push_back(e);
        // Counted without the copy just made: with copies = 3 and three found, that copy is the
        // fourth, and one deletion brings the folder back to three.
        if (int(earlier.size()) >= copies) {
            // The oldest by time; copies of one minute by their names, which carry the seconds.
            const auto oldest = std::min_element(earlier.begin(), earlier.end(), [](const TFtpEntry& a, const TFtpEntry& b) {
                return a.Modified != b.Modified ? a.Modified < b.Modified : a.Name < b.Name;
            });
            client.Delete(oldest->Name);
        }
    }
}

// errors_ takes the password from the member settings_, since the parameter has been moved from by
// then; settings_ must stay declared before errors_.
TFTPThread::TFTPThread(int cameraNo, TFtpSettings settings, TPictureGrab grab)
    : cameraNo_(cameraNo),
      settings_(std::move(settings)),
      grab_(std::move(grab)),
      errors_(cameraNo, QStringLiteral("FTP:"), settings_.Pass) {}

TFTPThread::~TFTPThread() = default;

void TFTPThread::Execute() {
    while (!Terminated()) {
        try {
            const QByteArray jpeg = grab_();
            if (Terminated()) break;
            // A failed upload leaves the client in place, so what it learnt about the server
            // (passive mode, no MLSD, no TLS) holds for the next interval.
            if (!client_) {
                client_ = std::make_unique<TFtpClient>(settings_);
                client_->cancelled = [this] { return Terminated(); };
            }
            UploadPicture(*client_, jpeg, settings_.File, settings_.Back);
        } catch (const EKvASFSnapshot&) {
            // No new picture: this interval passes without one.
        } catch (const std::exception& e) {
            // A stop aborts a running transfer with an exception, which is not an error to log.
            if (!Terminated()) errors_.Report(QString::fromUtf8(e.what()));
        }
        if (!WaitInterval(settings_.IntervalMs)) break;
    }
}

void SendTestUpload(const TPictureGrab& grab, const TFtpSettings& settings) {
    const QByteArray jpeg = grab();
    TFtpClient client(settings);
    UploadPicture(client, jpeg, settings.File, settings.Back);
}
