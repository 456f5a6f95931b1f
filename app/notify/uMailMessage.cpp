/*
 * Builds the whole mail as one byte array, in the order it is sent: headers, a blank line, the
 * text part, one part per picture and the closing boundary. Text goes through quotedPrintable and
 * pictures through base64Lines; both end their output with CRLF, which puts each following
 * boundary at the start of a line, where MIME requires it. Header values pass through headerText
 * when they come from the message.
 */
#include "uMailMessage.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QUuid>
#include <cstdlib>

namespace {

constexpr const char* kCrlf = "\r\n";

// Control characters count as not plain, so a value with a line break is encoded by headerText and
// cannot start a header line of its own.
bool isPlainAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

// A header value: as it is when printable ASCII, else one RFC 2047 encoded word.
QByteArray headerText(const QString& text) {
    if (isPlainAscii(text)) return text.toLatin1();
    // The letter "ó" is the bytes C3 B3, so it becomes "=?UTF-8?B?w7M=?=".
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// Quoted-printable (RFC 2045) of UTF-8 text; soft line breaks keep lines under 76 characters.
QByteArray quotedPrintable(const QString& text) {
    static const char* hex = "0123456789ABCDEF";
    QByteArray out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray utf8 = lines[i].toUtf8();
        int column = 0;
        for (qsizetype j = 0; j < utf8.size(); ++j) {
            // Unsigned, because bytes above 127 would otherwise give a negative index into hex.
            const auto c = static_cast<unsigned char>(utf8[j]);
            const bool last = j + 1 == utf8.size();
            QByteArray piece;
            // A space at the end of a line is written as "=20", since mail transport may strip
            // trailing blanks; "=" itself becomes "=3D".
            if ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && !last)) {
                piece = QByteArray(1, char(c));
            } else {
                piece = QByteArray("=") + hex[c >> 4] + hex[c & 15];
            }
            // Content stops at 75 characters to leave room for the "=" of the soft break, 76 in
            // all. A piece is added whole, so an escape such as "=C5" is never split.
            if (column + piece.size() > 75) {
                out += "=";
                out += kCrlf;
                column = 0;
            }
            out += piece;
            column += int(piece.size());
        }
        out += kCrlf;
    }
    return out;
}

QByteArray base64Lines(const QByteArray& data) {
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // Two bytes per full line and two for the last: 100 bytes encode to 136 characters in two
    // lines, and 136 + 2 + 2 = 140 is the exact size.
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        out += b64.mid(i, 76);
        out += kCrlf;
    }
    return out;
}

// A file name as a quoted MIME parameter (the names here are ASCII; anything else is replaced).
QByteArray quotedName(const QString& name) {
    QByteArray out = "\"";
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // A quote or backslash would end or alter the quoted string, so each becomes "_".
        out += (u >= 0x20 && u < 0x7f && u != '"' && u != '\\') ? char(u) : '_';
    }
    return out + "\"";
}

}  // namespace

QString alertSubject(int cameraNo) { return QStringLiteral("[Kavro CCTV] Monitoring z kamery nr %1").arg(cameraNo); }

QByteArray buildMailText(const TMailMessage& m, const QDateTime& date, const QByteArray& boundaryIn) {
    // "=_" occurs in neither encoding, where "=" is followed by a hex digit, a line end or more
    // padding, so the boundary cannot turn up inside a part.
    const QByteArray boundary =
        boundaryIn.isEmpty() ? "=_kavro_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) : boundaryIn;
    QByteArray out;
    auto header = [&out](const char* name, const QByteArray& value) {
        out += name;
        out += ": ";
        out += value;
        out += kCrlf;
    };
    const int offsetMin = date.offsetFromUtc() / 60;
    // The sign is written apart from the absolute values: -30 minutes gives "-0030", where
    // dividing the signed number would lose the minus in the hours.
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offsetMin < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offsetMin) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offsetMin) % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps day and month names English, as the Date header requires, whatever the
    // station's language.
    header("Date", (QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + zone).toLatin1());
    header("From", headerText(m.From));
    header("To", headerText(m.To.join(QStringLiteral(", "))));
    header("Subject", headerText(m.Subject));
    header("Message-ID", "<" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@kavro-cctv>");
    header("X-Mailer", headerText(m.Mailer));
    header("MIME-Version", "1.0");
    header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
    out += kCrlf;
    out += "This is a multi-part message in MIME format.";
    out += kCrlf;

    out += "--" + boundary + kCrlf;
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "quoted-printable");
    out += kCrlf;
    out += quotedPrintable(m.Body);

    for (const TMailAttachment& a : m.Attachments) {
        out += "--" + boundary + kCrlf;
        header("Content-Type", "image/jpeg; name=" + quotedName(a.FileName));
        header("Content-Transfer-Encoding", "base64");
        header("Content-Disposition", "inline; filename=" + quotedName(a.FileName));
        out += kCrlf;
        out += base64Lines(a.Data);
    }
    out += "--" + boundary + "--" + kCrlf;
    return out;
}
