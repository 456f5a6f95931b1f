/*
 * Converts profile text between QString and little-endian bytes with an end mark, and shortens
 * profile names for display.
 */
#include "uRecProfs.h"

#include <QtEndian>

QByteArray encodeProfileData(const QString& xml) {
    QByteArray out;
    // Two bytes per UTF-16 unit plus the terminator: "AB" reserves (2 + 1) * 2 = 6 bytes.
    out.reserve((xml.size() + 1) * 2);
    for (QChar ch : xml) {
        const char16_t u = ch.unicode();
        out.append(char(u & 0xFF));
        out.append(char(u >> 8));
    }
    out.append(2, '\0');
    return out;
}

QString decodeProfileData(const QByteArray& data) {
    QString text;
    text.reserve(data.size() / 2);
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const char16_t u = qFromLittleEndian<quint16>(data.constData() + i);
        if (u == 0) break;
        text.append(QChar(u));
    }
    return text;
}

QString profileDisplayName(const QString& name) {
    const qsizetype dash = name.indexOf('-');
    return dash < 0 ? name : name.left(dash);
}
