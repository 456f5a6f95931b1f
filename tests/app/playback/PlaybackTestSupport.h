// Recordings for the playback tests, made by the program's own encoder and file sink and stamped
// as the capture object stamps a closed file; ffmpeg as the judge of what a player shows.
#pragma once

#include <QDateTime>
#include <QImage>
#include <cstdint>
#include <string>

class TKvAsfBase;
struct IBaseFilter;

namespace pbtest {

inline constexpr int kW = 160, kH = 120, kFps = 5;

struct RecordingPlan {
    int camera = 1;
    QDateTime start;              // local wall-clock start (the name and the stamp)
    double seconds = 10;          // length
    bool stamp = true;            // write WM/EncodingTime
    int64_t startInstantMs = -1;  // the true start when the local time is ambiguous (sets the file's mtime)
};

// Writes "<folder>/YYYY-MM-DD-[Kamera_N]-HH-NN-SS.wmv" with the moving test pattern at kFps, stamps
// it and sets its modification time to its end. Returns the path (gtest failure when it fails).
std::string makeRecording(const std::string& folder, const RecordingPlan& plan);

// The renderer's current picture of a graph object, or of a renderer filter (null image when it has
// none).
QImage shownPicture(TKvAsfBase* object);
QImage shownPicture(IBaseFilter* renderer);
// The frame ffmpeg decodes at `seconds` of `file` (the frame whose span holds that time).
QImage decodedFrame(const std::string& file, double seconds);
// Mean absolute difference per colour channel of two pictures of the same size (1e9 otherwise).
double pictureDifference(const QImage& a, const QImage& b);

// The frame number the moving test pattern shows in its counter strip; -1 for no picture.
int frameNumber(const QImage& picture);
// Checks that `picture` is the frame of `file` at `seconds` and not its neighbours one frame
// period away; returns an empty string or the reason it is not.
std::string frameMismatch(const QImage& picture, const std::string& file, double seconds);

// Local date-time in the test's zone.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0);

}  // namespace pbtest
