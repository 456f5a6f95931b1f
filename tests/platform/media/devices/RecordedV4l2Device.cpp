/*
 * Stands in for a V4L2 capture device by replaying a text recording, so capture code runs without
 * hardware. load turns the recording into formats, controls, standards and inputs. After that,
 * ioctl takes the lock, counts the request and passes it to doIoctl, which answers from that state
 * with 0 or a negative errno. To stream, buffers must come from VIDIOC_REQBUFS before they are
 * queued or VIDIOC_STREAMON is accepted. No thread makes frames: waitForFrame fills a queued
 * buffer when called, and VIDIOC_DQBUF then hands it out. Public calls lock, while doIoctl,
 * adjustFormat and fillFrame expect the lock to be held.
 */
#include "RecordedV4l2Device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Packs four characters with the first in the lowest byte: "YUYV" becomes 0x56595559. Any other
// length throws, so a typing slip in a recording stops the load.
uint32_t fourccOf(const std::string& s) {
    if (s.size() != 4) throw std::runtime_error("bad fourcc " + s);
    return v4l2_fourcc(s[0], s[1], s[2], s[3]);
}

// Recordings name controls in words and requests use numeric ids. A control missing from this
// table cannot be loaded, nor asked for through controlValue, until it is added here.
uint32_t controlIdOf(const std::string& name) {
    static const std::map<std::string, uint32_t> ids = {
        {"brightness", V4L2_CID_BRIGHTNESS},
        {"contrast", V4L2_CID_CONTRAST},
        {"saturation", V4L2_CID_SATURATION},
        {"hue", V4L2_CID_HUE},
        {"hue_auto", V4L2_CID_HUE_AUTO},
        {"gain", V4L2_CID_GAIN},
        {"autogain", V4L2_CID_AUTOGAIN},
        {"sharpness", V4L2_CID_SHARPNESS},
        {"white_balance_automatic", V4L2_CID_AUTO_WHITE_BALANCE},
        {"white_balance_temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE},
        {"power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY},
        {"exposure_auto", V4L2_CID_EXPOSURE_AUTO},
        {"exposure_absolute", V4L2_CID_EXPOSURE_ABSOLUTE},
        {"pan_absolute", V4L2_CID_PAN_ABSOLUTE},
        {"tilt_absolute", V4L2_CID_TILT_ABSOLUTE},
        {"zoom_absolute", V4L2_CID_ZOOM_ABSOLUTE},
        {"iris_absolute", V4L2_CID_IRIS_ABSOLUTE},
        {"focus_absolute", V4L2_CID_FOCUS_ABSOLUTE},
        {"focus_auto", V4L2_CID_FOCUS_AUTO},
    };
    const auto it = ids.find(name);
    if (it == ids.end()) throw std::runtime_error("unknown control " + name);
    return it->second;
}

// A quoted string starting at the stream's next non-blank character.
std::string quoted(std::istringstream& in) {
    in >> std::ws;
    // The opening quote is consumed here and the closing one by getline, so the stream is left
    // just after the name and further words can be read. There is no escape for a quote inside a
    // name.
    if (in.get() != '"') throw std::runtime_error("expected a quoted name");
    std::string s;
    std::getline(in, s, '"');
    return s;
}

// Splits at the slash: "1/30" gives {1, 30}, a frame interval in seconds and not a rate. stoul
// throws when either side does not start with a number.
std::pair<uint32_t, uint32_t> fraction(const std::string& s) {
    const size_t slash = s.find('/');
    if (slash == std::string::npos) throw std::runtime_error("bad fraction " + s);
    return {uint32_t(std::stoul(s.substr(0, slash))), uint32_t(std::stoul(s.substr(slash + 1)))};
}

std::pair<uint32_t, uint32_t> dimensions(const std::string& s) {
    const size_t x = s.find('x');
    if (x == std::string::npos) throw std::runtime_error("bad size " + s);
    return {uint32_t(std::stoul(s.substr(0, x))), uint32_t(std::stoul(s.substr(x + 1)))};
}

// Bytes in one row of the first plane, without padding. For the planar formats NV12 and YUV420
// this is the luma row alone, and callers add the chroma as half as many rows again. A format not
// listed yields 0, which callers take to mean compressed.
uint32_t bytesPerPixelLine(uint32_t fourcc, uint32_t width) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY:
            return width * 2;
        case V4L2_PIX_FMT_RGB24:
        case V4L2_PIX_FMT_BGR24:
            return width * 3;
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_YUV420:
            return width;
        default:
            return 0;  // compressed
    }
}

