// Small pin and filter queries shared by the filter graph and the capture graph builder.
#pragma once

#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "FilterInterfaces.h"

namespace graphpins {

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter);
std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter, PIN_DIRECTION dir);
bool direction(IPin* pin, PIN_DIRECTION* dir);
ComPtr<IPin> peerOf(IPin* pin);  // empty when not connected
ComPtr<IBaseFilter> filterOf(IPin* pin);
// (major, minor) of every type the pin enumerates, in order.
std::vector<std::pair<GUID, GUID>> mediaTypesOf(IPin* pin);
// Every media type the pin enumerates, as owned copies (freed by the holder's destructor).
class MediaTypeList {
public:
    explicit MediaTypeList(IPin* pin);
    ~MediaTypeList();
    MediaTypeList(const MediaTypeList&) = delete;
    MediaTypeList& operator=(const MediaTypeList&) = delete;
    const std::vector<AM_MEDIA_TYPE*>& types() const { return types_; }

private:
    std::vector<AM_MEDIA_TYPE*> types_;
};
// The pin category reported through IKsPropertySet (AMPROPSETID_Pin); GUID_NULL when none.
GUID pinCategory(IPin* pin);
bool isRenderer(IBaseFilter* filter);  // IAMFilterMiscFlags reports AM_FILTER_MISC_FLAGS_IS_RENDERER

}  // namespace graphpins
