// The station's "one instance per machine" rule. The named mutex of the original design becomes an
// exclusive advisory lock (flock) on a file in a machine-wide run folder: the kernel drops the lock
// when the holding process ends, however it ends, so a crashed instance never blocks the next one.
//
// Run folder: $KAVRO_RUN_DIR when set; else the root of a relocated data folder
// ($KAVRO_COMMON_APPDATA, so that a relocated station — a test — has a rule of its own); else
// /run/lock (world-writable on FHS systems), falling back to the temporary folder.
// Lock file: "<run folder>/<mutex name>.lock", created readable by every user so that any user's
// instance can test it.
#pragma once

#include <string>

namespace singleinstance {

std::string runFolder();
std::string lockFilePath(const std::string& mutexName);

// True while another process holds the lock of mutexName ("OpenMutex succeeds").
bool isHeldElsewhere(const std::string& mutexName);

}  // namespace singleinstance

// Holds the lock for its lifetime. Not copyable; one object per process and name.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(std::string mutexName);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock without waiting. False when another process holds it (errorCode() is then
    // EWOULDBLOCK) or the lock file cannot be opened (errorCode() is the errno of open).
    bool tryAcquire();
    void release();
    bool held() const { return fd_ >= 0; }
    int errorCode() const { return error_; }

private:
    std::string name_;
    int fd_ = -1;
    int error_ = 0;
};