// Uses the clock promised by V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC in VIDIOC_DQBUF, so a test can
// compare frame times with its own CLOCK_MONOTONIC readings. Nanoseconds are cut, not rounded: 2 s
// and 1999 ns give 2000001.
int64_t monotonicMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

std::string recordedDevicePath(const std::string& name) {
    return std::string(KAVRO_SOURCE_DIR) + "/tests/platform/media/devices/data/" + name;
}

// Reads one "key values" line at a time into a new device. No lock is taken because nobody else
// holds the object yet. A file that cannot be opened, an unknown key or a malformed name, size or
// fraction throws, so a bad recording fails at load and not later in a test.
std::shared_ptr<RecordedV4l2Device> RecordedV4l2Device::load(const std::string& file) {
    std::ifstream f(file);
    if (!f) throw std::runtime_error("cannot read " + file);
    auto d = std::make_shared<RecordedV4l2Device>();
    std::string line;
    while (std::getline(f, line)) {
        // A '#' starts a comment wherever it stands, even inside quotes, so a recorded name cannot
        // contain one.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string key;
        if (!(in >> key)) continue;
        if (key == "node") {
            in >> d->node_;
        } else if (key == "path") {
            in >> d->path_;
        } else if (key == "card") {
            d->card_ = quoted(in);
        } else if (key == "driver") {
            in >> d->driver_;
        } else if (key == "bus") {
            in >> d->bus_;
        } else if (key == "capabilities") {
            std::string v;
            in >> v;
            // Base 0 lets the prefix decide: 0x for hexadecimal, a leading 0 for octal, decimal
            // otherwise.
            d->capabilities_ = uint32_t(std::stoul(v, nullptr, 0));
        } else if (key == "device_caps") {
            std::string v;
            in >> v;
            d->deviceCaps_ = uint32_t(std::stoul(v, nullptr, 0));
        } else if (key == "format") {
            std::string fcc;
            in >> fcc;
            d->formats_.push_back({fourccOf(fcc), {}});
        } else if (key == "size") {
            // A size belongs to the last format line above it, so the order of lines in the
            // recording matters.
            if (d->formats_.empty()) throw std::runtime_error("size before format");
            std::string wh, fr;
            in >> wh;
            // The rest of the line lists the intervals offered at this size: "size 640x480 1/30
            // 1/15" gives one size with two intervals. A size without any is accepted and then
            // enumerates no intervals.
            Format::Size s{dimensions(wh).first, dimensions(wh).second, {}};
            while (in >> fr) s.intervals.push_back(fraction(fr));
            d->formats_.back().sizes.push_back(s);
        } else if (key == "range") {
            std::string lo, hi;
            in >> lo >> hi;
            // The limits hold for the whole device, and adjustFormat applies them to formats that
            // list no sizes of their own.
            d->hasRange_ = true;
            std::tie(d->minWidth_, d->minHeight_) = dimensions(lo);
            std::tie(d->maxWidth_, d->maxHeight_) = dimensions(hi);
        } else if (key == "current") {
            std::string fcc, wh, fr;
            in >> fcc >> wh;
            d->curFourcc_ = fourccOf(fcc);
            std::tie(d->curWidth_, d->curHeight_) = dimensions(wh);
            // The interval is optional. Without it curNum_ and curDen_ keep their initial values.
            if (in >> fr) std::tie(d->curNum_, d->curDen_) = fraction(fr);
        } else if (key == "stride_padding") {
            in >> d->stridePadding_;
        } else if (key == "control") {
            std::string name, type;
            Control c{};
            in >> name >> type >> c.min >> c.max >> c.step >> c.def >> c.value;
            c.id = controlIdOf(name);
            // Any word other than "menu" or "bool" makes an integer control.
            c.type = type == "menu"   ? V4L2_CTRL_TYPE_MENU
                     : type == "bool" ? V4L2_CTRL_TYPE_BOOLEAN
                                      : V4L2_CTRL_TYPE_INTEGER;
            std::string items;
            // An optional tail such as "items 1,3" names the menu entries that exist. The list
            // must have no blanks, as it is read as one word. A menu without it accepts no value
            // in VIDIOC_S_CTRL.
            if (in >> items && items == "items") {
                std::string list;
                in >> list;
                std::stringstream ls(list);
                for (std::string i; std::getline(ls, i, ',');) c.items.push_back(uint32_t(std::stoul(i)));
            }
            d->controls_.push_back(c);
        } else if (key == "standard") {
            Standard s;
            std::string id, fr;
            in >> s.name >> id >> fr;
            // Standard ids are 64-bit masks, hence stoull where the capability words use stoul.
            s.id = std::stoull(id, nullptr, 0);
            std::tie(s.numerator, s.denominator) = fraction(fr);
            d->standards_.push_back(s);
        } else if (key == "std") {
            std::string id;
            in >> id;
            d->std_ = std::stoull(id, nullptr, 0);
        } else if (key == "input") {
            Input i{};
            // The number is only read past. An input's index is its position among the input
            // lines, so they must be written in index order; audio lines work the same way.
            int index = 0;
            in >> index;
            i.name = quoted(in);
            std::string word;
            // Flags may come in any order after the name; "std" and "audioset" each take the next
            // word as their value. Words not known here are skipped.
            while (in >> word) {
                if (word == "tuner") i.type = V4L2_INPUT_TYPE_TUNER;
                if (word == "camera") i.type = V4L2_INPUT_TYPE_CAMERA;
                if (word == "nosignal") i.noSignal = true;
                if (word == "std") {
                    std::string v;
                    in >> v;
                    i.std = std::stoull(v, nullptr, 0);
                }
                if (word == "audioset") {
                    std::string v;
                    in >> v;
                    i.audioset = uint32_t(std::stoul(v, nullptr, 0));
                }
            }
            d->inputs_.push_back(i);
        } else if (key == "audio") {
            int index = 0;
            in >> index;
            d->audios_.push_back(quoted(in));
        } else {
            throw std::runtime_error("unknown line: " + line);
        }
    }
    return d;
}

