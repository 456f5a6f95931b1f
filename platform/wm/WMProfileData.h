// The content of a Windows Media profile: what the profile XML stores and what the writer needs
// of it. Plain values; the COM objects of WMProfile.h hold them.
#pragma once

#include <string>
#include <vector>

#include "WMInterfaces.h"
#include "platform/media/MediaType.h"

struct WMStreamData {
    GUID majortype = GUID_NULL;  // MEDIATYPE_Audio or MEDIATYPE_Video
    WORD number = 0;             // 1..63
    std::string name;            // "streamname"
    std::string connectionName;  // "inputname": the writer's input it belongs to
    DWORD bitrate = 0;           // bits per second
    DWORD bufferWindowMs = 0;
    bool reliable = false;
    std::string decoderComplexity;
    std::string language;            // RFC 1766 tag
    int64_t maxKeyFrameSpacing = 0;  // video: 100-ns units between key frames, 0 = codec default
    DWORD quality = 0;               // video: 0..100
    // Subtype, sample flags and the format block: VIDEOINFOHEADER for video (biWidth/biHeight 0 =
    // the capture size), WAVEFORMATEX followed by cbSize bytes of codec data for audio.
    CMediaType mediaType;

    bool isVideo() const { return majortype == MEDIATYPE_Video; }
    bool isAudio() const { return majortype == MEDIATYPE_Audio; }
};

struct WMProfileData {
    DWORD version = 0x00090000;
    int storageFormat = 1;
    std::string name;
    std::string description;
    std::vector<WMStreamData> streams;  // in the order of the XML

    WMStreamData* findStream(WORD number);
    const WMStreamData* findStream(WORD number) const;
};

// Parses the profile XML (UTF-8). NS_E_INVALID_PROFILE with a reason in *error for broken XML, a
// root other than <profile>, a stream without a valid number or major type, two streams with one
// number, a video stream without <videoinfoheader>/<bitmapinfoheader> or an audio stream without
// <waveformatex>.
HRESULT parseProfileXml(const std::string& xml, WMProfileData* profile, std::string* error = nullptr);

// The profile as XML in the same shape the parser reads.
std::string profileToXml(const WMProfileData& profile);
