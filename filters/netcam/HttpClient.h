// THttpClient: one HTTP/HTTPS client connection over libcurl, kept alive between requests.
//
// A request hands the response body to the caller as it arrives; the caller may end it quietly
// at any chunk. Errors are exceptions: EHttpProtocol for an answer whose status is not 2xx,
// EHttpSocket for everything on the way (connection, time-out, abort, oversized headers).
//
// HTTPS: a certificate that chains to the system's trusted authorities and names the host is
// accepted as it is. Otherwise (a camera's self-made certificate) the client falls back to the
// fingerprint kept for the camera (CertificatePins.h): kept on first use, compared afterwards; a
// different certificate ends the connection during the handshake, before the request and its
// credentials are sent, with certpins::changedText.
//
// Threads: every method except abort() belongs to the one thread that makes the requests.
// abort() may be called from any thread; it ends the request in progress at once, or the next
// one if none is running, until that thread calls disconnect().
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class EHttpError : public std::runtime_error {
public:
    explicit EHttpError(const std::string& message) : std::runtime_error(message) {}
};

// The server answered with a status outside 2xx; the message is the status line.
class EHttpProtocol : public EHttpError {
public:
    EHttpProtocol(long status, const std::string& statusLine) : EHttpError(statusLine), status_(status) {}
    long status() const { return status_; }

private:
    long status_;
};

// Connection, time-out, abort or a malformed answer.
class EHttpSocket : public EHttpError {
public:
    using EHttpError::EHttpError;
};

struct HttpResponse {
    long status = 0;          // 0 until a status line arrived
    std::string statusLine;   // e.g. "HTTP/1.1 200 OK"
    std::string contentType;  // value of the Content-Type header, as sent
};

class THttpClient {
public:
    // Chunk of the body as it arrives; returning false ends the request quietly (no error).
    using BodySink = std::function<bool(const uint8_t* data, size_t size)>;
    // Texts the client reports on its own: connecting, connected, disconnected.
    using StatusCallback = std::function<void(const std::string& text)>;

    // Texts of the failures the client raises itself.
    static constexpr const char* kTextAborted = "Połączenie przerwane.";
    static constexpr const char* kTextReadTimeout = "Przekroczono czas oczekiwania na odpowiedź.";
    static constexpr const char* kTextHeadersTooLong = "Nagłówki odpowiedzi są zbyt długie.";

    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // 0 = the read time-out is used for connecting as well.
    void setConnectTimeoutMs(long ms) { connectTimeoutMs_ = ms; }
    // Longest silence of the server once the request is sent.
    void setReadTimeoutMs(long ms) { readTimeoutMs_ = ms; }
    // Size of one socket read (libcurl accepts 1024 and more).
    void setReceiveBufferSize(long bytes) { receiveBufferSize_ = bytes; }
    // Basic authentication is sent when either is non-empty.
    void setCredentials(const std::string& user, const std::string& password);
    void setStatusCallback(StatusCallback callback) { status_ = std::move(callback); }
    // Headers beyond this many bytes end the request (a server that sends headers forever).
    void setMaxHeaderBytes(size_t bytes) { maxHeaderBytes_ = bytes; }

    // GET of a full URL ("http://host:port/path?query"). Returns the response when its status is
    // 2xx (the body went to `sink`); throws otherwise.
    HttpResponse get(const std::string& url, const BodySink& sink);
    // Opens a connection to the URL's host and port (and TLS for https) without a request.
    void connect(const std::string& url);
    // Drops the kept-alive connection: the next request opens a fresh one. Clears an abort.
    void disconnect();
    // Any thread: see the header comment.
    void abort();

    // SHA-256 fingerprint of the server certificate of the last HTTPS handshake checked against a
    // pin ("AB:CD:..."); empty when the certificate was trusted through the system store.
    const std::string& pinnedFingerprint() const { return fingerprint_; }

    // The response of the last request that got a status line (kept after failures).
    const HttpResponse& lastResponse() const { return last_; }

private:
    struct Transfer;
    void perform(const std::string& url, bool connectOnly, const BodySink* sink);
    // One attempt; `pinned`: trust by the kept fingerprint instead of the system store.
    void performOnce(const std::string& url, bool connectOnly, const BodySink* sink, bool pinned);
    void report(const std::string& text);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onPrereq(void* self, char*, char*, int, int);

    void* easy_ = nullptr;   // CURL*, requesting thread only
    void* multi_ = nullptr;  // CURLM*, requesting thread only (curl_multi_wakeup from abort())
    std::atomic<bool> abort_{false};
    long connectTimeoutMs_ = 0;
    long readTimeoutMs_ = 10000;
    long receiveBufferSize_ = 16384;
    size_t maxHeaderBytes_ = 64 * 1024;
    std::string user_, password_;
    bool fresh_ = true;       // the next request must not reuse a connection
    bool connected_ = false;  // a connection was opened since the last disconnect
    std::string host_;        // of the last request, for status texts
    StatusCallback status_;
    HttpResponse last_;
    Transfer* transfer_ = nullptr;  // the request in progress, requesting thread only
    std::string pinnedOrigin_;      // origin whose certificate failed the system store: pin mode
    std::string fingerprint_;
};
