// The stock clip shown where a camera has no recording ("Norecordbg.wmv"): a quiet dark picture
// with the words "Brak nagrania", written with the writer's own encoder and file sink.
#pragma once

#include <string>

#include "WMInterfaces.h"

// Writes the clip (320x240, 5 frames per second, WMV 8, no sound) of `seconds` length to `path`,
// replacing a file of that name. Errors as IWMWriterFileSink::Open, or E_INVALIDARG for seconds < 1.
HRESULT writeNoRecordingClip(const std::string& path, int seconds = 61);
