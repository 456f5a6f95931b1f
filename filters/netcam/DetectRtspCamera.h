// The check of an RTSP camera ("rtsp://host[:port]/path"): one session is opened and one picture
// read, each step bounded by the options' time-outs and ended at once by the options' cancel.
// Failures raise the EIPCam classes by what the camera did, with the session's Polish texts:
// refused login -> EIPCamAuth; no stream at the path or a format we do not decode ->
// EIPCamManualSettings; no connection or no answer -> EIPCamConnection; anything else -> EIPCam.
#pragma once

#include <cstdint>
#include <string>

#include "DetectCamera.h"

// Arguments as DetectCamera's; on success url is the URL without credentials, kind kStreamRtsp.
void DetectRtspCamera(std::string& url, std::string& user, std::string& password, int32_t& width, int32_t& height,
                      uint8_t& kind, const DetectProgress& progress, const DetectOptions& options = {});
