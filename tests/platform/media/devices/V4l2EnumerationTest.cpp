// Listing of V4L2 devices: which nodes become devices, their names and paths, the path rules that
// tell the bus, and the system device enumerator on this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "RecordedV4l2Device.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/Moniker.h"
#include "platform/media/devices/DevicePath.h"
#include "platform/media/devices/V4l2CaptureFilter.h"
#include "platform/media/devices/V4l2Kernel.h"
#include "platform/media/devices/V4l2Provider.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

TEST(V4l2Enumeration, CaptureNodesAreListedWithCardNameAndStablePath) {
    auto source = std::make_shared<RecordedV4l2DeviceSource>();
    auto second = RecordedV4l2Device::load(recordedDevicePath("usb-webcam.v4l2"));
    second->relocate("/dev/video3", "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0");
    source->add(RecordedV4l2Device::load(recordedDevicePath("usb-webcam.v4l2")));
    source->add(RecordedV4l2Device::load(recordedDevicePath("usb-webcam-metadata.v4l2")));
    source->add(RecordedV4l2Device::load(recordedDevicePath("pci-dvr4.v4l2")));
    source->add(second);

    const auto devices = v4l2Devices(source);
    ASSERT_EQ(devices.size(), 3u);  // the metadata node cannot capture
    // Trailing blanks of the card name are kept; the enumeration of the program trims them.
    EXPECT_EQ(devices[0].friendlyName, "HD Webcam C615  ");
    EXPECT_EQ(devices[0].devicePath, "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0");
    EXPECT_EQ(devices[1].friendlyName, "BT878 video (Kavro DVR-4)");
    EXPECT_EQ(devices[1].devicePath, "/dev/v4l/by-path/pci-0000:03:00.0-video-index0");
    EXPECT_EQ(devices[2].friendlyName, "HD Webcam C615  ");
    EXPECT_EQ(devices[2].devicePath, "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0");
    for (const auto& d : devices) EXPECT_EQ(d.clsid, CLSID_KavroV4l2VideoCapture);

    // Binding opens the node: a capture filter with its capture pin.
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(devices[1].create(filter.put()), S_OK);
    ComPtr<IPin> pin;
    EXPECT_EQ(filter->FindPin("Capture", pin.put()), S_OK);
    EXPECT_TRUE(filter.as<IAMCrossbar>());
}

TEST(V4l2Enumeration, PathsTellUsbFromPci) {
    struct Case {
        const char* path;
        bool usb, bus;
    } const cases[] = {
        {"/dev/v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0", true, true},
        {"/dev/v4l/by-path/pci-0000:00:14.0-usbv2-0:1:1.0-video-index0", true, true},
        {"/dev/v4l/by-path/pci-0000:03:00.0-video-index0", false, true},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/video4linux/video0", true, true},
        {"/sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0/video4linux/video2", false, true},
        {"/sys/devices/platform/vivid.0/video4linux/video5", false, false},
        {"/sys/devices/virtual/video4linux/video9", false, false},
        {"/dev/video7", false, false},
        {"test:pattern", false, false},
        {"plughw:CARD=C920,DEV=0", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUsbDevicePath(c.path), c.usb) << c.path;
        EXPECT_EQ(isHardwareBusDevicePath(c.path), c.bus) << c.path;
    }
}

