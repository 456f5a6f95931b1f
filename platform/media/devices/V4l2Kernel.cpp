/*
 * Carries the device seam over to system calls. KernelV4l2DeviceSource lists the video nodes,
 * derives a lasting path for one and opens it; the resulting KernelV4l2Device owns the descriptor
 * and closes it when the last shared pointer goes. The device object keeps no state besides that
 * constant descriptor, so concurrent calls need no lock here.
 */
#include "V4l2Kernel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

KernelV4l2Device::~KernelV4l2Device() { ::close(fd_); }

int KernelV4l2Device::ioctl(unsigned long request, void* arg) {
    for (;;) {
        if (::ioctl(fd_, request, arg) == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

void* KernelV4l2Device::map(size_t length, int64_t offset, int* error) {
    // MAP_SHARED makes the frames the driver writes visible through this mapping. MAP_FAILED is
    // not a null pointer, hence the translation below.
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, off_t(offset));
    if (p == MAP_FAILED) {
        if (error) *error = errno;
        return nullptr;
    }
    return p;
}

void KernelV4l2Device::unmap(void* address, size_t length) {
    if (address) ::munmap(address, length);
}

int KernelV4l2Device::waitForFrame(int timeoutMs) {
    // POLLPRI is included, so a pending exceptional condition ends the wait as well as a frame
    // ready to read.
    pollfd p{fd_, POLLIN | POLLPRI, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) return 0;
        // POLLERR/POLLHUP: the next VIDIOC_DQBUF tells what went wrong (ENODEV once unplugged).
        return 1;
    }
}

namespace {

// "videoN" sorted by N, so that video10 follows video9.
bool nodeLess(const std::string& a, const std::string& b) {
    // The names share the prefix "video", so a shorter one has fewer digits and a smaller number;
    // at equal length, text order is number order.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

std::vector<std::string> KernelV4l2DeviceSource::nodes() {
    std::vector<std::string> names;
    std::error_code ec;
    // The error-code forms are used so that a missing or unreadable folder ends the listing
    // instead of throwing.
    for (fs::directory_iterator it(devRoot_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Accepts only digits after the prefix, and at least one: "video0" passes, "video" and
        // "video0a" do not.
        if (name.rfind("video", 0) == 0 && name.size() > 5 &&
            std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), nodeLess);
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(devRoot_ + "/" + n);
    return out;
}

// Failure is a positive errno here, unlike the negative values of KernelV4l2Device, and *device is
// then left untouched.
int KernelV4l2DeviceSource::open(const std::string& node, std::shared_ptr<V4l2Device>* device) {
    // Non-blocking: VIDIOC_DQBUF must never block the streaming thread past a stop.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    *device = std::make_shared<KernelV4l2Device>(fd);
    return 0;
}

std::string KernelV4l2DeviceSource::devicePath(const std::string& node) {
    std::error_code ec;
    // Links are resolved on both sides, so the comparison below also works when `node` is itself a
    // link.
    const fs::path target = fs::canonical(node, ec);
    if (ec) return node;
    // 1. the udev by-path link of this node (the "-usb-" form first when udev made several)
    std::string best;
    for (fs::directory_iterator it(devRoot_ + "/v4l/by-path", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkEc;
        // A link that cannot be resolved sets linkEc and is passed over.
        if (fs::canonical(it->path(), linkEc) != target || linkEc) continue;
        const std::string candidate = it->path().string();
        // A "-usb-" link replaces one without it, but never the other way round; between links of
        // the same form the first found stays.
        if (best.empty() || (candidate.find("-usb-") != std::string::npos && best.find("-usb-") == std::string::npos))
            best = candidate;
    }
    if (!best.empty()) return best;
    // 2. the sysfs folder of the node
    const std::string sysLink = sysRoot_ + "/class/video4linux/" + target.filename().string();
    // This call resets `ec`, so an error left by the folder scan, such as a missing by-path
    // folder, does not count here.
    const fs::path sys = fs::canonical(sysLink, ec);
    if (!ec) return sys.string();
    // 3. the node
    return node;
}
