// The error report of a repeating worker: one text at most once per clock hour. The key is the text
// followed by the date and hour "YYYYMMDDHH"; the keys are kept for the worker's life.
//
// Threads: one worker's own object; not shared.
#pragma once

#include <QDateTime>
#include <QString>
#include <set>

class THourlyErrors {
public:
    // prefix: "SMTP:" or "FTP:"; secret: a text (the password) that never reaches the log.
    THourlyErrors(int cameraNo, QString prefix, QString secret);

    // Logs prefix + text as an error of the camera unless the same text was logged in this hour.
    // Returns whether it was logged.
    bool Report(const QString& text, const QDateTime& now = QDateTime::currentDateTime());

private:
    int cameraNo_;
    QString prefix_;
    QString secret_;
    std::set<QString> keys_;
};

// text with every occurrence of secret (when not empty) replaced by "***".
QString withoutSecret(QString text, const QString& secret);
