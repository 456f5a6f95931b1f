// A V4L2 node replayed from a recorded description (data/*.v4l2): capabilities, formats with
// their frame sizes and intervals, controls, standards and inputs answer as the driver did;
// streaming is simulated with buffers this object owns, filled with a known picture per frame.
//
// Description lines ('#' starts a comment):
//   node /dev/video0                       the node path it is listed under
//   path <DevicePath>                      what V4l2DeviceSource::devicePath answers
//   card "name"                            VIDIOC_QUERYCAP card (blanks inside quotes kept)
//   driver uvcvideo / bus usb-0000:00:14.0-1
//   capabilities 0x84a00001 / device_caps 0x04200001
//   format YUYV                            VIDIOC_ENUM_FMT, in order; sizes follow:
//   size 640x480 1/30 1/15                 a discrete size and its intervals
//   range 48x32 768x576                    no size list: VIDIOC_TRY_FMT clamps to this (step 2)
//   current YUYV 640x480 1/30              G_FMT / G_PARM before anyone sets them
//   stride_padding 64                      bytes added to every line (bytesperline)
//   control <name> <int|bool|menu> min max step default value [items i,j,...]
//   standard <name> <id> <num>/<den>       VIDIOC_ENUMSTD entries
//   std <id>                               the current standard
//   input <index> "name" <camera|tuner> std <id> [audioset <mask>] [nosignal]
//   audio <index> "name"
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/devices/V4l2Device.h"

class RecordedV4l2Device : public V4l2Device {
public:
    // Loads a description; throws std::runtime_error on a malformed one.
    static std::shared_ptr<RecordedV4l2Device> load(const std::string& file);

    int ioctl(unsigned long request, void* arg) override;
    void* map(size_t length, int64_t offset, int* error) override;
    void unmap(void* address, size_t length) override;
    int waitForFrame(int timeoutMs) override;

    // --- what the tests steer ---------------------------------------------------------------
    // VIDIOC_S_FMT and VIDIOC_REQBUFS fail with EBUSY (another program streams).
    void setBusy(bool busy);
    // After this many more frames the device is unplugged: waits report an error, every call
    // fails with ENODEV.
    void vanishAfter(int frames);
    // Calls of one request so far.
    int calls(unsigned long request);
    int32_t controlValue(const std::string& name);
    uint64_t currentStandard();
    int currentInput();
    bool streaming();

    // Lists the device under another node and path (a second device of the same model).
    void relocate(const std::string& node, const std::string& path) {
        node_ = node;
        path_ = path;
    }
    const std::string& node() const { return node_; }
    const std::string& devicePath() const { return path_; }

    struct Format {
        uint32_t fourcc;
        struct Size {
            uint32_t width, height;
            std::vector<std::pair<uint32_t, uint32_t>> intervals;  // numerator, denominator
        };
        std::vector<Size> sizes;
    };
    struct Control {
        uint32_t id;
        uint32_t type;
        int32_t min, max, step, def, value;
        std::vector<uint32_t> items;
    };
    struct Standard {
        std::string name;
        uint64_t id;
        uint32_t numerator, denominator;
    };
    struct Input {
        std::string name;
        uint32_t type;
        uint64_t std;
        uint32_t audioset;
        bool noSignal;
    };

private:
    // Adjusts a requested format as the driver would; 0 or -errno.
    int adjustFormat(v4l2_format* f);
    int doIoctl(unsigned long request, void* arg);
    void fillFrame(size_t index);

    std::mutex lock_;
    std::string node_, path_, card_, driver_ = "recorded", bus_;
    uint32_t capabilities_ = 0, deviceCaps_ = 0;
    std::vector<Format> formats_;
    bool hasRange_ = false;
    uint32_t minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;
    uint32_t stridePadding_ = 0;
    uint32_t curFourcc_ = 0, curWidth_ = 0, curHeight_ = 0;
    uint32_t curNum_ = 0, curDen_ = 0;
    std::vector<Control> controls_;
    std::vector<Standard> standards_;
    uint64_t std_ = 0;
    std::vector<Input> inputs_;
    std::vector<std::string> audios_;
    int input_ = 0;
    uint32_t audio_ = 0;

    // Streaming state, guarded by lock_.
    struct Buffer {
        std::vector<uint8_t> memory;
        bool queued = false;
        bool done = false;
        uint32_t bytesused = 0;
        uint32_t sequence = 0;
        int64_t timestampUs = 0;
    };
    std::vector<Buffer> buffers_;
    bool streaming_ = false;
    bool busy_ = false;
    int vanishIn_ = -1;
    bool vanished_ = false;
    uint32_t sequence_ = 0;
    std::map<unsigned long, int> calls_;
};

class RecordedV4l2DeviceSource : public V4l2DeviceSource {
public:
    void add(std::shared_ptr<RecordedV4l2Device> device) { devices_.push_back(std::move(device)); }

    std::vector<std::string> nodes() override;
    int open(const std::string& node, std::shared_ptr<V4l2Device>* device) override;
    std::string devicePath(const std::string& node) override;

private:
    std::vector<std::shared_ptr<RecordedV4l2Device>> devices_;
};

// Path of a description in the test data folder.
std::string recordedDevicePath(const std::string& name);
