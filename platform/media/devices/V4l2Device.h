// The seam between the V4L2 capture filter and the kernel: the few calls the filter makes on an
// open video node, and the list of nodes. KernelV4l2* (V4l2Kernel.h) are the real ones; tests
// replay recorded device descriptions through the same interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One open /dev/videoN. Calls may come from several threads at once (the streaming thread
// dequeues buffers while the program sets controls or switches inputs); the driver serialises
// them, and an implementation must be as thread-safe as the kernel is.
class V4l2Device {
public:
    virtual ~V4l2Device() = default;

    // ioctl(2) on the node: 0, or -errno (EINTR is retried inside).
    virtual int ioctl(unsigned long request, void* arg) = 0;
    // mmap(2) of a buffer at the offset VIDIOC_QUERYBUF gave; null with *error = errno on failure.
    virtual void* map(size_t length, int64_t offset, int* error) = 0;
    virtual void unmap(void* address, size_t length) = 0;
    // Waits up to timeoutMs until a buffer can be dequeued (or an error is pending, which the
    // next VIDIOC_DQBUF reports): 1 ready, 0 timed out, -errno when waiting itself failed.
    virtual int waitForFrame(int timeoutMs) = 0;
};

// The video nodes of the system.
class V4l2DeviceSource {
public:
    virtual ~V4l2DeviceSource() = default;

    // Node paths ("/dev/video0", ...) in name order.
    virtual std::vector<std::string> nodes() = 0;
    // Opens a node; 0 or the errno of the failure.
    virtual int open(const std::string& node, std::shared_ptr<V4l2Device>* device) = 0;
    // The stable "DevicePath" of a node (see DevicePath.h for its forms).
    virtual std::string devicePath(const std::string& node) = 0;
};
