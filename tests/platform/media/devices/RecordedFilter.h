// A V4L2 capture filter over a recorded device, for the tests of this folder.
#pragma once

#include <memory>
#include <string>

#include "RecordedV4l2Device.h"
#include "platform/com/ComPtr.h"
#include "platform/media/devices/V4l2CaptureFilter.h"

struct RecordedFilter {
    std::shared_ptr<RecordedV4l2Device> device;
    ComPtr<IBaseFilter> filter;

    // Loads data/<file> and makes the filter the device enumerator would make for it.
    explicit RecordedFilter(const std::string& file) : device(RecordedV4l2Device::load(recordedDevicePath(file))) {
        CV4l2CaptureFilter::Create(device, "recorded", filter.put());
    }

    ComPtr<IAMStreamConfig> streamConfig() const {
        ComPtr<IPin> pin;
        filter->FindPin("Capture", pin.put());
        return pin ? pin.as<IAMStreamConfig>() : ComPtr<IAMStreamConfig>();
    }
    template <class T>
    ComPtr<T> as() const {
        return filter.as<T>();
    }
};

// The media type of a stream configuration's current format.
inline CMediaType currentFormat(IAMStreamConfig* config) {
    AM_MEDIA_TYPE* mt = nullptr;
    CMediaType out;
    if (config->GetFormat(&mt) == S_OK && mt) {
        out = *mt;
        deleteMediaType(mt);
    }
    return out;
}
