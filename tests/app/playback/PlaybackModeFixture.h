// The main window on an installed station with nine cameras' recordings for the playback-mode
// tests: camera N recorded 30 s from 10:00:(2N) on 2026-03-10 into one folder.
#pragma once

#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QDir>
#include <QStringList>
#include <string>

#include "PlaybackTestSupport.h"
#include "app/journal/uEventLog.h"
#include "app/playback/uKvAsfPla.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uPlaybackMode.h"
#include "common/KavroCCTVConsts.h"
#include "platform/sys/Folders.h"
#include "platform/wm/NoRecordingClip.h"
#include "tests/app/journal/AppTestSupport.h"

namespace pbtest {

class PlaybackModeFixture : public ::testing::Test {
protected:
    static constexpr int64_t kSec = TKvAsfPla::kSecond;

    void SetUp() override {
        rec_ = station_.root() + "/nagrania";
        QDir().mkpath(QString::fromStdString(rec_));
        ASSERT_EQ(writeNoRecordingClip(folders::joinPath(folders::commonDataFolder(), kNoRecordClipName)), S_OK);
        {
            apptest::RawDb db(station_.databasePath());
            db.exec(QStringLiteral("UPDATE CamProps SET RecordingOutput = ?"), {QString::fromStdString(rec_)});
            configureStation(db);
        }
        for (int cam = 1; cam <= 9; ++cam) files_[cam] = makeRecording(rec_, {cam, day(10, 0, 2 * cam), 30, true, -1});
        window_.start(station_.databasePath());
        mode_ = window_->playbackMode();
        ASSERT_NE(mode_, nullptr);
    }
    // Settings of the station before the window starts.
    virtual void configureStation(apptest::RawDb&) {}

    static QDateTime day(int h, int m, int s = 0) { return QDateTime(QDate(2026, 3, 10), QTime(h, m, s)); }
    // Sets the range (10:00-10:02 unless given) and enters playback mode; waits for the preparation.
    void prepare(const QDateTime& from = day(10, 0), const QDateTime& to = day(10, 2)) {
        const int before = mode_->PrepareCount();
        mode_->StartEdit()->setDateTime(from);
        mode_->StopEdit()->setDateTime(to);
        window_->SetMode(1);
        ASSERT_TRUE(apptest::spinUntil(
            [&] { return mode_->PrepareCount() > before && mode_->TimPlaRefresh.isActive(); }, 120000));
        for (int cam = 1; cam <= 9; ++cam) ASSERT_TRUE(mode_->Player(cam)->Opened()) << cam;
    }
    // Texts of the event log, oldest first (optionally with the camera and kind: "N|kind|text").
    QStringList log(bool withSource = false) {
        FlushLog();
        return apptest::RawDb(station_.databasePath())
            .column(withSource
                        ? QStringLiteral("SELECT CamID || '|' || TypeE || '|' || Text FROM EvtLog ORDER BY rowid")
                        : QStringLiteral("SELECT Text FROM EvtLog ORDER BY rowid"));
    }
    // Waits until every player shows the frame of its own file at the timeline position `pos`.
    void expectAllShow(int64_t pos) {
        for (int cam = 1; cam <= 9; ++cam) {
            const double inFile = double(pos) / kSec - 2.0 * cam;
            if (inFile < 0) continue;  // filler before the recording
            TKvAsfPla* p = mode_->Player(cam);
            std::string why;
            apptest::spinUntil([&] { return (why = frameMismatch(shownPicture(p), files_[cam], inFile)).empty(); },
                               15000);
            EXPECT_EQ(why, "") << "camera " << cam;
        }
    }
    // Waits until every player is within `tolerance` of `pos`.
    bool allAt(int64_t pos, int64_t tolerance = kSec / 10, int timeoutMs = 10000) {
        return apptest::spinUntil(
            [&] {
                for (int cam = 1; cam <= 9; ++cam)
                    if (std::llabs(mode_->Player(cam)->GetPosition() - pos) > tolerance) return false;
                return true;
            },
            timeoutMs);
    }

    apptest::InstalledStation station_;
    apptest::MessageBoxRecorder boxes_;
    apptest::MainWindowOnStation window_;
    TPlaybackMode* mode_ = nullptr;
    std::string rec_;
    std::string files_[10];
};

}  // namespace pbtest
