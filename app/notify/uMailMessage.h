// The alert mail as MIME text (RFC 5322 / 2045): a multipart/mixed message with one text part and
// the pictures as inline image/jpeg parts in the given order, lines ended by CRLF.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

struct TMailAttachment {
    QString FileName;  // the name the receiver sees
    QByteArray Data;   // the JPEG
};

struct TMailMessage {
    QString From;
    QStringList To;
    QString Subject;
    QString Mailer;
    QString Body;  // one or more lines (LF-separated)
    std::vector<TMailAttachment> Attachments;
};

inline constexpr const char* kAlertMailer = "Kavro CCTV Alert Mailer";

// "[Kavro CCTV] Monitoring z kamery nr N"
QString alertSubject(int cameraNo);

// The message text; date is the Date header, boundary fixed by the caller for tests or empty for a
// random one.
QByteArray buildMailText(const TMailMessage& message, const QDateTime& date = QDateTime::currentDateTime(),
                         const QByteArray& boundary = {});
