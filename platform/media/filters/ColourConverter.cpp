/*
 * Converts video frames to RGB inside a transform filter. While pins connect, types are checked
 * and offered, and SetMediaType turns the agreed ones into the two layouts that the buffer size
 * and every conversion depend on. While streaming, Transform picks the packed 4:2:2 path or the
 * general converter for each sample. Stopping frees the converters' working state but keeps the
 * layouts, which belong to the connection.
 */
#include "ColourConverter.h"

#include <iterator>

#include "platform/media/Allocator.h"
#include "platform/media/BuiltinFilters.h"

namespace {

// The order is the order of preference: GetMediaType uses its position as the index here.
const GUID* const kOutputSubtypes[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565,
                                       &MEDIASUBTYPE_RGB555};

// Used for registration only. CheckInputType decides through frameLayoutFromMediaType, so a format
// added to one has to be added to the other.
const GUID* const kInputSubtypes[] = {
    &MEDIASUBTYPE_YUYV, &MEDIASUBTYPE_YUY2,  &MEDIASUBTYPE_UYVY,  &MEDIASUBTYPE_NV12,   &MEDIASUBTYPE_I420,
    &MEDIASUBTYPE_IYUV, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555};

BuiltinFilterInfo converterInfo() {
    BuiltinFilterInfo info;
    info.clsid = CLSID_Colour;
    info.name = "Color Space Converter";
    info.category = CLSID_LegacyAmFilterCategory;
    info.merit = MERIT_UNLIKELY;
    BuiltinFilterInfo::Pin in{false, {}};
    for (const GUID* s : kInputSubtypes) in.types.emplace_back(MEDIATYPE_Video, *s);
    BuiltinFilterInfo::Pin out{true, {}};
    for (const GUID* s : kOutputSubtypes) out.types.emplace_back(MEDIATYPE_Video, *s);
    info.pins = {in, out};
    return info;
}

[[maybe_unused]] const bool registered = registerBuiltinFilter(converterInfo(), &CColourConverter::CreateInstance);

bool isVideoInfoType(const CMediaType* t) {
    return t && t->majortype == MEDIATYPE_Video && t->formattype == FORMAT_VideoInfo && t->videoInfo();
}

}  // namespace

CColourConverter::CColourConverter(IUnknown* outer) : CTransformFilter("Color Space Converter", outer, CLSID_Colour) {}

CUnknown* CColourConverter::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CColourConverter(outer);  // owned by its reference count from here on
}

HRESULT CColourConverter::CheckInputType(const CMediaType* type) {
    if (!isVideoInfoType(type)) return VFW_E_TYPE_NOT_ACCEPTED;
    FrameLayout layout;
    if (FAILED(frameLayoutFromMediaType(*type, &layout))) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CColourConverter::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (!isVideoInfoType(in) || !isVideoInfoType(out)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!isConvertibleOutput(out->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Layout heights carry no sign, so a type with biHeight -480 matches one with 480. A top-down
    // RGB output therefore passes too, although GetMediaType offers only bottom-up ones.
    FrameLayout inLayout, outLayout;
    if (FAILED(frameLayoutFromMediaType(*in, &inLayout)) || FAILED(frameLayoutFromMediaType(*out, &outLayout)))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // No scaling: the picture keeps its size.
    if (inLayout.width != outLayout.width || inLayout.height != outLayout.height) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CColourConverter::GetMediaType(int position, CMediaType* type) {
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position >= int(std::size(kOutputSubtypes))) return VFW_S_NO_MORE_ITEMS;
    if (!InputPin() || !InputPin()->IsConnected()) return E_UNEXPECTED;
    const CMediaType& in = InputPin()->CurrentMediaType();
    const VIDEOINFOHEADER* vih = in.videoInfo();
    if (!vih) return E_UNEXPECTED;
    // The sign is dropped because makeVideoMediaType refuses heights below 1 and a positive RGB
    // height means bottom-up: an input of -480 is offered as 480.
    const int32_t height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    return makeVideoMediaType(*kOutputSubtypes[position], vih->bmiHeader.biWidth, height, vih->AvgTimePerFrame, type);
}

HRESULT CColourConverter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    FrameLayout layout;
    if (HRESULT hr = frameLayoutFromMediaType(*type, &layout); FAILED(hr)) return hr;
    if (direction == PINDIR_INPUT) {
        inLayout_ = layout;
    } else {
        outLayout_ = layout;
    }
    return S_OK;
}

HRESULT CColourConverter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    // Needs the output type set first, as the size comes from outLayout_. For 640x480 RGB24 it is
    // 1920 bytes a row times 480 rows, 921600 bytes.
    const uint32_t size = frameImageSize(outLayout_);
    if (size == 0) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = want.cBuffers > 0 ? want.cBuffers : 1;
    want.cbBuffer = int32_t(size);
    want.cbAlign = want.cbAlign > 0 ? want.cbAlign : 1;
    ALLOCATOR_PROPERTIES got{};
    if (HRESULT hr = allocator->SetProperties(&want, &got); FAILED(hr)) return hr;
    // An allocator may settle on other numbers than those asked for, so success alone is not
    // enough: a buffer has to hold a whole frame.
    return got.cbBuffer >= int32_t(size) && got.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CColourConverter::Transform(IMediaSample* in, IMediaSample* out) {
    // A format change announced on the sample itself (the input pin has already checked it).
    AM_MEDIA_TYPE* changed = nullptr;
    if (in->GetMediaType(&changed) == S_OK && changed) {
        FrameLayout layout;
        const HRESULT hr = frameLayoutFromMediaType(*changed, &layout);
        // The sample hands over a copy that the caller must free; doing it before the check covers
        // the failure return too. The new layout then holds for the following samples, which carry
        // no type.
        deleteMediaType(changed);
        if (FAILED(hr)) return hr;
        inLayout_ = layout;
    }
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_POINTER;
    const long length = in->GetActualDataLength();
    // A negative length counts as empty and so ends as a short frame below.
    const size_t srcSize = length > 0 ? size_t(length) : 0;
    // Chosen per sample, since the input layout may just have changed. YUY2 to RGB32 at width 640
    // takes the fast path; at 648, not a multiple of 16, it takes the general one. Both report
    // short buffers with the same codes. The source is bounded by its data length, the target by
    // its full capacity.
    const HRESULT hr = Packed422ToRgb::handles(inLayout_, outLayout_)
                           ? packed422_.convert(inLayout_, src, srcSize, outLayout_, dst, size_t(out->GetSize()))
                           : converter_.convert(inLayout_, src, srcSize, outLayout_, dst, size_t(out->GetSize()));
    if (hr == VFW_E_BUFFER_UNDERFLOW) return S_FALSE;  // a short frame is dropped, not fatal
    if (FAILED(hr)) return hr;
    // The buffer may be larger than the picture, so the length is set to the bytes of the frame.
    out->SetActualDataLength(long(frameImageSize(outLayout_)));
    out->SetSyncPoint(true);
    return S_OK;
}

// Contexts and the planar frame are made again at the first frame after a restart, without a new
// connection.
HRESULT CColourConverter::StopStreaming() {
    converter_.reset();
    packed422_.reset();
    return S_OK;
}