// While busy, VIDIOC_S_FMT and VIDIOC_REQBUFS fail with EBUSY, as when another program holds the
// camera. Queries and controls still work.
void RecordedV4l2Device::setBusy(bool busy) {
    std::lock_guard g(lock_);
    busy_ = busy;
}

// Lets this many more frames be filled before the device disappears. With 2, two waits deliver
// frames and the next one that would fill a buffer makes the device vanish; with 0 that happens at
// the first such wait. A negative count never runs out.
void RecordedV4l2Device::vanishAfter(int frames) {
    std::lock_guard g(lock_);
    vanishIn_ = frames;
}

// Counts every attempt, including those that failed. A request never made reads as 0, since the
// map lookup creates a zero entry.
int RecordedV4l2Device::calls(unsigned long request) {
    std::lock_guard g(lock_);
    return calls_[request];
}

// Reads the stored value directly, so it adds nothing to the call counts and still works after the
// device has vanished. Throws for a name the table or this device does not have.
int32_t RecordedV4l2Device::controlValue(const std::string& name) {
    std::lock_guard g(lock_);
    const uint32_t id = controlIdOf(name);
    for (auto& c : controls_)
        if (c.id == id) return c.value;
    throw std::runtime_error("no control " + name);
}

uint64_t RecordedV4l2Device::currentStandard() {
    std::lock_guard g(lock_);
    return std_;
}

int RecordedV4l2Device::currentInput() {
    std::lock_guard g(lock_);
    return input_;
}

bool RecordedV4l2Device::streaming() {
    std::lock_guard g(lock_);
    return streaming_;
}

int RecordedV4l2Device::ioctl(unsigned long request, void* arg) {
    std::lock_guard g(lock_);
    // Counted before the vanished check, so a test can see calls that were still made to a device
    // already gone.
    ++calls_[request];
    if (vanished_) return -ENODEV;
    return doIoctl(request, arg);
}

