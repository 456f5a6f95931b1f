// CMediaType: a value wrapper of AM_MEDIA_TYPE that owns its format block. It is an
// AM_MEDIA_TYPE, so `&mt` can be passed wherever the interfaces take `const AM_MEDIA_TYPE*`.
#pragma once

#include <cstddef>

#include "MediaTypes.h"

class CMediaType : public AM_MEDIA_TYPE {
public:
    // An empty type: all GUIDs null, fixed-size samples, sample size 1, no format.
    CMediaType();
    explicit CMediaType(const GUID& majorType);
    CMediaType(const AM_MEDIA_TYPE& other);  // deep copy of the format block
    CMediaType(const CMediaType& other);
    CMediaType(CMediaType&& other) noexcept;
    ~CMediaType();
    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other);
    CMediaType& operator=(CMediaType&& other) noexcept;

    // Same major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }

    // Back to the empty type (frees the format block).
    void InitMediaType();
    // False for the empty type (no major type).
    bool IsValid() const;
    // True when the major type, subtype or format type is GUID_NULL (a partial type for Connect).
    bool IsPartiallySpecified() const;
    // True when every field `partial` specifies (not GUID_NULL; format bytes when it has some)
    // matches this type.
    bool MatchesPartial(const AM_MEDIA_TYPE* partial) const;

    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    BYTE* Format() const { return pbFormat; }
    uint32_t FormatLength() const { return cbFormat; }
    uint32_t GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
    bool IsFixedSize() const { return bFixedSizeSamples != 0; }
    bool IsTemporalCompressed() const { return bTemporalCompression != 0; }

    void SetType(const GUID* type) { majortype = *type; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    void SetFormatType(const GUID* type) { formattype = *type; }
    // 0 makes the samples variable-sized.
    void SetSampleSize(uint32_t size);
    void SetVariableSize() { bFixedSizeSamples = 0; }
    void SetTemporalCompression(bool compressed) { bTemporalCompression = compressed ? 1 : 0; }
    // Copies `length` bytes as the format block. False when out of memory.
    bool SetFormat(const void* format, uint32_t length);
    // A zero-filled format block of `length` bytes (replacing any old one); null when out of memory.
    BYTE* AllocFormatBuffer(uint32_t length);
    void ResetFormatBuffer();

    // The VIDEOINFOHEADER when the format type is FORMAT_VideoInfo and the block holds one;
    // null otherwise. Validity of its values is not checked here (validateVideoInfo does that).
    const VIDEOINFOHEADER* videoInfo() const;
    VIDEOINFOHEADER* videoInfo();
    // The WAVEFORMATEX when the format type is FORMAT_WaveFormatEx and the block holds one.
    const WAVEFORMATEX* waveFormat() const;
};

// An uncompressed RGB video type (MEDIATYPE_Video / RGB subtype / FORMAT_VideoInfo) of the given
// size; height > 0 is bottom-up. biSizeImage and lSampleSize are the image size.
CMediaType makeRgbVideoType(int32_t width, int32_t height, uint16_t bitCount, REFERENCE_TIME avgTimePerFrame = 0);
// A video type of any subtype with the header given (biSizeImage as given; sample size from it).
CMediaType makeVideoType(const GUID& subtype, const BITMAPINFOHEADER& header, REFERENCE_TIME avgTimePerFrame = 0);
// A PCM audio type (MEDIATYPE_Audio / MEDIASUBTYPE_PCM / FORMAT_WaveFormatEx).
CMediaType makePcmAudioType(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample);
