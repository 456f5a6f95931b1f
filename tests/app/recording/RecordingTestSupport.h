// The recording-control fixture: an installed station (the installer's database in a temporary
// data folder), the main connection and journal, recording folders, camera channels holding capture
// objects as the camera slots make them, and readers for what was logged.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "app/capture/uKvAsfCap.h"
#include "app/channel/uCameraChannels.h"
#include "app/journal/uEventLog.h"
#include "app/recording/uRecordingControl.h"
#include "app/settings/uDatabase.h"
#include "tests/app/journal/AppTestSupport.h"

struct LoggedEvent {
    int camNo;
    int kind;
    QString text;
    QString filePath;
};

using apptest::spinUntil;

class RecordingControlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets a camera's row: enabled, video on, storing, recording into `folder`.
    void setCamera(int id, bool enabled, const QString& folder, bool storing = true);
    void setAppProp(const QString& field, const QVariant& value);
    // A capture object in camera `id`'s channel on the test pattern, recording continuously into
    // its row's folder.
    TCameraChannel* addCapture(int id, const QString& folder);
    // What camera `id`'s channel publishes.
    TChannelStatus status(int id) const { return channels_.channel(id)->status(); }
    // A recording file "<date>-[Kamera_<cam>]-<time>.wmv" in folder; returns its path.
    QString makeRecording(const QString& folder, int cam, const QString& dateTime);
    QString newFolder(const QString& name);

    std::vector<LoggedEvent> events();
    int countEvents(const QString& text);
    QStringList traces();
    QStringList wmvFiles(const QString& folder) const;

    std::unique_ptr<apptest::InstalledStation> station_;
    TSettingsDatabase db_;
    std::unique_ptr<TEventJournal> journal_;
    QTemporaryDir root_;
    TCameraChannels channels_;
};