// Changes the request into the nearest thing this device offers, as V4L2 drivers do, and fills in
// the line and image sizes. VIDIOC_TRY_FMT, S_FMT, G_FMT and REQBUFS all use it, so the size
// reported and the size allocated agree. It leaves the device's own state alone and fails only
// when the recording has no formats.
int RecordedV4l2Device::adjustFormat(v4l2_format* f) {
    auto& p = f->fmt.pix;
    const auto fmt =
        std::find_if(formats_.begin(), formats_.end(), [&](const Format& x) { return x.fourcc == p.pixelformat; });
    if (fmt == formats_.end()) {
        if (formats_.empty()) return -EINVAL;
        p.pixelformat = formats_.front().fourcc;  // a driver picks a format of its own
    }
    // Searched again because the pixel format may just have been replaced; it is now certain to be
    // found, so the dereference holds.
    const Format& chosen =
        *std::find_if(formats_.begin(), formats_.end(), [&](const Format& x) { return x.fourcc == p.pixelformat; });
    if (!chosen.sizes.empty()) {
        const auto size = std::find_if(chosen.sizes.begin(), chosen.sizes.end(), [&](const Format::Size& s) {
            return s.width == p.width && s.height == p.height;
        });
        // A size must match exactly in both dimensions; otherwise the first listed size is taken,
        // not the closest one.
        const Format::Size& s = size != chosen.sizes.end() ? *size : chosen.sizes.front();
        p.width = s.width;
        p.height = s.height;
    } else if (hasRange_) {
        // Clearing the lowest bit makes both sides even, as formats with shared chroma need: a
        // width of 641 becomes 640.
        p.width = std::clamp(p.width, minWidth_, maxWidth_) & ~1u;
        p.height = std::clamp(p.height, minHeight_, maxHeight_) & ~1u;
    }
    p.field = V4L2_FIELD_NONE;
    const uint32_t line = bytesPerPixelLine(p.pixelformat, p.width);
    // Padding is added to uncompressed rows only. A 640 pixel wide YUYV row with a padding of 32
    // gives 1280 + 32 = 1312 bytes, and a compressed format reports 0.
    p.bytesperline = line ? line + stridePadding_ : 0;
    if (p.pixelformat == V4L2_PIX_FMT_NV12 || p.pixelformat == V4L2_PIX_FMT_YUV420)
        p.sizeimage = p.bytesperline * p.height * 3 / 2;
    else if (line)
        p.sizeimage = p.bytesperline * p.height;
    else
        p.sizeimage = p.width * p.height * 2;  // compressed: an upper bound, as drivers give it
    return 0;
}

