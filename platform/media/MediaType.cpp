/*
 * Implements an owning value type over AM_MEDIA_TYPE, plus factories for common video and PCM
 * audio types. Each object owns its format block: copies duplicate it through copyMediaType, moves
 * hand over the pointer, and the destructor releases it through freeMediaType. The format setters
 * keep pbFormat and cbFormat in step, since comparison and the typed accessors rely on both. The
 * factories fill a format record on the stack and pass it through SetFormat, which copies it into
 * the block.
 */
#include "MediaType.h"

#include <cstring>
#include <utility>

namespace {

// Overwrites pbFormat without freeing it. Call it only when the record owns no block, or once the
// block has been freed or handed to another object.
void setEmpty(AM_MEDIA_TYPE& mt) {
    mt.majortype = GUID_NULL;
    mt.subtype = GUID_NULL;
    mt.bFixedSizeSamples = 1;
    mt.bTemporalCompression = 0;
    mt.lSampleSize = 1;
    mt.formattype = GUID_NULL;
    mt.pUnk = nullptr;
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
}

}  // namespace

CMediaType::CMediaType() : AM_MEDIA_TYPE{} { setEmpty(*this); }

CMediaType::CMediaType(const GUID& majorType) : CMediaType() { majortype = majorType; }

// Delegating to the default constructor first is essential: the assignment frees the current
// pbFormat, which must already be null.
CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : CMediaType() { *this = other; }

CMediaType::CMediaType(const CMediaType& other) : CMediaType() { *this = static_cast<const AM_MEDIA_TYPE&>(other); }

// The base copy takes the block pointer as it is; emptying the source then leaves a single owner,
// so the block is freed once.
CMediaType::CMediaType(CMediaType&& other) noexcept : AM_MEDIA_TYPE(other) { setEmpty(other); }

CMediaType::~CMediaType() { freeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
    if (&other == this) return *this;
    // copyMediaType overwrites pbFormat without freeing it, so the old block has to go first. The
    // self-assignment test above keeps this from destroying the source.
    freeMediaType(*this);
    if (FAILED(copyMediaType(this, &other))) {
        // Out of memory: keep the type without its format rather than a half copy.
        pbFormat = nullptr;
        cbFormat = 0;
    }
    return *this;
}

// The cast selects the AM_MEDIA_TYPE overload; without it this operator would call itself without
// end.
CMediaType& CMediaType::operator=(const CMediaType& other) { return *this = static_cast<const AM_MEDIA_TYPE&>(other); }

CMediaType& CMediaType::operator=(CMediaType&& other) noexcept {
    if (&other == this) return *this;
    freeMediaType(*this);
    static_cast<AM_MEDIA_TYPE&>(*this) = other;
    setEmpty(other);
    return *this;
}

// Sample size and the two flags take no part, so types that differ only in those are equal. The
// length test comes before memcmp to keep it within both blocks, and empty blocks skip it.
bool CMediaType::operator==(const CMediaType& other) const {
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
           cbFormat == other.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

void CMediaType::InitMediaType() {
    freeMediaType(*this);
    setEmpty(*this);
}

bool CMediaType::IsValid() const { return !(majortype == GUID_NULL); }

bool CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const AM_MEDIA_TYPE* partial) const {
    // No partial type means no restriction.
    if (!partial) return true;
    if (!(partial->majortype == GUID_NULL) && !(partial->majortype == majortype)) return false;
    if (!(partial->subtype == GUID_NULL) && !(partial->subtype == subtype)) return false;
    if (!(partial->formattype == GUID_NULL)) {
        if (!(partial->formattype == formattype)) return false;
        // A partial type that names a format type but carries no bytes accepts any block of that
        // format type. Format bytes are ignored altogether when its format type is GUID_NULL.
        if (partial->cbFormat != 0) {
            if (partial->cbFormat != cbFormat) return false;
            if (std::memcmp(partial->pbFormat, pbFormat, cbFormat) != 0) return false;
        }
    }
    return true;
}

void CMediaType::SetSampleSize(uint32_t size) {
    if (size == 0) {
        bFixedSizeSamples = 0;
        lSampleSize = 0;
    } else {
        bFixedSizeSamples = 1;
        lSampleSize = size;
    }
}

// On failure the old block and its length are untouched. A length of 0 just drops the block and
// succeeds.
bool CMediaType::SetFormat(const void* format, uint32_t length) {
    // The source may be (part of) our own block, so the old one goes only after the copy.
    BYTE* block = nullptr;
    if (length) {
        block = static_cast<BYTE*>(CoTaskMemAlloc(length));
        if (!block) return false;
        std::memcpy(block, format, length);
    }
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return true;
}

// Unlike SetFormat, this frees the old block before allocating, so a failure leaves the type with
// no format. Length 0 also returns null. The pointer stays owned by this object and dies with the
// next format change.
BYTE* CMediaType::AllocFormatBuffer(uint32_t length) {
    ResetFormatBuffer();
    if (length == 0) return nullptr;
    pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!pbFormat) return nullptr;
    std::memset(pbFormat, 0, length);
    cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

const VIDEOINFOHEADER* CMediaType::videoInfo() const {
    // The size test guarantees that the whole header lies inside the block before the cast. The
    // result points into the block, so it must not outlive it.
    if (!(formattype == FORMAT_VideoInfo) || !pbFormat || cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(pbFormat);
}

// as_const picks the const overload, which holds the checks; a plain call would recurse.
VIDEOINFOHEADER* CMediaType::videoInfo() { return const_cast<VIDEOINFOHEADER*>(std::as_const(*this).videoInfo()); }

const WAVEFORMATEX* CMediaType::waveFormat() const {
    // Accepts 16 bytes, the 18-byte record without its trailing cbSize. Callers must check
    // FormatLength() before reading cbSize.
    if (!(formattype == FORMAT_WaveFormatEx) || !pbFormat || cbFormat < sizeof(WAVEFORMATEX) - 2) return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(pbFormat);
}

CMediaType makeVideoType(const GUID& subtype, const BITMAPINFOHEADER& header, REFERENCE_TIME avgTimePerFrame) {
    CMediaType mt(MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = avgTimePerFrame;
    vih.bmiHeader = header;
    // Only the fixed 40-byte header is stored, so the size is set to match whatever the caller's
    // header said.
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    mt.SetFormat(&vih, sizeof vih);
    // A biSizeImage of 0 makes the samples variable-sized.
    mt.SetSampleSize(header.biSizeImage);
    mt.SetTemporalCompression(false);
    return mt;
}

CMediaType makeRgbVideoType(int32_t width, int32_t height, uint16_t bitCount, REFERENCE_TIME avgTimePerFrame) {
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = bitCount;
    bih.biCompression = BI_RGB;
    // Needs width, height and bit count already set. For 640x480 at 24 bits a row is 1920 bytes
    // and the image 921600.
    bih.biSizeImage = dibImageSize(bih);
    return makeVideoType(rgbSubtypeForBitCount(bitCount), bih, avgTimePerFrame);
}

CMediaType makePcmAudioType(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample) {
    CMediaType mt(MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = samplesPerSec;
    wfx.wBitsPerSample = bitsPerSample;
    // Bytes for one sample across all channels: 2 channels of 16 bits give 4, and at 48000 Hz the
    // next line gives 192000 bytes a second.
    wfx.nBlockAlign = uint16_t(channels * bitsPerSample / 8);
    wfx.nAvgBytesPerSec = samplesPerSec * wfx.nBlockAlign;
    mt.SetFormat(&wfx, sizeof wfx);
    mt.SetSampleSize(wfx.nBlockAlign);
    return mt;
}
