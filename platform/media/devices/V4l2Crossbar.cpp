/*
 * Presents the node's video and audio inputs as one list of crossbar input pins, routed to output
 * 0 for video and output 1 for audio. The constructor reads the list once, video inputs first and
 * audio inputs after them, and pairs them up. The current route is not stored: Route and
 * get_IsRoutedTo go to the driver each time, so a change made by another program shows up.
 */
#include "V4l2Crossbar.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "DeviceErrors.h"

namespace {

std::string lower(std::string s) {
    // Taking the character as unsigned char matters because std::tolower is undefined for negative
    // values, which bytes above 127 can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The name is the only hint used, and the first match wins: "TV Mic" counts as a tuner input, and
// a name without a known word as line in.
long physicalTypeOfAudioInput(const std::string& name) {
    const std::string n = lower(name);
    if (has(n, "tuner") || has(n, "tv")) return PhysConn_Audio_Tuner;
    if (has(n, "mic")) return PhysConn_Audio_Mic;
    return PhysConn_Audio_Line;
}

}  // namespace

// The driver's tuner type outranks the name. The remaining kinds are told apart by words in the
// name, in order, so "Component RGB" is YRYBY and not RGB, and an unknown name such as "Camera 1"
// ends up as composite.
long physicalTypeOfVideoInput(uint32_t type, const std::string& name) {
    if (type == V4L2_INPUT_TYPE_TUNER) return PhysConn_Video_Tuner;
    const std::string n = lower(name);
    if (has(n, "s-video") || has(n, "svideo") || has(n, "s video")) return PhysConn_Video_SVideo;
    if (has(n, "component") || has(n, "ypbpr")) return PhysConn_Video_YRYBY;
    if (has(n, "scart")) return PhysConn_Video_SCART;
    if (has(n, "rgb")) return PhysConn_Video_RGB;
    return PhysConn_Video_Composite;
}

V4l2Crossbar::V4l2Crossbar(V4l2Device& device) : device_(device) {
    std::vector<uint32_t> audiosets;
    for (uint32_t i = 0;; ++i) {
        v4l2_input in{};
        in.index = i;
        // V4L2 numbers inputs from 0 without gaps, so the first refused index ends the list. A
        // node without inputs leaves it empty.
        if (device_.ioctl(VIDIOC_ENUMINPUT, &in) != 0) break;
        const std::string name(reinterpret_cast<const char*>(in.name),
                               strnlen(reinterpret_cast<const char*>(in.name), sizeof in.name));
        inputs_.push_back({name, physicalTypeOfVideoInput(in.type, name), in.index, false, -1});
        audiosets.push_back(in.audioset);
        // One input with an analog standard or a tuner is enough to make the whole node count as
        // analog.
        if (in.std != 0 || in.type == V4L2_INPUT_TYPE_TUNER) analog_ = true;
    }
    videoInputs_ = long(inputs_.size());
    for (uint32_t i = 0;; ++i) {
        v4l2_audio a{};
        a.index = i;
        if (device_.ioctl(VIDIOC_ENUMAUDIO, &a) != 0) break;
        const std::string name(reinterpret_cast<const char*>(a.name),
                               strnlen(reinterpret_cast<const char*>(a.name), sizeof a.name));
        inputs_.push_back({name, physicalTypeOfAudioInput(name), a.index, true, -1});
    }
    audioInputs_ = long(inputs_.size()) - videoInputs_;
    // A video input's partner is the first audio input of its audio set, and the other way round.
    for (long v = 0; v < videoInputs_; ++v)
        for (long a = videoInputs_; a < long(inputs_.size()); ++a)
            if (inputs_[size_t(a)].v4l2Index < 32 && (audiosets[size_t(v)] & (1u << inputs_[size_t(a)].v4l2Index))) {
                // Only the first match is kept on either side. Take two video inputs with audio
                // sets 1 and 0 and one audio input of index 0: the list has the audio pin at
                // position 2, video pin 0 and pin 2 become partners, and video pin 1 keeps -1. The
                // index test above keeps the shift within the 32 bits of the set.
                if (inputs_[size_t(v)].related < 0) inputs_[size_t(v)].related = a;
                if (inputs_[size_t(a)].related < 0) inputs_[size_t(a)].related = v;
            }
}

HRESULT V4l2Crossbar::get_PinCounts(long* outputs, long* inputs) {
    if (!outputs || !inputs) return E_POINTER;
    *outputs = outputCount();
    *inputs = long(inputs_.size());
    return S_OK;
}

HRESULT V4l2Crossbar::CanRoute(long out, long in) {
    if (out < 0 || out >= outputCount() || in < 0 || in >= long(inputs_.size())) return E_INVALIDARG;
    // Audio inputs go only to output 1 and video inputs only to output 0. A mismatch between valid
    // pins is S_FALSE, while an index out of range is an error.
    return inputs_[size_t(in)].audio == (out == 1) ? S_OK : S_FALSE;
}

HRESULT V4l2Crossbar::Route(long out, long in) {
    const HRESULT can = CanRoute(out, in);
    // CanRoute's S_FALSE is a success code, so comparing with S_OK is needed to turn a mismatched
    // pair into a failure here.
    if (can != S_OK) return E_INVALIDARG;
    const InputPin& pin = inputs_[size_t(in)];
    if (pin.audio) {
        v4l2_audio a{};
        a.index = pin.v4l2Index;
        if (const int r = device_.ioctl(VIDIOC_S_AUDIO, &a); r != 0) return hresultFromErrno(r);
        return S_OK;
    }
    // The driver wants its own index, not the pin's position in the list: with two video inputs,
    // pin 2 is audio input 0.
    int index = int(pin.v4l2Index);
    if (const int r = device_.ioctl(VIDIOC_S_INPUT, &index); r != 0) return hresultFromErrno(r);
    return S_OK;
}

HRESULT V4l2Crossbar::get_IsRoutedTo(long out, long* in) {
    if (!in) return E_POINTER;
    *in = -1;
    if (out < 0 || out >= outputCount()) return E_INVALIDARG;
    uint32_t current = 0;
    if (out == 0) {
        int index = 0;
        if (const int r = device_.ioctl(VIDIOC_G_INPUT, &index); r != 0) return hresultFromErrno(r);
        current = uint32_t(index);
    } else {
        v4l2_audio a{};
        if (const int r = device_.ioctl(VIDIOC_G_AUDIO, &a); r != 0) return hresultFromErrno(r);
        current = a.index;
    }
    // Video and audio inputs each have their own numbering, so the kind has to match as well as
    // the index. If no pin matches, the call still succeeds and *in stays -1.
    for (size_t i = 0; i < inputs_.size(); ++i)
        if (inputs_[i].audio == (out == 1) && inputs_[i].v4l2Index == current) {
            *in = long(i);
            return S_OK;
        }
    return S_OK;
}

HRESULT V4l2Crossbar::get_CrossbarPinInfo(bool isInputPin, long index, long* related, long* type) {
    if (!related || !type) return E_POINTER;
    if (isInputPin) {
        if (index < 0 || index >= long(inputs_.size())) return E_INVALIDARG;
        *related = inputs_[size_t(index)].related;
        *type = inputs_[size_t(index)].physicalType;
        return S_OK;
    }
    // The two outputs are each other's partners, so 1 - index turns 0 into 1 and 1 into 0; a lone
    // video output reports -1.
    if (index < 0 || index >= outputCount()) return E_INVALIDARG;
    *related = outputCount() == 2 ? 1 - index : -1;
    *type = index == 0 ? PhysConn_Video_VideoDecoder : PhysConn_Audio_AudioDecoder;
    return S_OK;
}
