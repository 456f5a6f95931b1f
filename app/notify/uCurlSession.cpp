/*
 * Wraps one libcurl easy handle for a transfer. The constructor installs the callbacks,
 * setCommon() and setUpload() add the options, and perform() runs the transfer and throws
 * ENotifyTransfer on failure. libcurl calls back into static functions with the object's address,
 * so the object must stay at one place in memory while the handle exists. During the transfer
 * debug() collects the server's refusal, from which errorText() may build the message.
 */
#include "uCurlSession.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <QRegularExpression>
#include <mutex>

#include "uHourlyErrors.h"

namespace {

// Sessions may be created on several threads; call_once makes the global setup run once and lets
// the others wait for it.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

TCurlSession::TCurlSession() {
    globalInit();
    curl_ = curl_easy_init();
    if (!curl_) throw ENotifyTransfer("Brak pamięci.", CURLE_OUT_OF_MEMORY);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    // Progress reporting is off by default, and without this line progress() would not be called
    // and a transfer could not be cancelled.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &TCurlSession::progress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    // The replies of the server, to report its own words; nothing the client sends is kept.
    curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &TCurlSession::debug);
    curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this);
    // libcurl calls the debug function only in verbose mode.
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
}

TCurlSession::~TCurlSession() { curl_easy_cleanup(curl_); }

void TCurlSession::setCommon(const QString& user, const QString& password, int connectTimeoutMs, int readTimeoutMs,
                             bool implicitTls) {
    // Kept so that errorText() can take the password out of messages.
    secret_ = password;
    if (!user.isEmpty()) {
        // libcurl copies string options, so the temporary byte arrays may go at the end of the
        // statement.
        curl_easy_setopt(curl_, CURLOPT_USERNAME, user.toUtf8().constData());
        curl_easy_setopt(curl_, CURLOPT_PASSWORD, password.toUtf8().constData());
    }
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeoutMs));
    // This option takes whole seconds, so the milliseconds are rounded up: 1500 gives 2, and 500
    // gives 1 where plain division would give 0, which does not set the wanted limit.
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((readTimeoutMs + 999) / 1000));
    // A data transfer that stalls as long as a reply may take is given up.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, long((readTimeoutMs + 999) / 1000));
    curl_easy_setopt(curl_, CURLOPT_USE_SSL, long(implicitTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 0L);
}

// A result other than 0 makes libcurl abort, and perform() then throws as for other failures. An
// unset cancelled never aborts.
int TCurlSession::progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* session = static_cast<TCurlSession*>(self);
    return session->cancelled && session->cancelled() ? 1 : 0;
}

// Only the address is kept: the caller's data must live unchanged until perform() returns.
void TCurlSession::setUpload(const QByteArray& data) {
    upload_ = &data;
    uploadOffset_ = 0;
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &TCurlSession::read);
    curl_easy_setopt(curl_, CURLOPT_READDATA, this);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
}

// Hands out the next piece, and 0 at the end. With 40000 bytes and a 16384-byte buffer the calls
// return 16384, 16384, 7232 and then 0.
size_t TCurlSession::read(char* buffer, size_t size, size_t count, void* self) {
    auto* s = static_cast<TCurlSession*>(self);
    if (!s->upload_) return 0;
    const size_t n = std::min<size_t>(size * count, size_t(s->upload_->size() - s->uploadOffset_));
    std::memcpy(buffer, s->upload_->constData() + s->uploadOffset_, n);
    s->uploadOffset_ += qsizetype(n);
    return n;
}

int TCurlSession::debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    if (type != CURLINFO_HEADER_IN) return 0;
    // The data has no terminating zero, so the size must be passed.
    QByteArray line(data, qsizetype(size));
    line = line.trimmed();
    // Only refusals are kept: a closing "221 Bye" must not hide the reason of the failure.
    if (line.size() >= 3 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1])))
        static_cast<TCurlSession*>(self)->lastRefusal_ = line;
    return 0;
}

QString TCurlSession::errorText(CURLcode code) const {
    QString text = errorBuffer_[0] ? QString::fromUtf8(errorBuffer_) : QString::fromUtf8(curl_easy_strerror(code));
    // The server's refusal says more than libcurl's summary of it.
    const bool refused = !lastRefusal_.isEmpty();
    // With these codes the server's reply is likely the cause. For others, such as a timeout, an
    // earlier refusal may be unrelated and libcurl's text stays.
    const bool serverSaid = code == CURLE_LOGIN_DENIED || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR ||
                            code == CURLE_QUOTE_ERROR || code == CURLE_UPLOAD_FAILED ||
                            code == CURLE_REMOTE_ACCESS_DENIED || code == CURLE_REMOTE_FILE_NOT_FOUND ||
                            code == CURLE_FTP_COULDNT_RETR_FILE || code == CURLE_WEIRD_SERVER_REPLY;
    if (refused && serverSaid) text = QString::fromUtf8(lastRefusal_);
    // The same failure must read the same each time (it is reported once per hour per text):
    // libcurl's figures of elapsed time and bytes are left out.
    static const QRegularExpression figures(
        QStringLiteral(R"(\s+after \d+ (ms|milliseconds)|\s+with \d+ (out of -?\d+ )?bytes received)"));
    // "Connection timed out after 5001 milliseconds" becomes "Connection timed out".
    text.remove(figures);
    // Done last, so it covers the server's words as well as libcurl's.
    return withoutSecret(text, secret_);
}

// Both texts are cleared so that an earlier failure is not reported again. The upload position is
// not reset here: another upload needs setUpload() first.
void TCurlSession::perform() {
    errorBuffer_[0] = 0;
    lastRefusal_.clear();
    const CURLcode code = curl_easy_perform(curl_);
    if (code != CURLE_OK) throw ENotifyTransfer(errorText(code).toStdString(), code);
}
