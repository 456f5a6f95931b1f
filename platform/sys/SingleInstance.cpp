#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Folders.h"

namespace singleinstance {
namespace {

const char* envValue(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// A file name may hold anything but "/" (a named mutex may contain "\" too, e.g. "Global\").
std::string fileNameOf(const std::string& mutexName) {
    std::string out = mutexName;
    for (char& c : out)
        if (c == '/' || c == '\\') c = '_';
    return out;
}

// Opens (creating when missing) the lock file; -1 with errno set on failure. O_CLOEXEC: a child
// started by RunCommand must not inherit the lock, or the rule would outlive this process.
int openLockFile(const std::string& path) {
    const mode_t old = ::umask(0);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ::umask(old);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // another user's file
    return fd;
}

}  // namespace

std::string runFolder() {
    if (const char* dir = envValue("KAVRO_RUN_DIR")) return dir;
    if (const char* common = envValue("KAVRO_COMMON_APPDATA")) return common;
    if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
    return folders::tempFolder();
}

std::string lockFilePath(const std::string& mutexName) {
    return folders::joinPath(runFolder(), fileNameOf(mutexName) + ".lock");
}

bool isHeldElsewhere(const std::string& mutexName) {
    const int fd = openLockFile(lockFilePath(mutexName));
    if (fd < 0) return false;
    bool held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK;
    else
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

}  // namespace singleinstance

SingleInstanceLock::SingleInstanceLock(std::string mutexName) : name_(std::move(mutexName)) {}

SingleInstanceLock::~SingleInstanceLock() { release(); }

bool SingleInstanceLock::tryAcquire() {
    if (fd_ >= 0) return true;
    const std::string folder = singleinstance::runFolder();
    folders::ensureFolder(folder);
    const int fd = singleinstance::openLockFile(singleinstance::lockFilePath(name_));
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        ::close(fd);
        return false;
    }
    error_ = 0;
    fd_ = fd;
    return true;
}

void SingleInstanceLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}
