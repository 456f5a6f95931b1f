/*
 * Lists the nodes of a source as capture devices: each is opened once to ask its capabilities, and
 * nodes that fail to open or to answer are skipped without ending the listing. What passes becomes
 * an entry whose `create` opens the node again. The list is registered under the video input
 * category during static initialization.
 */
#include "V4l2Provider.h"

#include <linux/videodev2.h>

#include <cstring>

#include "DeviceErrors.h"
#include "V4l2CaptureFilter.h"
#include "V4l2Kernel.h"

std::vector<DeviceEntry> v4l2Devices(const std::shared_ptr<V4l2DeviceSource>& source) {
    std::vector<DeviceEntry> out;
    for (const std::string& node : source->nodes()) {
        std::shared_ptr<V4l2Device> device;
        if (source->open(node, &device) != 0 || !device) continue;
        v4l2_capability cap{};
        if (device->ioctl(VIDIOC_QUERYCAP, &cap) != 0) continue;
        // `capabilities` covers the whole physical device, `device_caps` just the node opened. A
        // camera's metadata node can show VIDEO_CAPTURE in the first but not in the second.
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
        const char* card = reinterpret_cast<const char*>(cap.card);
        const std::string name(card, strnlen(card, sizeof cap.card));
        DeviceEntry e;
        e.friendlyName = name;
        e.devicePath = source->devicePath(node);
        e.clsid = CLSID_KavroV4l2VideoCapture;
        // Captured by value: the entry can outlive this call and keeps the source alive.
        e.create = [source, node, name](IBaseFilter** filter) -> HRESULT {
            if (!filter) return E_POINTER;
            *filter = nullptr;
            std::shared_ptr<V4l2Device> opened;
            if (const int error = source->open(node, &opened); error != 0 || !opened)
                return error != 0 ? hresultFromErrno(error) : E_FAIL;
            return CV4l2CaptureFilter::Create(std::move(opened), name, filter);
        };
        out.push_back(std::move(e));
    }
    return out;
}

namespace {

[[maybe_unused]] const bool registered = registerDeviceProvider(
    CLSID_VideoInputDeviceCategory, "v4l2", [] { return v4l2Devices(std::make_shared<KernelV4l2DeviceSource>()); });

}  // namespace
