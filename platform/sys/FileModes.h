// Modes of the files the station creates. Recordings and snapshots show what the cameras saw:
// the owner writes them, the owner's group (backup, viewers) may read them, nobody else. Each file
// is created with its mode from the start, so it is never readable by others, not even while empty.
#pragma once

#include <sys/types.h>

#include <string>

namespace filemodes {

inline constexpr mode_t kRecording = 0640;  // recordings and snapshots
inline constexpr mode_t kPrivate = 0600;    // per-user settings (the user hive)

// Creates `path` (or empties an existing file) with `mode` (an existing file is given that mode),
// so that a writer that opens it afterwards keeps the mode. False with errno set on failure.
bool createEmpty(const std::string& path, mode_t mode);

}  // namespace filemodes