// Answers one request; ioctl has already taken the lock and checked that the device is present.
// Enumerations follow the V4L2 habit of returning EINVAL for the first index past the end, which
// is how callers know to stop.
int RecordedV4l2Device::doIoctl(unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* c = static_cast<v4l2_capability*>(arg);
            *c = {};
            // The struct was zeroed above and one byte is held back, so a name that is too long is
            // cut but still ends in a zero.
            std::strncpy(reinterpret_cast<char*>(c->card), card_.c_str(), sizeof c->card - 1);
            std::strncpy(reinterpret_cast<char*>(c->driver), driver_.c_str(), sizeof c->driver - 1);
            std::strncpy(reinterpret_cast<char*>(c->bus_info), bus_.c_str(), sizeof c->bus_info - 1);
            c->capabilities = capabilities_;
            c->device_caps = deviceCaps_;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= formats_.size()) return -EINVAL;
            d->pixelformat = formats_[d->index].fourcc;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(arg);
            for (auto& f : formats_)
                if (f.fourcc == s->pixel_format) {
                    // A format without listed sizes ends at index 0. A recorded range is not
                    // reported here; it shows in how VIDIOC_TRY_FMT and S_FMT adjust sizes.
                    if (s->index >= f.sizes.size()) return -EINVAL;
                    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                    s->discrete = {f.sizes[s->index].width, f.sizes[s->index].height};
                    return 0;
                }
            return -EINVAL;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* e = static_cast<v4l2_frmivalenum*>(arg);
            for (auto& f : formats_)
                if (f.fourcc == e->pixel_format)
                    for (auto& s : f.sizes)
                        if (s.width == e->width && s.height == e->height) {
                            if (e->index >= s.intervals.size()) return -EINVAL;
                            e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                            e->discrete = {s.intervals[e->index].first, s.intervals[e->index].second};
                            return 0;
                        }
            return -EINVAL;
        }
        case VIDIOC_TRY_FMT:
            return adjustFormat(static_cast<v4l2_format*>(arg));
        case VIDIOC_S_FMT: {
            // The format is fixed while buffers exist, even with streaming stopped, because their
            // memory was sized for it. A caller must first free them with a VIDIOC_REQBUFS count
            // of 0.
            if (busy_ || streaming_ || !buffers_.empty()) return -EBUSY;
            auto* f = static_cast<v4l2_format*>(arg);
            if (const int r = adjustFormat(f); r != 0) return r;
            curFourcc_ = f->fmt.pix.pixelformat;
            curWidth_ = f->fmt.pix.width;
            curHeight_ = f->fmt.pix.height;
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            f->fmt.pix.pixelformat = curFourcc_;
            f->fmt.pix.width = curWidth_;
            f->fmt.pix.height = curHeight_;
            return adjustFormat(f);
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            auto& t = p->parm.capture.timeperframe;
            // Only a device that lists intervals lets the caller set one. For the others
            // VIDIOC_S_PARM changes nothing and answers with the interval in force, just like
            // VIDIOC_G_PARM.
            const bool hasIntervals = std::any_of(formats_.begin(), formats_.end(), [](const Format& f) {
                return std::any_of(f.sizes.begin(), f.sizes.end(),
                                   [](const Format::Size& s) { return !s.intervals.empty(); });
            });
            if (request == VIDIOC_S_PARM && hasIntervals) {
                curNum_ = t.numerator;
                curDen_ = t.denominator;
            }
            if (curDen_ != 0) {
                t = {curNum_, curDen_};
                p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
                return 0;
            }
            // With no interval set, the frame period follows from the current video standard.
            // Capability 0 tells the caller that it cannot be changed.
            for (auto& s : standards_)
                if (s.id & std_) {
                    t = {s.numerator, s.denominator};
                    p->parm.capture.capability = 0;
                    return 0;
                }
            return -ENOTTY;
        }
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            // Ids must match exactly, so asking for the next control with V4L2_CTRL_FLAG_NEXT_CTRL
            // gets EINVAL; callers have to probe each id.
            for (auto& c : controls_)
                if (c.id == q->id) {
                    q->type = c.type;
                    q->minimum = c.min;
                    q->maximum = c.max;
                    q->step = c.step;
                    q->default_value = c.def;
                    q->flags = 0;
                    return 0;
                }
            return -EINVAL;
        }
        case VIDIOC_QUERYMENU: {
            auto* m = static_cast<v4l2_querymenu*>(arg);
            for (auto& c : controls_)
                if (c.id == m->id && c.type == V4L2_CTRL_TYPE_MENU)
                    return std::find(c.items.begin(), c.items.end(), m->index) != c.items.end() ? 0 : -EINVAL;
            return -EINVAL;
        }
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* v = static_cast<v4l2_control*>(arg);
            // Returns -1 for a control the device lacks. That equals none of the modes tested
            // below, whereas 0 would read as V4L2_EXPOSURE_AUTO, so a control without an automatic
            // partner stays writable.
            const auto valueOf = [&](uint32_t id) {
                for (auto& c : controls_)
                    if (c.id == id) return c.value;
                return -1;
            };
            for (auto& c : controls_)
                if (c.id == v->id) {
                    if (request == VIDIOC_G_CTRL) {
                        v->value = c.value;
                        return 0;
                    }
                    // The checks run from the value to the state: out of range gives ERANGE, a
                    // missing menu entry EINVAL, and a value held by an automatic mode EACCES. A
                    // value that is out of range therefore reports ERANGE even while the control
                    // is locked.
                    if (v->value < c.min || v->value > c.max) return -ERANGE;
                    if (c.type == V4L2_CTRL_TYPE_MENU &&
                        std::find(c.items.begin(), c.items.end(), uint32_t(v->value)) == c.items.end())
                        return -EINVAL;
                    // As UVC cameras do: a value the camera sets itself cannot be written.
                    const int32_t mode = valueOf(V4L2_CID_EXPOSURE_AUTO);
                    if (c.id == V4L2_CID_EXPOSURE_ABSOLUTE &&
                        (mode == V4L2_EXPOSURE_AUTO || mode == V4L2_EXPOSURE_APERTURE_PRIORITY))
                        return -EACCES;
                    // Shutter priority leaves the exposure time to the user and the iris to the
                    // camera, and aperture priority does the reverse, so each locks a different
                    // control. Full automatic locks both.
                    if (c.id == V4L2_CID_IRIS_ABSOLUTE &&
                        (mode == V4L2_EXPOSURE_AUTO || mode == V4L2_EXPOSURE_SHUTTER_PRIORITY))
                        return -EACCES;
                    if (c.id == V4L2_CID_FOCUS_ABSOLUTE && valueOf(V4L2_CID_FOCUS_AUTO) == 1) return -EACCES;
                    if (c.id == V4L2_CID_WHITE_BALANCE_TEMPERATURE && valueOf(V4L2_CID_AUTO_WHITE_BALANCE) == 1)
                        return -EACCES;
                    if (c.id == V4L2_CID_GAIN && valueOf(V4L2_CID_AUTOGAIN) == 1) return -EACCES;
                    if (c.id == V4L2_CID_HUE && valueOf(V4L2_CID_HUE_AUTO) == 1) return -EACCES;
                    c.value = v->value;
                    return 0;
                }
            return -EINVAL;
        }
        case VIDIOC_ENUMSTD: {
            auto* s = static_cast<v4l2_standard*>(arg);
            if (s->index >= standards_.size()) return -EINVAL;
            const Standard& st = standards_[s->index];
            s->id = st.id;
            std::strncpy(reinterpret_cast<char*>(s->name), st.name.c_str(), sizeof s->name - 1);
            s->frameperiod = {st.numerator, st.denominator};
            return 0;
        }
        case VIDIOC_G_STD:
            if (standards_.empty()) return -ENODATA;
            *static_cast<v4l2_std_id*>(arg) = std_;
            return 0;
        case VIDIOC_S_STD: {
            if (standards_.empty()) return -ENODATA;
            if (streaming_) return -EBUSY;
            const v4l2_std_id id = *static_cast<v4l2_std_id*>(arg);
            // The union of all standards the device lists. A request may name several; the
            // unsupported ones are dropped and only a request with none left is refused. If the
            // device knows 0x3, asking for 0x6 stores 0x2.
            uint64_t all = 0;
            for (auto& s : standards_) all |= s.id;
            if ((id & all) == 0) return -EINVAL;
            std_ = id & all;
            return 0;
        }
        case VIDIOC_ENUMINPUT: {
            auto* in = static_cast<v4l2_input*>(arg);
            if (in->index >= inputs_.size()) return -EINVAL;
            const Input& i = inputs_[in->index];
            std::strncpy(reinterpret_cast<char*>(in->name), i.name.c_str(), sizeof in->name - 1);
            in->type = i.type;
            in->std = i.std;
            in->audioset = i.audioset;
            // No signal is reported for the input itself, whether or not it is the selected one.
            in->status = i.noSignal ? (V4L2_IN_ST_NO_SIGNAL | V4L2_IN_ST_NO_H_LOCK) : 0;
            return 0;
        }
        case VIDIOC_G_INPUT:
            *static_cast<int*>(arg) = input_;
            return 0;
        case VIDIOC_S_INPUT: {
            const int i = *static_cast<int*>(arg);
            // The index arrives as a signed int, so negatives are ruled out before the conversion
            // to size_t, which would turn them into huge numbers.
            if (i < 0 || size_t(i) >= inputs_.size()) return -EINVAL;
            input_ = i;
            return 0;
        }
        case VIDIOC_ENUMAUDIO: {
            auto* a = static_cast<v4l2_audio*>(arg);
            if (a->index >= audios_.size()) return -EINVAL;
            std::strncpy(reinterpret_cast<char*>(a->name), audios_[a->index].c_str(), sizeof a->name - 1);
            return 0;
        }
        case VIDIOC_G_AUDIO:
            if (audios_.empty()) return -EINVAL;
            static_cast<v4l2_audio*>(arg)->index = audio_;
            return 0;
        case VIDIOC_S_AUDIO: {
            const uint32_t i = static_cast<v4l2_audio*>(arg)->index;
            if (i >= audios_.size()) return -EINVAL;
            audio_ = i;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (r->memory != V4L2_MEMORY_MMAP) return -EINVAL;
            if (busy_ || streaming_) return -EBUSY;
            // Old buffers go first, so a count of 0 simply frees them all. Pointers obtained from
            // map end here and must not be used after this request.
            buffers_.clear();
            v4l2_format f{};
            f.fmt.pix.pixelformat = curFourcc_;
            f.fmt.pix.width = curWidth_;
            f.fmt.pix.height = curHeight_;
            adjustFormat(&f);
            // The count granted is written back and may be lower than asked: 32 becomes 8. Callers
            // must use the returned count.
            r->count = std::min<uint32_t>(r->count, 8);
            buffers_.resize(r->count);
            for (auto& b : buffers_) b.memory.assign(f.fmt.pix.sizeimage, 0);
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= buffers_.size()) return -EINVAL;
            b->length = uint32_t(buffers_[b->index].memory.size());
            // The offset is a token, not a position in memory: each buffer gets its own step of
            // 0x1000000, and map divides by it to find the index. Buffer 3 has 0x3000000. Both
            // places must use the same step.
            b->m.offset = b->index * 0x1000000u;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            // A filled buffer still counts as queued until VIDIOC_DQBUF returns it, so it cannot
            // be queued twice or overwritten before it is read.
            if (b->index >= buffers_.size() || buffers_[b->index].queued) return -EINVAL;
            buffers_[b->index].queued = true;
            buffers_[b->index].done = false;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (!streaming_) return -EINVAL;
            Buffer* best = nullptr;
            size_t index = 0;
            // Hands out the oldest finished frame by sequence number, because the index says
            // nothing about age. It does not wait: with none finished the answer is EAGAIN, so
            // callers use waitForFrame first.
            for (size_t i = 0; i < buffers_.size(); ++i)
                if (buffers_[i].done && (!best || buffers_[i].sequence < best->sequence)) {
                    best = &buffers_[i];
                    index = i;
                }
            if (!best) return -EAGAIN;
            best->done = false;
            best->queued = false;
            b->index = uint32_t(index);
            b->bytesused = best->bytesused;
            b->sequence = best->sequence;
            b->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            b->timestamp.tv_sec = best->timestampUs / 1000000;
            b->timestamp.tv_usec = best->timestampUs % 1000000;
            return 0;
        }
        case VIDIOC_STREAMON:
            if (buffers_.empty()) return -EINVAL;
            streaming_ = true;
            return 0;
        case VIDIOC_STREAMOFF:
            streaming_ = false;
            // Stopping gives every buffer back to the caller and drops frames not yet fetched.
            // Buffers must be queued again before a restarted stream can deliver. The sequence
            // number is not reset here and goes on counting.
            for (auto& b : buffers_) b.queued = b.done = false;
            return 0;
        default:
            return -ENOTTY;
    }
}

