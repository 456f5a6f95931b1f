#include "THttpWithDisconnect.h"

HttpResponse THttpWithDisconnect::get(const std::string& url, const THttpClient::BodySink& sink) {
    return http_.get(url, [this, &sink](const uint8_t* data, size_t size) {
        if (received_ > kAbortAfterBytes) return false;
        received_ += size;
        return sink(data, size);
    });
}

void THttpWithDisconnect::disconnect() {
    received_ = 0;
    http_.disconnect();
}
