#include "uHourlyErrors.h"

#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"

THourlyErrors::THourlyErrors(int cameraNo, QString prefix, QString secret)
    : cameraNo_(cameraNo), prefix_(std::move(prefix)), secret_(std::move(secret)) {}

bool THourlyErrors::Report(const QString& text, const QDateTime& now) {
    const QString clean = withoutSecret(text, secret_);
    const QString key = clean + now.toString(QStringLiteral("yyyyMMddHH"));
    if (!keys_.insert(key).second) return false;
    LogEvent(cameraNo_, kEvtError, prefix_ + clean);
    return true;
}

QString withoutSecret(QString text, const QString& secret) {
    // A password of one or two characters would mangle ordinary words; such a password is not
    // secret anyway and the client libraries never echo it.
    if (secret.size() >= 3) text.replace(secret, QStringLiteral("***"));
    return text;
}