// Gives direct access to a buffer's memory, with no copy. A length beyond the buffer is refused.
// On failure it returns null and stores a positive errno, unlike ioctl, whose errors are negative.
void* RecordedV4l2Device::map(size_t length, int64_t offset, int* error) {
    std::lock_guard g(lock_);
    const size_t index = size_t(offset / 0x1000000);
    if (vanished_ || index >= buffers_.size() || buffers_[index].memory.size() < length) {
        if (error) *error = vanished_ ? ENODEV : EINVAL;
        return nullptr;
    }
    return buffers_[index].memory.data();
}

// Nothing to release: the memory belongs to the device's buffers and lives until VIDIOC_REQBUFS
// replaces them.
void RecordedV4l2Device::unmap(void*, size_t) {}

void RecordedV4l2Device::fillFrame(size_t index) {
    // lock_ held. Picture of frame n: RGB pixel (x, y) = (y, x, n); YUV bytes of row y = y + n;
    // compressed frames a marker of a length that varies with n.
    Buffer& b = buffers_[index];
    // The picture is built from the number the frame will carry, so a test can work out the
    // expected bytes from the sequence in VIDIOC_DQBUF.
    const uint32_t n = sequence_;
    // Taken as stored, without adjustFormat, while the buffer was sized with it. VIDIOC_S_FMT
    // stores adjusted values; the "current" line of a recording must likewise name a size the
    // device offers, or rows could run past the buffer.
    const uint32_t w = curWidth_, h = curHeight_;
    const uint32_t line = bytesPerPixelLine(curFourcc_, w);
    const uint32_t stride = line + stridePadding_;
    if (curFourcc_ == V4L2_PIX_FMT_RGB24 || curFourcc_ == V4L2_PIX_FMT_BGR24) {
        const bool rgb = curFourcc_ == V4L2_PIX_FMT_RGB24;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Rows are a stride apart, not a width: with 4 pixels and a padding of 2 the
                // stride is 14, so pixel (1, 2) starts at 2 * 14 + 3 = 31.
                uint8_t* p = b.memory.data() + y * stride + 3 * x;
                p[rgb ? 0 : 2] = uint8_t(y);
                p[1] = uint8_t(x);
                p[rgb ? 2 : 0] = uint8_t(n);
            }
        b.bytesused = stride * h;
    } else if (line) {
        const uint32_t rows = (curFourcc_ == V4L2_PIX_FMT_NV12 || curFourcc_ == V4L2_PIX_FMT_YUV420) ? h * 3 / 2 : h;
        for (uint32_t y = 0; y < rows; ++y) {
            // The value wraps at 256: row 250 of frame 10 holds 4. The padding gets a fixed 0xEE
            // instead, so code that ignores the stride picks up bytes that stand out.
            std::memset(b.memory.data() + y * stride, uint8_t(y + n), line);
            std::memset(b.memory.data() + y * stride + line, 0xEE, stridePadding_);
        }
        b.bytesused = stride * rows;
    } else {
        // Between 100 and 106 bytes, frame 9 for instance having 102, so a reader must go by
        // bytesused and not by the buffer length. The two bytes set below are the start marker of
        // a JPEG image.
        const uint32_t size = 100 + n % 7;
        std::memset(b.memory.data(), uint8_t(n), size);
        b.memory[0] = 0xFF;
        b.memory[1] = 0xD8;
        b.bytesused = size;
    }
    b.sequence = sequence_++;
    b.timestampUs = monotonicMicroseconds();
    b.done = true;
}

