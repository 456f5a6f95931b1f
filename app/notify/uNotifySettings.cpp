/*
 * Turns a database row, given as a map of column names to values, into the mail and FTP settings,
 * and prepares address lists and summary texts. Both readers take each column through textOr,
 * intOr or notifyIntervalMs, so a missing, null or unreadable value ends as a usable default
 * instead of an error.
 */
#include "uNotifySettings.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// The fallback replaces only a missing or null column; an empty text stays empty.
QString textOr(const QVariantMap& row, const char* column, const QString& fallback = {}) {
    const QVariant v = row.value(QLatin1String(column));
    return v.isNull() ? fallback : v.toString();
}

int intOr(const QVariantMap& row, const char* column, int fallback) {
    const QVariant v = row.value(QLatin1String(column));
    bool ok = false;
    const int value = v.isNull() ? fallback : v.toInt(&ok);
    // A null leaves ok false and so also ends at the fallback. The range is not checked: callers
    // that need a lower limit apply it themselves.
    return ok ? value : fallback;
}

}  // namespace

int notifyIntervalMs(const QVariant& minutes, bool* replaced) {
    bool ok = false;
    const double value = minutes.isNull() ? 0 : minutes.toDouble(&ok);
    const double ms = value * 60 * 1000;
    // The finite check comes before llround, which has no defined result for infinity or NaN. Zero
    // and negative values count as too short.
    const bool tooShort = !ok || !std::isfinite(ms) || std::llround(ms) < kNotifyMinIntervalMs;
    // Reports only the change to the default; holding a long interval at a day is not reported.
    if (replaced) *replaced = tooShort;
    if (tooShort) return kNotifyDefaultIntervalMs;
    // The editor offers at most 12 hours; anything beyond a day is held at a day.
    return int(std::min<long long>(std::llround(ms), 24LL * 3600 * 1000));
}

TEMailSettings readEMailSettings(const QVariantMap& row) {
    TEMailSettings s;
    s.Email = textOr(row, "EMailSendEmail");
    s.Host = textOr(row, "EMailSendHost");
    s.Port = intOr(row, "EMailSendPort", 25);
    s.User = textOr(row, "EMailSendUser");
    s.Pass = textOr(row, "EMailSendPass");
    s.Batch = std::max(0, intOr(row, "EMailSendAgre", 0));
    s.IntervalMs = notifyIntervalMs(row.value(QStringLiteral("EMailSendFreq")), &s.IntervalReplaced);
    return s;
}

// Port and time-outs are not read from the row and keep the values TFtpSettings starts with.
TFtpSettings readFtpSettings(const QVariantMap& row) {
    TFtpSettings s;
    s.Host = textOr(row, "FTPUploadHost");
    s.Path = textOr(row, "FTPUploadPath", QStringLiteral("/"));
    s.File = textOr(row, "FTPUploadFile", QStringLiteral("obraz.jpg"));
    s.User = textOr(row, "FTPUploadUser");
    s.Pass = textOr(row, "FTPUploadPass");
    s.Back = std::max(0, intOr(row, "FTPUploadBack", 0));
    s.IntervalMs = notifyIntervalMs(row.value(QStringLiteral("FTPUploadFreq")), &s.IntervalReplaced);
    return s;
}

QStringList mailAddresses(const QString& text) {
    QStringList out;
    for (QString part : text.split(QRegularExpression(QStringLiteral("[,;]")))) {
        part = part.trimmed();
        // Empty pieces are dropped, so "one; ,two" gives two entries; duplicates stay.
        if (!part.isEmpty()) out << part;
    }
    return out;
}

QString EMailSendSummary(const QString& email) { return QStringLiteral("mailto:") + email; }

QString FTPUploadSummary(const QString& host, const QString& path, const QString& file) {
    QString text;
    for (const QString& part : {host, path, file}) {
        if (part.isEmpty()) continue;
        if (text.isEmpty()) {
            text = part;
        } else if (text.endsWith(QLatin1Char('/')) && part.startsWith(QLatin1Char('/'))) {
            text += part.mid(1);
        } else if (!text.endsWith(QLatin1Char('/')) && !part.startsWith(QLatin1Char('/'))) {
            text += QLatin1Char('/') + part;
        } else {
            text += part;
        }
    }
    return QStringLiteral("ftp://") + text;
}
