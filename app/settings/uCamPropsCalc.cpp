/*
 * Builds the calculated texts from the values passed in, by plain joining.
 */
#include "uCamPropsCalc.h"

// Id 3 gives "TCP:8083".
QString calcMMSURL(int id) { return QStringLiteral("TCP:") + QString::number(id + 8080); }

namespace {

// "a/" and "/b" give "a/b". An empty part adds no slash, and the other part comes back unchanged.
QString joinOneSlash(QString a, QString b) {
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return b;
    while (a.endsWith('/')) a.chop(1);
    while (b.startsWith('/')) b.remove(0, 1);
    return a + '/' + b;
}

}  // namespace

QString calcFTPUploadSummary(const QString& host, const QString& path, const QString& file) {
    return QStringLiteral("ftp://") + joinOneSlash(joinOneSlash(host, path), file);
}

QString calcEMailSendSummary(const QString& email) { return QStringLiteral("mailto:") + email; }
