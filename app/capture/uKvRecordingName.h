// Names of recording and snapshot files: "YYYY-MM-DD" + "-[Kamera_N]-" + "HH-NN-SS" + extension,
// the local date and time of opening and the camera number without leading zeros.
#pragma once

#include <QDateTime>
#include <string>

// The stem without extension, e.g. "2024-05-05-[Kamera_3]-14-07-09".
std::string recordingStem(int cameraNo, const QDateTime& time);

// Joins folder and name with exactly one "/" (none added when either side supplies it, one
// dropped when both do).
std::string joinRecordingPath(const std::string& folder, const std::string& name);

// The recording file for a file opened at `time`. A name already taken (the file just closed was
// opened in the same second) is never reused: the next second whose name is free is taken
// instead, so the name still parses as an opening time and no closed file is overwritten.
// `taken` tells whether a path is in use; the default checks the file system.
std::string recordingFileName(const std::string& folder, int cameraNo, const QDateTime& time,
                              bool (*taken)(const std::string& path) = nullptr);

// Reads camera number and opening time back from a recording's path (folder and extension may be
// anything; the stem must be as recordingStem makes it). False when it is not such a name.
bool parseRecordingFileName(const std::string& path, int* cameraNo, QDateTime* time);
