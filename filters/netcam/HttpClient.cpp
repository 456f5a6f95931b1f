#include "HttpClient.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <exception>
#include <mutex>

#include "CertificatePins.h"

namespace {

using Clock = std::chrono::steady_clock;

void ensureCurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim(std::string s) {
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

std::string hostOf(const std::string& url) {
    std::string host;
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
        curl_free(h);
    }
    curl_url_cleanup(u);
    return host;
}

// The system store did not vouch for the server's certificate: the caller tries the pin.
class ETlsUntrusted : public EHttpSocket {
public:
    using EHttpSocket::EHttpSocket;
};

std::string hexFingerprint(const unsigned char* md, unsigned len) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        if (i) out += ':';
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

}  // namespace

// State of one request, shared with the libcurl callbacks (requesting thread only).
struct THttpClient::Transfer {
    const BodySink* sink = nullptr;
    HttpResponse response;
    size_t headerBytes = 0;
    bool headersTooLong = false;
    bool stoppedBySink = false;
    bool requestSent = false;
    std::exception_ptr sinkError;  // thrown by the sink; rethrown once libcurl is out of the way
    // HTTPS trusted by the kept fingerprint: the one expected (empty: first use), the one seen.
    bool pinMode = false;
    std::string expectedPin, seenFingerprint;
    bool pinMismatch = false;
    Clock::time_point lastActivity = Clock::now();
};

THttpClient::THttpClient() {
    ensureCurlGlobal();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
}

