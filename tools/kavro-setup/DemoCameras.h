// The demonstration set-up of a station without capture devices: cameras 1-4 on the synthetic
// devices (listed when the program runs with KAVRO_TEST_DEVICES=4), so that a new user sees
// pictures and "Start" records real files.
#pragma once

#include <QString>

// Configures cameras 1-4 of the database at path when no camera has a device yet; returns how many
// cameras were configured (0 when the station was already set up). Throws EDatabaseError.
int configureDemoCameras(const QString& path);

// The number of synthetic moving patterns the demonstration cameras need.
inline constexpr int kDemoPatternCount = 4;
