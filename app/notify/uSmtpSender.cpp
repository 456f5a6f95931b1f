/*
 * Sends one finished message to a list of recipients over a curl session made for this call.
 * Missing settings are refused before a session exists; then the address, login, envelope and text
 * are set, and perform() does the transfer.
 */
#include "uSmtpSender.h"

#include <QUrl>
#include <memory>

namespace {

// An address for the envelope: the part in angle brackets when there is one.
QByteArray envelopeAddress(const QString& address) {
    // "Name <x>" gives "<x>", and a plain "x" gives the same. Brackets in the wrong order are
    // ignored and the whole text is used.
    const qsizetype open = address.indexOf(QLatin1Char('<'));
    const qsizetype close = address.lastIndexOf(QLatin1Char('>'));
    const QString bare = open >= 0 && close > open ? address.mid(open + 1, close - open - 1) : address;
    return "<" + bare.trimmed().toUtf8() + ">";
}

}  // namespace

void sendMail(const TEMailSettings& server, const QString& from, const QStringList& to, const QByteArray& text,
              const std::function<bool()>& cancelled) {
    if (server.Host.isEmpty()) throw ENotifyTransfer("Nie podano serwera SMTP.", CURLE_URL_MALFORMAT);
    if (to.isEmpty()) throw ENotifyTransfer("Nie podano adresu e-mail.", CURLE_URL_MALFORMAT);
    // Declared before the session: the handle may still send QUIT while it is freed.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(nullptr, &curl_slist_free_all);
    TCurlSession session;
    session.cancelled = cancelled;
    CURL* curl = session.handle();
    // Port 465 speaks TLS from the first byte, which curl selects by the smtps scheme.
    const bool implicitTls = server.Port == 465;
    QUrl url;
    url.setScheme(QLatin1String(implicitTls ? "smtps" : "smtp"));
    // QUrl puts an IPv6 host in brackets, which joining texts would not.
    url.setHost(server.Host);
    url.setPort(server.Port);
    if (!url.isValid()) throw ENotifyTransfer("Nieprawidłowy adres serwera SMTP.", CURLE_URL_MALFORMAT);
    curl_easy_setopt(curl, CURLOPT_URL, url.toEncoded().constData());
    session.setCommon(server.User, server.Pass, server.ConnectTimeoutMs, server.ReadTimeoutMs, implicitTls);
    if (!server.User.isEmpty()) curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN;AUTH=PLAIN");

    const QByteArray sender = envelopeAddress(from);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.constData());
    for (const QString& address : to)
        recipients.reset(curl_slist_append(recipients.release(), envelopeAddress(address).constData()));
    // curl keeps this pointer and does not copy the list.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());

    session.setUpload(text);
    session.perform();
}
