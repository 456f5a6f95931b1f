// An FTP connection through libcurl to one server folder, kept open between operations: login and
// the change into the folder happen on the first operation and again only after the connection was
// lost. The control connection, which carries the login, uses TLS (AUTH TLS) when the server offers
// it, implicit TLS on port 990; data connections are clear.
//
// Data connections: active mode (PORT/EPRT) first; when the server refuses it or cannot connect
// back (most NATs and firewalls), the operation is repeated in passive mode, which the client then
// keeps.
//
// Listings: MLSD (exact names and UTC times) when the server knows it, else LIST in the Unix form;
// other forms give no entries.
//
// Threads: one client belongs to one thread; cancelled is asked on that thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "uCurlSession.h"
#include "uNotifySettings.h"

struct TFtpEntry {
    QString Name;
    QDateTime Modified;  // local time
};

class TFtpClient {
public:
    explicit TFtpClient(const TFtpSettings& settings);
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    std::function<bool()> cancelled;

    std::vector<TFtpEntry> List();  // the files of the folder, in the server's order
    void Store(const QByteArray& data, const QString& name);
    void Rename(const QString& from, const QString& to);
    void Delete(const QString& name);

    bool Passive() const { return passive_; }

private:
    void openSession();
    QByteArray url(const QString& file) const;
    void reset(const QString& file);
    // Runs the prepared operation; with a data connection, falls back to passive mode once.
    void run(bool dataConnection, const std::function<void()>& prepare);
    void commands(const QStringList& lines);

    TFtpSettings settings_;
    std::unique_ptr<TCurlSession> session_;
    bool passive_ = false;
    bool mlsdRefused_ = false;
    bool clearText_ = false;  // the server refused AUTH TLS and AUTH SSL
};

// Parsed listings (exposed for tests of the forms the servers send).
std::vector<TFtpEntry> parseMlsd(const QByteArray& text);
std::vector<TFtpEntry> parseUnixList(const QByteArray& text, const QDateTime& now = QDateTime::currentDateTime());
