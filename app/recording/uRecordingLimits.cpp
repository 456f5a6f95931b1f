/*
 * Converts the recording limits to seconds and bytes, and keeps the two limit switches in the
 * settings exclusive.
 */
#include "uRecordingLimits.h"

#include "app/settings/uDatabase.h"

int32_t recordingTimeLimitSeconds(bool enabled, int minutes) {
    return enabled && minutes > 0 ? int32_t(minutes) * 60 : 0;
}

int64_t recordingSizeLimitBytes(bool enabled, int mebibytes) {
    // Widened before multiplying: 4096 MiB is 4294967296 bytes, beyond 32 bits.
    return enabled && mebibytes > 0 ? int64_t(mebibytes) * 1048576 : 0;
}

void TimeLimitEnabledChange(TSettingsDatabase& db, bool enabled) {
    db.SetFieldValue(db.AppProps(), QStringLiteral("TimeLimitEnabled"), enabled);
    // Switching a limit off leaves the other unchanged, so both may be off.
    if (enabled) db.SetFieldValue(db.AppProps(), QStringLiteral("SizeLimitEnabled"), false);
}

void SizeLimitEnabledChange(TSettingsDatabase& db, bool enabled) {
    db.SetFieldValue(db.AppProps(), QStringLiteral("SizeLimitEnabled"), enabled);
    if (enabled) db.SetFieldValue(db.AppProps(), QStringLiteral("TimeLimitEnabled"), false);
}
