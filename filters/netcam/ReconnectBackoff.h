// TReconnectBackoff: when to ask a lost network camera again, and when a loss or a return is news.
//
// A camera is lost at the first failed request after a good one (or after the start) and back at
// the first picture after that: one loss and one return per episode, whatever happens between.
// While lost, requests are spaced by a delay that starts at firstMs and doubles up to maxMs; a
// camera that refuses the credentials goes to the maximum faster (eight times per failure), so
// the station never locks a camera account by guessing. A camera that did not answer at all may be
// probed with a bare TCP connection every probeMs (no request, no credentials): a camera that
// comes back is seen within about a second even when the delay has grown long. A camera that
// takes the connection and still fails the request is not probed again in that episode.
//
// Threads: any; the object locks itself.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

enum class TCameraFault : int {
    None = 0,
    Credentials = 1,  // 401 / 403: refused user name or password
    NotFound = 2,     // 404 or no picture path found
    NoAnswer = 3,     // no connection, time-out, closed without an answer
    BadData = 4,      // an answer that is not a picture
};

// The fault an exception of the downloader, the detection or the HTTP client stands for, and the
// HTTP status it carries (0 when none).
TCameraFault classifyCameraFault(const std::exception& e, long* httpStatus);

class TReconnectBackoff {
public:
    struct Constants {
        long firstMs = 1000;
        long maxMs = 30000;
        long probeMs = 1000;
    };

    void setConstants(const Constants& c);

    // A request failed. True when this starts an episode (the camera has just been lost).
    bool failed(TCameraFault fault, int64_t nowMs);
    // A picture arrived. True when this ends an episode (the camera is back).
    bool succeeded();
    // Whether a request may be made now.
    bool mayRequest(int64_t nowMs) const;
    // Whether a bare connection probe is due now (the camera did not answer, the delay runs).
    bool probeDue(int64_t nowMs);
    // The probe connected: the next request may be made now.
    void probeSucceeded();
    // Milliseconds until the next request may be made (0 when it may be made now).
    long waitMs(int64_t nowMs) const;
    bool lost() const;
    TCameraFault fault() const;

private:
    mutable std::mutex lock_;
    Constants c_;
    bool lost_ = false;
    TCameraFault fault_ = TCameraFault::None;
    long delayMs_ = 0;
    int64_t nextRequestMs_ = 0;
    int64_t nextProbeMs_ = 0;
    bool probing_ = true;   // probes still useful in this episode
    bool probedOk_ = false; // the last probe connected
};
