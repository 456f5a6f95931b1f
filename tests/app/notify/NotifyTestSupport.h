// Peers and helpers of the notification tests: the mail and FTP servers of notify_peers.py started
// on 127.0.0.1 with a port of the system's choosing, mails parsed by Python's email package, test
// pictures, a camera stand-in and a recorder of the event log's lines.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "app/journal/uEventLog.h"
#include "app/notify/uNotifyThread.h"

inline const char* kPeerUser = "kamera";
inline const char* kPeerPassword = "tajne-haslo-1";

class NotifyPeer {
public:
    // kind "smtp" or "ftp"; option as notify_peers.py takes it.
    NotifyPeer(const QString& kind, const QString& option = {});
    ~NotifyPeer();
    int port() const { return port_; }
    QString folder() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The FTP server's folder (FTP peers).
    QString root() const { return dir_.filePath(QStringLiteral("root")); }
    QStringList lines(const QString& logName) const;
    void stop();

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

struct ParsedMail {
    QString from, to, subject, mailer, body, envelopeFrom;
    QStringList envelopeTo;
    bool tls = false;
    QStringList names, types, dispositions;
    std::vector<QByteArray> images;
};

// The mails the SMTP peer has stored, in the order received, parsed by Python's email package.
std::vector<ParsedMail> receivedMails(const NotifyPeer& peer);

// A small JPEG filled with one colour; colourOf reads the colour back from a decoded JPEG.
QColor pictureColour(int n);
QByteArray testPicture(int n);
QColor colourOf(const QByteArray& jpeg);
bool sameColour(const QColor& a, const QColor& b);

// A camera stand-in: grab i (from 0) gives picture i unless i is listed in missing, which gives
// EKvASFSnapshot "Brak obrazu.".
class FakeCamera {
public:
    explicit FakeCamera(std::vector<int> missing = {}) : missing_(std::move(missing)) {}
    TPictureGrab grab();
    int grabs() const { return grabs_; }
    // The picture numbers handed out, in order.
    std::vector<int> given() const;

private:
    std::vector<int> missing_;
    std::atomic<int> grabs_{0};
    mutable std::mutex lock_;
    std::vector<int> given_;  // guarded by lock_
};

// Collects the event log's lines (display text, kind) while it lives; no database.
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    struct Line {
        QString text;
        int kind;
    };
    std::vector<Line> lines();
    int count(const QString& startsWith);

private:
    std::unique_ptr<TEventJournal> journal_;
    std::vector<Line> lines_;
};

// Runs the event loop until done() or timeoutMs.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);

// The files of a folder (names, sorted).
QStringList filesIn(const QString& folder);
