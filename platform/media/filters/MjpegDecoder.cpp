/*
 * Decompresses an MJPEG video stream into RGB24 or RGB32 frames of the same size. During
 * connection the type checks limit what both pins may agree on, and SetMediaType stores the size,
 * row order and pixel format of the output type. DecideBufferSize and Transform work from those
 * stored values, so the output type must be set before either runs. Each sample is then decoded on
 * its own, and one that fails is dropped without ending the stream.
 */
#include "MjpegDecoder.h"

#include "platform/media/BuiltinFilters.h"
#include "FrameConverter.h"

namespace {

BuiltinFilterInfo decoderInfo() {
    BuiltinFilterInfo info;
    info.clsid = CLSID_MjpegDec;
    info.name = "MJPEG Decompressor";
    info.category = CLSID_LegacyAmFilterCategory;
    info.merit = MERIT_NORMAL;
    BuiltinFilterInfo::Pin in{false, {{MEDIATYPE_Video, MEDIASUBTYPE_MJPG}}};
    BuiltinFilterInfo::Pin out{true, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB32}}};
    info.pins = {in, out};
    return info;
}

[[maybe_unused]] const bool registered = registerBuiltinFilter(decoderInfo(), &CMjpegDecoder::CreateInstance);

bool isVideoInfoType(const CMediaType* t) {
    // The format type is tested before the format block is read as a VIDEOINFOHEADER. frameSize
    // relies on these checks.
    return t && t->majortype == MEDIATYPE_Video && t->formattype == FORMAT_VideoInfo && t->videoInfo() &&
           SUCCEEDED(validateVideoInfo(*t));
}

// Frame size of a checked video type (rows as a positive count).
void frameSize(const CMediaType* t, int* width, int* height) {
    const BITMAPINFOHEADER& b = t->videoInfo()->bmiHeader;
    *width = b.biWidth;
    *height = b.biHeight < 0 ? -b.biHeight : b.biHeight;
}

}  // namespace

CMjpegDecoder::CMjpegDecoder(IUnknown* outer) : CTransformFilter("MJPEG Decompressor", outer, CLSID_MjpegDec) {}

CUnknown* CMjpegDecoder::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CMjpegDecoder(outer);  // owned by its reference count from here on
}

HRESULT CMjpegDecoder::CheckInputType(const CMediaType* type) {
    if (!isVideoInfoType(type) || !(type->subtype == MEDIASUBTYPE_MJPG)) return VFW_E_TYPE_NOT_ACCEPTED;
    int w = 0, h = 0;
    frameSize(type, &w, &h);
    // Refuses sizes the decoder would reject for each frame. Whether the result is 0 depends on
    // the size alone, so either output format would do here.
    if (JpegFrameDecoder::imageSize(JpegFrameDecoder::Output::Bgrx32, w, h) == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CMjpegDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (FAILED(CheckInputType(in)) || !isVideoInfoType(out)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!(out->subtype == MEDIASUBTYPE_RGB24 || out->subtype == MEDIASUBTYPE_RGB32)) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& b = out->videoInfo()->bmiHeader;
    if (b.biCompression != BI_RGB || b.biBitCount != subtypeBitCount(out->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
    int inW = 0, inH = 0, outW = 0, outH = 0;
    frameSize(in, &inW, &inH);
    frameSize(out, &outW, &outH);
    // Heights are compared without their sign, so a top-down output of -480 rows matches an input
    // of 480. The decoder does not scale.
    return inW == outW && inH == outH ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMjpegDecoder::GetMediaType(int position, CMediaType* type) {
    static const GUID* const subtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32};
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    // Tested before the connection, so an enumeration ends normally even while the input is
    // unconnected.
    if (position >= 2) return VFW_S_NO_MORE_ITEMS;
    if (!InputPin() || !InputPin()->IsConnected()) return E_UNEXPECTED;
    const CMediaType& in = InputPin()->CurrentMediaType();
    if (!in.videoInfo()) return E_UNEXPECTED;
    int w = 0, h = 0;
    frameSize(&in, &w, &h);
    return makeVideoMediaType(*subtypes[position], w, h, in.videoInfo()->AvgTimePerFrame, type);
}

HRESULT CMjpegDecoder::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    // Input types need no storing, because CheckTransform accepts just those outputs whose size
    // equals the input's. It also leaves RGB24 as the one alternative to RGB32 below.
    if (direction == PINDIR_OUTPUT) {
        frameSize(type, &width_, &height_);
        bottomUp_ = type->videoInfo()->bmiHeader.biHeight > 0;
        output_ =
            type->subtype == MEDIASUBTYPE_RGB32 ? JpegFrameDecoder::Output::Bgrx32 : JpegFrameDecoder::Output::Bgr24;
    }
    return S_OK;
}

HRESULT CMjpegDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    const size_t size = JpegFrameDecoder::imageSize(output_, width_, height_);
    if (size == 0) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = want.cBuffers > 0 ? want.cBuffers : 1;
    // The frame size replaces the requested one: 640 x 480 in RGB24 needs 1920 x 480 = 921600
    // bytes. The decoder's area limit keeps the value within int32_t.
    want.cbBuffer = int32_t(size);
    want.cbAlign = want.cbAlign > 0 ? want.cbAlign : 1;
    ALLOCATOR_PROPERTIES got{};
    if (HRESULT hr = allocator->SetProperties(&want, &got); FAILED(hr)) return hr;
    // An allocator may succeed yet grant less than was asked, so the granted values are checked
    // too.
    return got.cbBuffer >= int32_t(size) && got.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CMjpegDecoder::Transform(IMediaSample* in, IMediaSample* out) {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_POINTER;
    const long length = in->GetActualDataLength();
    // A negative length becomes 0, which the decoder refuses as too short.
    const HRESULT hr = decoder_.decode(src, length > 0 ? size_t(length) : 0, output_, width_, height_, bottomUp_, dst,
                                       size_t(out->GetSize()));
    if (FAILED(hr)) {
        // A camera sends the odd broken frame; losing it is better than ending the stream.
        ++dropped_;
        // S_FALSE tells the transform base class to skip delivery of this sample and carry on. The
        // output buffer may be partly written by then.
        return S_FALSE;
    }
    out->SetActualDataLength(long(JpegFrameDecoder::imageSize(output_, width_, height_)));
    // Each JPEG frame decodes without reference to others, so a receiver can start at any of them.
    out->SetSyncPoint(true);
    return S_OK;
}
