// The real V4L2 seam: open(2), ioctl(2), mmap(2) and poll(2) on /dev/videoN.
#pragma once

#include "V4l2Device.h"

class KernelV4l2Device : public V4l2Device {
public:
    // Takes ownership of an open descriptor.
    explicit KernelV4l2Device(int fd) : fd_(fd) {}
    ~KernelV4l2Device() override;
    KernelV4l2Device(const KernelV4l2Device&) = delete;
    KernelV4l2Device& operator=(const KernelV4l2Device&) = delete;

    int ioctl(unsigned long request, void* arg) override;
    void* map(size_t length, int64_t offset, int* error) override;
    void unmap(void* address, size_t length) override;
    int waitForFrame(int timeoutMs) override;

private:
    const int fd_;
};

class KernelV4l2DeviceSource : public V4l2DeviceSource {
public:
    // `devRoot` and `sysRoot` are "/dev" and "/sys" except in tests of the path rules.
    explicit KernelV4l2DeviceSource(std::string devRoot = "/dev", std::string sysRoot = "/sys")
        : devRoot_(std::move(devRoot)), sysRoot_(std::move(sysRoot)) {}

    std::vector<std::string> nodes() override;
    int open(const std::string& node, std::shared_ptr<V4l2Device>* device) override;
    std::string devicePath(const std::string& node) override;

private:
    const std::string devRoot_, sysRoot_;
};
