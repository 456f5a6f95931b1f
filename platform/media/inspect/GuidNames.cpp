/*
 * Turns identifiers, media types and result codes into text for the inspection output. guidName is
 * the base: a linear search of a constant table, then a FOURCC reading, then the registry form, so
 * it has an answer for an unknown identifier too. mediaTypeText builds on it and adds details from
 * the format block once the block's size has been checked. Apart from the constant table the
 * functions share no state.
 */
#include "GuidNames.h"

#include <cstdio>
#include <cstring>

#include "platform/media/GraphInterfaces.h"

namespace {

struct NamedGuid {
    const GUID* id;
    const char* name;
};

// Holds addresses, so values are compared at lookup time; the first match wins. GUID_NULL is
// listed, which makes an unset subtype print as "Any".
const NamedGuid kNames[] = {
    {&GUID_NULL, "Any"},
    {&MEDIATYPE_Video, "Video"},
    {&MEDIATYPE_Audio, "Audio"},
    {&MEDIATYPE_Stream, "Stream"},
    {&MEDIATYPE_Interleaved, "Interleaved"},
    {&MEDIASUBTYPE_RGB1, "RGB1"},
    {&MEDIASUBTYPE_RGB4, "RGB4"},
    {&MEDIASUBTYPE_RGB8, "RGB8"},
    {&MEDIASUBTYPE_RGB565, "RGB565"},
    {&MEDIASUBTYPE_RGB555, "RGB555"},
    {&MEDIASUBTYPE_RGB24, "RGB24"},
    {&MEDIASUBTYPE_RGB32, "RGB32"},
    {&MEDIASUBTYPE_YUY2, "YUY2"},
    {&MEDIASUBTYPE_YUYV, "YUYV"},
    {&MEDIASUBTYPE_UYVY, "UYVY"},
    {&MEDIASUBTYPE_NV12, "NV12"},
    {&MEDIASUBTYPE_I420, "I420"},
    {&MEDIASUBTYPE_IYUV, "IYUV"},
    {&MEDIASUBTYPE_MJPG, "MJPG"},
    {&MEDIASUBTYPE_PCM, "PCM"},
    {&FORMAT_None, "None"},
    {&FORMAT_VideoInfo, "VideoInfo"},
    {&FORMAT_WaveFormatEx, "WaveFormatEx"},
    {&PIN_CATEGORY_CAPTURE, "Capture"},
    {&PIN_CATEGORY_PREVIEW, "Preview"},
    {&CLSID_LegacyAmFilterCategory, "DirectShow Filters"},
    {&CLSID_VideoInputDeviceCategory, "Video Capture Sources"},
    {&CLSID_AudioInputDeviceCategory, "Audio Capture Sources"},
    {&CLSID_VideoCompressorCategory, "Video Compressors"},
    {&CLSID_AudioCompressorCategory, "Audio Compressors"},
    {&CLSID_AudioRendererCategory, "Audio Renderers"},
};

// FOURCC subtypes share the tail {XXXXXXXX-0000-0010-8000-00AA00389B71}.
bool isFourCCGuid(const GUID& id) {
    static constexpr uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return id.Data2 == 0x0000 && id.Data3 == 0x0010 && std::memcmp(id.Data4, tail, 8) == 0;
}

// Unpacks the code lowest byte first: 0x34363248 gives "H264". A byte outside 0x20 to 0x7E returns
// false, leaving out without a terminator, and guidName then prints the whole GUID.
bool printableFourCC(uint32_t fcc, char out[5]) {
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((fcc >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) return false;
        out[i] = c;
    }
    out[4] = 0;
    return true;
}

// Text past 159 characters is cut. The arguments go through C varargs, so callers cast them to
// exactly what fmt names.
std::string format(const char* fmt, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

std::string guidName(const GUID& id) {
    for (const NamedGuid& n : kNames)
        if (*n.id == id) return n.name;
    char fcc[5];
    if (isFourCCGuid(id) && printableFourCC(id.Data1, fcc)) return std::string("FOURCC ") + fcc;
    return guidToString(id);
}

std::string mediaTypeText(const AM_MEDIA_TYPE& type) {
    std::string text = guidName(type.majortype) + " " + guidName(type.subtype);
    // A block too short for its declared format fails this test and ends in the last branch, which
    // prints just the format's name.
    if (type.formattype == FORMAT_VideoInfo && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, type.pbFormat, sizeof vih);
        const BITMAPINFOHEADER& b = vih.bmiHeader;
        text += format(" %dx%d, %u bits", b.biWidth, b.biHeight, unsigned(b.biBitCount));
        // The interval counts 100 ns units: 333333 prints as 30.000 fps. Zero is kept away from
        // the division.
        if (vih.AvgTimePerFrame > 0)
            text += format(", interval %lld (%.3f fps)", static_cast<long long>(vih.AvgTimePerFrame),
                           double(UNITS) / double(vih.AvgTimePerFrame));
        else
            text += ", interval 0";
    } else if (type.formattype == FORMAT_WaveFormatEx && type.pbFormat && type.cbFormat >= sizeof(WAVEFORMATEX) - 2) {
        // The size test lets a block lack the trailing cbSize field. Zeroing first and copying at
        // most sizeof w covers both that shorter block and a longer, extended one.
        WAVEFORMATEX w{};
        std::memcpy(&w, type.pbFormat, type.cbFormat < sizeof w ? type.cbFormat : sizeof w);
        text += format(" %u ch, %u Hz, %u bits", unsigned(w.nChannels), unsigned(w.nSamplesPerSec),
                       unsigned(w.wBitsPerSample));
    } else if (!(type.formattype == GUID_NULL)) {
        text += " format " + guidName(type.formattype);
    }
    return text;
}

std::string resultText(HRESULT code) { return format("0x%08X", static_cast<unsigned>(code)) + " " + hresultText(code); }