// Returns 1 when VIDIOC_DQBUF has something to report and 0 when there is nothing yet. The sleep
// comes before the lock is taken, so other threads can queue buffers or stop the stream meanwhile.
int RecordedV4l2Device::waitForFrame(int timeoutMs) {
    // A frame every 5 ms: quick for tests, slow enough not to spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
    std::lock_guard g(lock_);
    if (vanished_) return 1;  // the error is pending; VIDIOC_DQBUF reports it
    if (!streaming_) return 0;
    // A frame not yet fetched is announced again instead of filling another, so a slow reader
    // delays frames and does not lose them, and such waits do not use up the vanishAfter count.
    for (const auto& b : buffers_)
        if (b.done) return 1;
    for (size_t i = 0; i < buffers_.size(); ++i)
        if (buffers_[i].queued && !buffers_[i].done) {
            // Checked only when a buffer is ready to be filled. The return value is 1 so that the
            // caller goes on to VIDIOC_DQBUF and meets ENODEV there, as with a camera pulled out
            // during capture.
            if (vanishIn_ == 0) {
                vanished_ = true;
                return 1;
            }
            if (vanishIn_ > 0) --vanishIn_;
            fillFrame(i);
            return 1;
        }
    return 0;
}

// Lists the nodes in the order the devices are held.
std::vector<std::string> RecordedV4l2DeviceSource::nodes() {
    std::vector<std::string> out;
    for (auto& d : devices_) out.push_back(d->node());
    return out;
}

// Hands out the shared device itself, so opening a node twice gives the same object, with its
// format, controls and counts kept between opens. An unknown node returns a positive ENOENT and
// leaves the output untouched.
int RecordedV4l2DeviceSource::open(const std::string& node, std::shared_ptr<V4l2Device>* device) {
    for (auto& d : devices_)
        if (d->node() == node) {
            *device = d;
            return 0;
        }
    return ENOENT;
}

// Falls back to the node name when no device matches, so the caller still gets a usable string.
std::string RecordedV4l2DeviceSource::devicePath(const std::string& node) {
    for (auto& d : devices_)
        if (d->node() == node) return d->devicePath();
    return node;
}
