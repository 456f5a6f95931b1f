// The settings of the e-mail alert and FTP upload workers, read from a camera's CamProps columns,
// and the texts the settings show for them ("mailto:…", "ftp://…").
//
// Intervals: a value below 5 seconds (or NULL) would make a worker send without a pause; it is
// replaced by the column's default (1 minute) and IntervalReplaced tells the caller to log it.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

inline constexpr int kNotifyMinIntervalMs = 5000;
inline constexpr int kNotifyDefaultIntervalMs = 60000;  // the columns' default of 1 minute

struct TEMailSettings {
    QString Email;  // EMailSendEmail: one address or several separated by commas
    QString Host;
    int Port = 25;
    QString User;
    QString Pass;
    int IntervalMs = kNotifyDefaultIntervalMs;
    int Batch = 0;  // EMailSendAgre: 0 or 1 mails every picture at once
    bool IntervalReplaced = false;
    // Where the pictures wait for their mail; empty: the program's private picture folder.
    QString PictureFolder;
    int ConnectTimeoutMs = 5000;
    int ReadTimeoutMs = 25000;
};

struct TFtpSettings {
    QString Host;
    int Port = 21;  // no column: the standard port (990 would mean implicit TLS)
    QString Path = QStringLiteral("/");
    QString File = QStringLiteral("obraz.jpg");
    QString User;
    QString Pass;
    int IntervalMs = kNotifyDefaultIntervalMs;
    int Back = 0;  // FTPUploadBack: copies kept on the server
    bool IntervalReplaced = false;
    int ConnectTimeoutMs = 5000;
    int ReadTimeoutMs = 25000;
};

// minutes (a float column, may be NULL) → milliseconds, rounded; below 5 s or NULL → the default.
int notifyIntervalMs(const QVariant& minutes, bool* replaced = nullptr);

// From a CamProps row (column name → value); NULL reads as the column default.
TEMailSettings readEMailSettings(const QVariantMap& row);
TFtpSettings readFtpSettings(const QVariantMap& row);

// The addresses of an EMailSendEmail text: split at commas and semicolons, trimmed, empty ones left out.
QStringList mailAddresses(const QString& text);

// "mailto:" + EMailSendEmail.
QString EMailSendSummary(const QString& email);
// "ftp://" + host, path and file joined with exactly one "/" between two parts.
QString FTPUploadSummary(const QString& host, const QString& path, const QString& file);
