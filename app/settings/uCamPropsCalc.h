// The calculated columns of CamProps, recomputed whenever a row is read (not stored).
#pragma once

#include <QString>

// MMSURL: "TCP:" + (Id + 8080), the remote-preview port of camera Id.
QString calcMMSURL(int id);
// FTPUploadSummary: "ftp://" + host, path and file joined so that exactly one "/" separates two
// non-empty parts.
QString calcFTPUploadSummary(const QString& host, const QString& path, const QString& file);
// EMailSendSummary: "mailto:" + address.
QString calcEMailSendSummary(const QString& email);
