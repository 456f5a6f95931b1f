// IAMCrossbar over the inputs of a V4L2 node: output pin 0 is the video decoder
// (PhysConn_Video_VideoDecoder) fed by one input pin per video input (VIDIOC_ENUMINPUT, routed
// with VIDIOC_S_INPUT); when the node has audio inputs (VIDIOC_ENUMAUDIO), output pin 1 is the
// audio decoder fed by one input pin per audio input (VIDIOC_S_AUDIO), listed after the video
// inputs. The pin list is read once when the object is made; routing asks the device each time.
//
// Physical types of video inputs: a tuner input is PhysConn_Video_Tuner; otherwise the name
// tells it ("S-Video", "Component"/"YPbPr", "SCART", "RGB"), and any other input is composite.
#pragma once

#include <string>
#include <vector>

#include "platform/media/DeviceInterfaces.h"
#include "V4l2Device.h"

class V4l2Crossbar {
public:
    explicit V4l2Crossbar(V4l2Device& device);

    // Worth offering as a crossbar: several video inputs, or an analog one (with standards).
    bool worthOffering() const { return videoInputs_ > 1 || analog_; }

    HRESULT get_PinCounts(long* outputCount, long* inputCount);
    HRESULT CanRoute(long outputIndex, long inputIndex);
    HRESULT Route(long outputIndex, long inputIndex);
    HRESULT get_IsRoutedTo(long outputIndex, long* inputIndex);
    HRESULT get_CrossbarPinInfo(bool isInputPin, long index, long* relatedIndex, long* physicalType);

    struct InputPin {
        std::string name;
        long physicalType;
        uint32_t v4l2Index;  // VIDIOC_S_INPUT / VIDIOC_S_AUDIO index
        bool audio;
        long related;  // pin index of the matching pin of the other kind, or -1
    };
    const std::vector<InputPin>& inputs() const { return inputs_; }

private:
    long outputCount() const { return audioInputs_ > 0 ? 2 : 1; }

    V4l2Device& device_;
    // Fixed after construction.
    std::vector<InputPin> inputs_;
    long videoInputs_ = 0, audioInputs_ = 0;
    bool analog_ = false;
};

// The physical connector type of a video input of V4L2 type `type` named `name`.
long physicalTypeOfVideoInput(uint32_t type, const std::string& name);
