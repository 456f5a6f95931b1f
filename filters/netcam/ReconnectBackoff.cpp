#include "ReconnectBackoff.h"

#include <algorithm>

#include "EIPCam.h"
#include "HttpClient.h"

TCameraFault classifyCameraFault(const std::exception& e, long* httpStatus) {
    long status = 0;
    TCameraFault fault = TCameraFault::BadData;
    if (const auto* p = dynamic_cast<const EHttpProtocol*>(&e)) {
        status = p->status();
        fault = status == 401 || status == 403 ? TCameraFault::Credentials
                : status == 404                ? TCameraFault::NotFound
                : status >= 500                ? TCameraFault::NoAnswer
                                               : TCameraFault::BadData;
    } else if (dynamic_cast<const EIPCamAuth*>(&e)) {
        status = 401;
        fault = TCameraFault::Credentials;
    } else if (dynamic_cast<const EIPCamManualSettings*>(&e) || dynamic_cast<const EIPCamAutoDetect*>(&e)) {
        fault = TCameraFault::NotFound;
    } else if (dynamic_cast<const EHttpSocket*>(&e) || dynamic_cast<const EIPCamConnection*>(&e)) {
        fault = TCameraFault::NoAnswer;
    }
    if (httpStatus) *httpStatus = status;
    return fault;
}

void TReconnectBackoff::setConstants(const Constants& c) {
    std::lock_guard g(lock_);
    c_ = c;
}

bool TReconnectBackoff::failed(TCameraFault fault, int64_t nowMs) {
    std::lock_guard g(lock_);
    const bool news = !lost_;
    const long factor = fault == TCameraFault::Credentials ? 8 : 2;
    delayMs_ = news ? c_.firstMs : std::min(c_.maxMs, delayMs_ * factor);
    if (news) probing_ = true;
    if (probedOk_) probing_ = false;  // reachable, yet failing: the delay alone decides
    probedOk_ = false;
    lost_ = true;
    fault_ = fault;
    nextRequestMs_ = nowMs + delayMs_;
    nextProbeMs_ = nowMs + c_.probeMs;
    return news;
}

bool TReconnectBackoff::succeeded() {
    std::lock_guard g(lock_);
    const bool news = lost_;
    lost_ = false;
    fault_ = TCameraFault::None;
    delayMs_ = 0;
    nextRequestMs_ = 0;
    probing_ = true;
    probedOk_ = false;
    return news;
}

bool TReconnectBackoff::mayRequest(int64_t nowMs) const {
    std::lock_guard g(lock_);
    return !lost_ || nowMs >= nextRequestMs_;
}

bool TReconnectBackoff::probeDue(int64_t nowMs) {
    std::lock_guard g(lock_);
    if (!lost_ || !probing_ || fault_ != TCameraFault::NoAnswer || nowMs < nextProbeMs_) return false;
    nextProbeMs_ = nowMs + c_.probeMs;
    return true;
}

void TReconnectBackoff::probeSucceeded() {
    std::lock_guard g(lock_);
    probedOk_ = true;
    nextRequestMs_ = 0;
}

long TReconnectBackoff::waitMs(int64_t nowMs) const {
    std::lock_guard g(lock_);
    return lost_ && nowMs < nextRequestMs_ ? long(nextRequestMs_ - nowMs) : 0;
}

bool TReconnectBackoff::lost() const {
    std::lock_guard g(lock_);
    return lost_;
}

TCameraFault TReconnectBackoff::fault() const {
    std::lock_guard g(lock_);
    return fault_;
}
