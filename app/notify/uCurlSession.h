// What the SMTP and FTP clients share around one libcurl easy handle: the error text of a failed
// transfer (the server's last refusal when there was one, else libcurl's own text), the opportunistic
// TLS settings, the time-outs and the stop request.
//
// TLS: when the server offers it (STARTTLS, AUTH TLS) the session switches to it before the login,
// so the password does not cross the network in the clear; implicit TLS is used on the ports made
// for it (465, 990). A server that offers none is used in the clear. The peer's certificate is not
// checked: the station has no setting to name a certificate authority, and mail servers and
// cameras' upload servers often carry self-made certificates; an encrypted session is better than
// the clear one such a server would get otherwise.
//
// Threads: one session belongs to one thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <curl/curl.h>
#include <functional>
#include <stdexcept>

// A failed SMTP or FTP step; the message is the text to report (never holds the password).
class ENotifyTransfer : public std::runtime_error {
public:
    ENotifyTransfer(const std::string& text, CURLcode code) : std::runtime_error(text), Code(code) {}
    CURLcode Code;
};

class TCurlSession {
public:
    TCurlSession();
    ~TCurlSession();
    TCurlSession(const TCurlSession&) = delete;
    TCurlSession& operator=(const TCurlSession&) = delete;

    CURL* handle() const { return curl_; }

    // Asked before and during every transfer; returning true aborts it.
    std::function<bool()> cancelled;
    void setSecret(const QString& password) { secret_ = password; }

    // Connect and reply time-outs, login, TLS when offered (implicit when implicitTls).
    void setCommon(const QString& user, const QString& password, int connectTimeoutMs, int readTimeoutMs,
                   bool implicitTls);

    // The next transfer uploads data (kept by the caller until the transfer ends).
    void setUpload(const QByteArray& data);

    // Runs the prepared transfer; throws ENotifyTransfer with the error text on failure.
    void perform();

    // The server's last refusal (a 4xx or 5xx reply line) in the last transfer; empty without one.
    const QByteArray& lastRefusal() const { return lastRefusal_; }

private:
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static size_t read(char* buffer, size_t size, size_t count, void* self);
    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self);
    QString errorText(CURLcode code) const;

    CURL* curl_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    QByteArray lastRefusal_;
    QString secret_;
    const QByteArray* upload_ = nullptr;
    qsizetype uploadOffset_ = 0;
};
