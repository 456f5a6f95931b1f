// When a recording file begins and how long it lasts, read from its ASF header alone.
//
// The start stamp "WM/EncodingTime" holds the local wall-clock time of the start (a FILETIME of
// the local date and time, no zone). The timeline works on true instants, so that a change of
// summer time neither overlaps the files of a repeated hour nor opens a false gap: the local time
// becomes an instant by the zone rules; a time that occurs twice is told apart by the file's
// modification time (written when the recording closed: start + duration), a time that does not
// exist (in the spring gap) is moved forward by the gap.
//
// A file without the stamp (its recording was killed, or is still being written) takes its start
// from its name ("YYYY-MM-DD-[Kamera_N]-HH-NN-SS.wmv") and, when its header holds no duration,
// its length from the send time of its last complete data packet.
//
// Thread: any; no state.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <stdexcept>
#include <string>

// The file could not be opened (missing, no access); callers skip such files quietly.
class EKvFileOpen : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TRecordingTimes {
    int64_t StartMs = 0;   // the start as an instant, milliseconds since 1970-01-01 UTC
    int64_t Duration = 0;  // 100-ns units
    bool Stamped = true;   // false: start from the name, length possibly from the packets
};

// Reads the header of `path`. EKvFileOpen when it cannot be opened; std::runtime_error naming the
// cause for anything else (not an ASF file, no start time).
TRecordingTimes ReadFileTimes(const std::string& path);

// A local wall-clock time (msecs since 1970 of the local fields read as if UTC) as an instant.
// hintMs, when given (>= 0), picks the nearer of the two instants of a repeated local time; without
// it the earlier one is taken.
int64_t LocalWallToInstantMs(int64_t wallMs, int64_t hintMs = -1);
// The local wall-clock fields of an instant, as msecs since 1970 read as if UTC.
int64_t InstantToLocalWallMs(int64_t instantMs);

// The local start time written in a recording's name; invalid when the name is not one.
QDateTime StartFromRecordingName(const std::string& path);

// Length of the data in an ASF file from its data packets (send time of the last complete packet
// after that of the first), 100-ns units; reads the header and at most a few packets. -1 when it cannot
// be told.
int64_t DurationFromPackets(const std::string& path);
