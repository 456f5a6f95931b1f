// The recording limits of AppProps as the capture objects take them: TimeLimit in minutes becomes
// seconds, SizeLimit in MiB becomes bytes (64-bit: 9999 MiB = 10484711424 bytes). A limit switched
// off is 0 (none). The two limits are exclusive: switching one on switches the other off.
#pragma once

#include <cstdint>

class TSettingsDatabase;

int32_t recordingTimeLimitSeconds(bool enabled, int minutes);
int64_t recordingSizeLimitBytes(bool enabled, int mebibytes);

// Field change handlers of AppProps.TimeLimitEnabled / SizeLimitEnabled (main thread, main
// connection): store the new value and, when it is on, switch the other limit off.
void TimeLimitEnabledChange(TSettingsDatabase& db, bool enabled);
void SizeLimitEnabledChange(TSettingsDatabase& db, bool enabled);
