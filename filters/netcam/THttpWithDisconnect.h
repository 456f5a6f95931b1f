// THttpWithDisconnect: the detection client. It counts the body bytes received since its last
// disconnect and, before taking the next chunk, ends the request quietly once more than 4096
// bytes have arrived: enough for a picture's header, and an endless motion-JPEG answer ends too.
#pragma once

#include "HttpClient.h"

class THttpWithDisconnect {
public:
    static constexpr size_t kAbortAfterBytes = 4096;

    THttpClient& http() { return http_; }

    // GET into `sink` until the server ends the body or the byte limit stops it (no error).
    HttpResponse get(const std::string& url, const THttpClient::BodySink& sink);
    // Fresh connection for the next request; the byte count starts again.
    void disconnect();
    size_t received() const { return received_; }

private:
    THttpClient http_;
    size_t received_ = 0;  // requesting thread only
};
