// The recording qualities installed in RecProfs: Windows Media profile texts (the content of a
// profile file) for WMV 8 video (stream 2) and WMA 2 sound (stream 1).
#pragma once

#include <QString>
#include <vector>

struct RecordingProfile {
    QString name;         // RecProfs.Name: "Jakość" lists it up to the first "-"
    QString description;  // RecProfs.Description
    QString xml;          // stored as UTF-16LE with a terminating zero
};

// From low to high quality; the installed camera rows refer to kDefaultRecordingQuality.
std::vector<RecordingProfile> installedRecordingProfiles();
inline constexpr int kDefaultRecordingQuality = 2;
