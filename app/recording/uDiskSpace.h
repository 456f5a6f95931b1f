// Drives and free space of the recording folders. On this platform a recording "drive" is the
// file system that holds the folder, named by its mount point ("/", "/srv/nagrania"); paths keep
// their case.
//
// Thread: any; the functions keep no state.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// The mount point of the file system that holds `folder`. A folder that does not exist yet is
// placed by its nearest existing ancestor (the writer creates it there). Empty for an empty or
// relative folder text, or when no ancestor can be examined.
QString driveOfFolder(const QString& folder);

// One measure of a drive. `ok` false means the measure failed: its byte counts mean nothing and
// must neither count as a full drive nor lead to any deletion.
struct TDiskSpace {
    bool ok = false;
    uint64_t freeBytes = 0;   // available to this (unprivileged) process
    uint64_t totalBytes = 0;  // size of the file system
};

// Measures a drive (a mount point). Tests replace it to play falling free space.
using TDiskSpaceMeasure = std::function<TDiskSpace(const QString& drive)>;

// statvfs of the drive; a zero-sized file system (pseudo file systems) counts as a failed measure.
TDiskSpace measureDiskSpace(const QString& drive);