TEST(V4l2Enumeration, KernelSourceFindsNodesAndResolvesPaths) {
    // A miniature /dev and /sys: video0 has a udev by-path link, video2 only its sysfs folder,
    // video10 neither; "vbi0" and "video" are no video nodes.
    TestFolders folders;
    const fs::path dev = fs::path(folders.root()) / "dev", sys = fs::path(folders.root()) / "sys";
    fs::create_directories(dev / "v4l/by-path");
    for (const char* n : {"video0", "video2", "video10", "vbi0", "video"}) std::ofstream(dev / n).put('\0');
    fs::create_symlink("../../video0", dev / "v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0");
    const fs::path sysDevice = sys / "devices/pci0000:00/0000:00:1c.0/0000:03:00.0/video4linux/video2";
    fs::create_directories(sysDevice);
    fs::create_directories(sys / "class/video4linux");
    fs::create_symlink(sysDevice, sys / "class/video4linux/video2");

    KernelV4l2DeviceSource source(dev.string(), sys.string());
    const auto nodes = source.nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], (dev / "video0").string());
    EXPECT_EQ(nodes[1], (dev / "video2").string());
    EXPECT_EQ(nodes[2], (dev / "video10").string());

    const std::string usbPath = source.devicePath(nodes[0]);
    EXPECT_EQ(usbPath, (dev / "v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0").string());
    EXPECT_TRUE(isUsbDevicePath(usbPath));
    const std::string pciPath = source.devicePath(nodes[1]);
    EXPECT_EQ(pciPath, fs::canonical(sysDevice).string());
    EXPECT_FALSE(isUsbDevicePath(pciPath));
    EXPECT_TRUE(isHardwareBusDevicePath(pciPath));
    EXPECT_EQ(source.devicePath(nodes[2]), nodes[2]);

    // A plain file is no V4L2 node: opening works, QUERYCAP does not, so nothing is listed.
    EXPECT_TRUE(v4l2Devices(std::make_shared<KernelV4l2DeviceSource>(dev.string(), sys.string())).empty());
    std::shared_ptr<V4l2Device> missing;
    EXPECT_EQ(source.open((dev / "video99").string(), &missing), ENOENT);
}

namespace {

std::vector<std::pair<std::string, std::string>> listCategory(REFCLSID category) {
    ComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(createInstance(CLSID_SystemDeviceEnum, devEnum), S_OK);
    ComPtr<IEnumMoniker> e;
    devEnum->CreateClassEnumerator(category, e.put(), 0);
    std::vector<std::pair<std::string, std::string>> out;
    IMoniker* m = nullptr;
    ULONG got = 0;
    while (e && e->Next(1, &m, &got) == S_OK) {
        ComPtr<IMoniker> mk = ComPtr<IMoniker>::attach(m);
        out.emplace_back(monikerProperty(m, "FriendlyName"), monikerProperty(m, "DevicePath"));
    }
    return out;
}

// Sets or clears KAVRO_TEST_DEVICES for the lifetime of the object.
class TestDevicesSwitch {
public:
    explicit TestDevicesSwitch(bool on) {
        if (const char* v = getenv("KAVRO_TEST_DEVICES")) saved_ = v;
        if (on)
            setenv("KAVRO_TEST_DEVICES", "1", 1);
        else
            unsetenv("KAVRO_TEST_DEVICES");
    }
    ~TestDevicesSwitch() {
        if (saved_.empty())
            unsetenv("KAVRO_TEST_DEVICES");
        else
            setenv("KAVRO_TEST_DEVICES", saved_.c_str(), 1);
    }

private:
    std::string saved_;
};

}  // namespace

TEST(V4l2Enumeration, SystemEnumeratorListsExactlyTheKernelsCaptureNodesPlusTestDevices) {
    TestFolders folders;
    const size_t kernel = v4l2Devices(std::make_shared<KernelV4l2DeviceSource>()).size();
    {
        TestDevicesSwitch off(false);
        const auto listed = listCategory(CLSID_VideoInputDeviceCategory);
        // On a machine without cameras (as CI) the list is empty and nothing fails.
        EXPECT_EQ(listed.size(), kernel);
    }
    {
        TestDevicesSwitch on(true);
        const auto listed = listCategory(CLSID_VideoInputDeviceCategory);
        // The moving and the still pattern, and the four-input card.
        EXPECT_EQ(listed.size(), kernel + 3);
        EXPECT_TRUE(
            std::any_of(listed.begin(), listed.end(), [](const auto& d) { return d.second == "test:pattern"; }));
        EXPECT_TRUE(
            std::any_of(listed.begin(), listed.end(), [](const auto& d) { return d.second == "test:/pci/dvr4"; }));
    }
}
