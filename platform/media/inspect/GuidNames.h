// Readable names of the identifiers kavro-inspect prints.
#pragma once

#include <string>

#include "platform/media/MediaTypes.h"

// The short name of a known media type, subtype, format type, pin category or filter category
// ("Video", "RGB24", "VideoInfo", "Capture"); the FOURCC of an unknown FOURCC subtype
// ("FOURCC H264"); otherwise the registry form of the identifier.
std::string guidName(const GUID& id);

// One line describing a media type: major and subtype names and, for the formats it knows,
// the picture size, bit count and frame interval or the channels, rate and bits.
std::string mediaTypeText(const AM_MEDIA_TYPE& type);

// "0x80040216" and the system's text for the code.
std::string resultText(HRESULT code);
