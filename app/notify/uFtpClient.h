// An FTP connection through libcurl to one server folder, kept open between operations: login and
// the change into the folder happen on the first operation and again only after the connection was
// lost. TLS (AUTH TLS) is used when the server offers it, implicit TLS on port 990.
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

    std::function<bool()> cancelled;

    std::vector<TFtpEntry> List();  // the files of the folder, in the server's order
    void Store(const QByteArray& data, const QString& name);
    void Rename(const QString& from, const QString& to);
    void Delete(const QString& name);

    bool Passive() const { return passive_; }

private:
    QByteArray url(const QString& file) const;
    void reset(const QString& file);
    // Runs the prepared operation; with a data connection, falls back to passive mode once.
    void run(bool dataConnection, const std::function<void()>& prepare);
    void commands(const QStringList& lines);

    TFtpSettings settings_;
    TCurlSession session_;
    bool passive_ = false;
    bool mlsdRefused_ = false;
};

// Parsed listings (exposed for tests of the forms the servers send).
std::vector<TFtpEntry> parseMlsd(const QByteArray& text);
std::vector<TFtpEntry> parseUnixList(const QByteArray& text, const QDateTime& now = QDateTime::currentDateTime());
