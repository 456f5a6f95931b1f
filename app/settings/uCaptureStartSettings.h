// How capture starts by itself: AppProps.Autocap (switch capture on when the cameras have loaded)
// and AppProps.SchedCap (capture follows the schedule). The two exclude each other.
//
// Writing one of them true writes the other false in the same step (the application editor calls
// setCaptureStartSetting for its two rows). A file that holds both true (an older file that got
// SchedCap's default True from the upgrade while Autocap was set) reads as Autocap alone: that
// was the user's choice; the file is left as it is until one of them is written.
//
// Thread: main thread (the main connection's AppProps cursor).
#pragma once

#include <QString>

class TSettingsDatabase;

struct TCaptureStartSettings {
    bool Autocap = false;
    bool SchedCap = true;
};

TCaptureStartSettings readCaptureStartSettings(TSettingsDatabase& db);
// column: appcol::Autocap or appcol::SchedCap (any spelling case); another column throws
// EDatabaseError. Both are posted at once, the other one first when value is true.
void setCaptureStartSetting(TSettingsDatabase& db, const QString& column, bool value);
