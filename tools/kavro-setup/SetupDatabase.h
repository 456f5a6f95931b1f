// The installer's data step for the settings database: a new KavroCCTV.db with every table, one
// AppProps row, nine CamProps rows and the recording qualities.
#pragma once

#include <QString>

enum class SetupResult { Created, AlreadyPresent };

// Builds the file beside path under a temporary name and moves it into place, readable and
// writable by its owner only. An existing database is left as it is (the user's settings).
// Throws EDatabaseError with a Polish message.
SetupResult createSettingsDatabase(const QString& path, const QString& recordingFolder);