THttpClient::~THttpClient() {
    curl_easy_cleanup(static_cast<CURL*>(easy_));
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void THttpClient::setCredentials(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
}

void THttpClient::report(const std::string& text) {
    if (status_) status_(text);
}

void THttpClient::disconnect() {
    abort_ = false;
    fresh_ = true;
    if (connected_) report("Rozłączono.");
    connected_ = false;
}

void THttpClient::abort() {
    abort_ = true;
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

size_t THttpClient::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<THttpClient*>(self);
    Transfer& t = *client->transfer_;
    const size_t n = size * count;
    t.lastActivity = Clock::now();
    t.headerBytes += n;
    if (t.headerBytes > client->maxHeaderBytes_) {
        t.headersTooLong = true;
        return 0;
    }
    const std::string line(data, n);
    if (startsWithNoCase(line, "HTTP/")) {
        // A new status line starts a new response (after "100 Continue" and the like).
        t.response = HttpResponse{};
        t.response.statusLine = trim(line);
        const size_t sp = t.response.statusLine.find(' ');
        if (sp != std::string::npos)
            t.response.status = std::strtol(t.response.statusLine.c_str() + sp + 1, nullptr, 10);
    } else if (startsWithNoCase(line, "Content-Type:")) {
        t.response.contentType = trim(line.substr(std::strlen("Content-Type:")));
    }
    return n;
}

size_t THttpClient::onBody(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<THttpClient*>(self);
    Transfer& t = *client->transfer_;
    const size_t n = size * count;
    t.lastActivity = Clock::now();
    // The body of an error answer is not the caller's business.
    if (t.response.status < 200 || t.response.status > 299 || !t.sink || !*t.sink) return n;
    try {
        if (!(*t.sink)(reinterpret_cast<const uint8_t*>(data), n)) {
            t.stoppedBySink = true;
            return 0;
        }
    } catch (...) {
        t.sinkError = std::current_exception();
        return 0;
    }
    return n;
}

int THttpClient::onPrereq(void* self, char*, char*, int, int) {
    auto* client = static_cast<THttpClient*>(self);
    client->transfer_->requestSent = true;
    client->transfer_->lastActivity = Clock::now();
    if (!client->connected_) {
        client->connected_ = true;
        client->report("Połączono z " + client->host_ + ".");
    }
    return CURL_PREREQFUNC_OK;
}

void THttpClient::perform(const std::string& url, bool connectOnly, const BodySink* sink) {
    if (!startsWithNoCase(url, "https://")) return performOnce(url, connectOnly, sink, false);
    const std::string origin = certpins::originOf(url);
    if (pinnedOrigin_ != origin) {
        try {
            return performOnce(url, connectOnly, sink, false);
        } catch (const ETlsUntrusted&) {
            pinnedOrigin_ = origin;  // a self-made certificate: from now on by its fingerprint
        }
    }
    performOnce(url, connectOnly, sink, true);
}

void THttpClient::performOnce(const std::string& url, bool connectOnly, const BodySink* sink, bool pinned) {
    CURL* easy = static_cast<CURL*>(easy_);
    CURLM* multi = static_cast<CURLM*>(multi_);
    if (!easy || !multi) throw EHttpSocket("libcurl: brak pamięci.");
    if (abort_) {
        connected_ = false;
        throw EHttpSocket(kTextAborted);
    }

    host_ = hostOf(url);
    if (!connected_ || fresh_) report("Łączenie z " + host_ + "...");

    Transfer t;
    t.sink = sink;
    transfer_ = &t;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_ > 0 ? connectTimeoutMs_ : readTimeoutMs_);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBufferSize_);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, pinned ? 0L : 2L);
    const std::string origin = pinned ? certpins::originOf(url) : std::string();
    if (pinned) {
        // The chain is not checked against the system store: the server's own certificate must be
        // the one kept for this camera (or, the first time, becomes it). Checked in the handshake,
        // so nothing is sent to a server that fails. No session resumption: every handshake shows
        // its certificate.
        t.pinMode = true;
        t.expectedPin = certpins::pinned(origin).value_or(std::string());
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, +[](CURL*, void* context, void* self) -> CURLcode {
            SSL_CTX_set_cert_verify_callback(
                static_cast<SSL_CTX*>(context),
                +[](X509_STORE_CTX* store, void* client) -> int {
                    Transfer* tr = static_cast<THttpClient*>(client)->transfer_;
                    X509* leaf = X509_STORE_CTX_get0_cert(store);
                    unsigned char md[EVP_MAX_MD_SIZE];
                    unsigned len = 0;
                    if (!tr || !leaf || !X509_digest(leaf, EVP_sha256(), md, &len)) return 0;
                    tr->seenFingerprint = hexFingerprint(md, len);
                    if (tr->expectedPin.empty() || tr->expectedPin == tr->seenFingerprint) return 1;
                    tr->pinMismatch = true;
                    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
                    return 0;
                },
                self);
            return CURLE_OK;
        });
    }
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, fresh_ ? 1L : 0L);
    if (connectOnly) {
        curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &THttpClient::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &THttpClient::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &THttpClient::onPrereq);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    }
    struct curl_slist* headers = curl_slist_append(nullptr, "Connection: keep-alive");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (!user_.empty() || !password_.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password_.c_str());
    }

    fresh_ = false;
    curl_multi_add_handle(multi, easy);
    bool aborted = false, timedOut = false;
    CURLcode result = CURLE_OK;
    t.lastActivity = Clock::now();
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        bool done = false;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        if (abort_) {
            aborted = true;
            break;
        }
        // The connect phase has its own limit (CURLOPT_CONNECTTIMEOUT_MS); silence counts once the
        // request is on its way.
        if (t.requestSent && Clock::now() - t.lastActivity > std::chrono::milliseconds(readTimeoutMs_)) {
            timedOut = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    curl_slist_free_all(headers);
    transfer_ = nullptr;
    if (t.response.status != 0) last_ = t.response;

    auto fail = [&](const std::string& text) {
        connected_ = false;
        fresh_ = true;
        throw EHttpSocket(text);
    };
    if (t.sinkError) {
        connected_ = false;
        fresh_ = true;
        std::rethrow_exception(t.sinkError);
    }
    if (aborted) fail(kTextAborted);
    if (timedOut) fail(kTextReadTimeout);
    if (t.headersTooLong) fail(kTextHeadersTooLong);
    if (result == CURLE_WRITE_ERROR && t.stoppedBySink) {
        // Ended by the caller: the connection is gone with the unread rest of the body.
        connected_ = false;
        fresh_ = true;
        return;
    }
    if (t.pinMode) {
        fingerprint_ = t.seenFingerprint;
        if (t.pinMismatch) fail(certpins::changedText(origin, t.seenFingerprint));
        // First use: the certificate of a completed handshake is the camera's from now on.
        if (t.expectedPin.empty() && !t.seenFingerprint.empty() && (result == CURLE_OK || t.response.status != 0))
            certpins::accept(origin, t.seenFingerprint);
    }
    if (result == CURLE_PEER_FAILED_VERIFICATION && !pinned) {
        connected_ = false;
        fresh_ = true;
        throw ETlsUntrusted(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(result)));
    }
    if (result != CURLE_OK) fail(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(result)));
    if (connectOnly) {
        connected_ = true;
        return;
    }
    if (t.response.status < 200 || t.response.status > 299)
        throw EHttpProtocol(t.response.status,
                            t.response.statusLine.empty() ? "Niepoprawna odpowiedź serwera." : t.response.statusLine);
}

HttpResponse THttpClient::get(const std::string& url, const BodySink& sink) {
    perform(url, false, &sink);
    return last_;
}

void THttpClient::connect(const std::string& url) {
    perform(url, true, nullptr);
    // A connect-only transfer cannot carry requests; the next request opens its own connection.
    fresh_ = true;
}
