// The stamp of a recording: its header's "Title" and "Description" name the camera and the time the
// file was opened, and "WM/EncodingTime" holds that time (local wall-clock time as a FILETIME).
// Written into a finished file through the metadata editor, in place.
//
// Thread: any; no state.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>

QString recordingTitle(int cameraNo, const QDateTime& start);
QString recordingDescription(int cameraNo, const QDateTime& start);

// Local wall-clock time as a FILETIME (100 ns since 1601-01-01), without any time-zone conversion,
// and back.
int64_t localFileTime(const QDateTime& t);
QDateTime fromLocalFileTime(int64_t fileTime);

// Rewrites Title and Description and adds WM/EncodingTime. Throws EDirectShowException with the
// editor's error when the file cannot be stamped.
void stampRecording(const std::string& fileName, int cameraNo, const QDateTime& start);
