// Helpers of the Windows-Media tests: ffprobe/ffmpeg as the independent judge of recordings,
// and small file utilities.
#pragma once

#include <QJsonObject>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/HResult.h"

// Runs a command line (through /bin/sh) and returns its standard output; *status gets the exit code.
std::string runCommand(const std::string& command, int* status = nullptr);

// `ffprobe -of json -show_format -show_streams` of a file; empty object when ffprobe fails.
QJsonObject probeFile(const std::string& path);
// The first stream of the given codec type ("video"/"audio") in a probe result; empty when none.
QJsonObject probeStream(const QJsonObject& probe, const char* codecType);
// Decoded frames of the first video stream (ffprobe -count_frames); -1 when ffprobe fails.
int countVideoFrames(const std::string& path);
// Key-frame flags of the video packets in file order (ffprobe -show_packets).
std::vector<bool> videoPacketKeyFlags(const std::string& path);

// A short ASF file made by the ffmpeg command line (an independent writer): testsrc at
// 320x240, 15 fps, with a sine tone, `seconds` long, Title and Author set.
bool makeReferenceAsf(const std::string& path, int seconds);

std::vector<uint8_t> readWholeFile(const std::string& path);
// Bytes read by this process so far (/proc/self/io "rchar").
uint64_t processBytesRead();
// Bytes this process handed to write calls so far (/proc/self/io "wchar").
uint64_t processBytesWritten();

std::string shellQuote(const std::string& s);

// What the capture object does when a recording closes, through the metadata editor: walks the
// attributes from the last to the first, rewrites Title and Description, adds WM/EncodingTime,
// flushes. `modified` receives how many of the two were found. The first failing call's code.
HRESULT stampRecording(const std::string& file, const std::string& title, const std::string& description,
                       uint64_t encodingTime, int* modified = nullptr);
