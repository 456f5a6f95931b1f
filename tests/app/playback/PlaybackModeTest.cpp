// Playback mode in the main window on an installed station: nine cameras prepared on one range
// (one worker and database connection each) play together, a seek moves all nine, "next event"
// jumps to the next recording start on any camera, the players are resynchronised, the events
// list groups 6-second buckets in time order, the rate buttons give the rate they name, and
// snapshots are saved under free names, printed and opened; plus a screenshot of the mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QSlider>
#include <QToolButton>
#include <cstdio>

#include "PlaybackModeFixture.h"
#include "PlaybackTestSupport.h"
#include "app/capture/uKvVideoGeometry.h"
#include "app/journal/uEventLog.h"
#include "app/playback/uKvAsfPla.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "app/shell/uPlaybackMode.h"
#include "common/KavroCCTVConsts.h"
#include "platform/sys/Folders.h"
#include "platform/wm/NoRecordingClip.h"
#include "tests/app/journal/AppTestSupport.h"

using namespace pbtest;
using apptest::RawDb;

using PlaybackModeTest = pbtest::PlaybackModeFixture;

namespace {
constexpr int64_t S = TKvAsfPla::kSecond;
constexpr int64_t kFramePeriod = S / kFps;
}  // namespace

TEST_F(PlaybackModeTest, NineCamerasPlayTogetherSeekAndJump) {
    prepare();
    const QStringList lines = log();
    EXPECT_TRUE(lines.contains(QStringLiteral("Przygotowywanie odtwarzania...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Odtwarzanie przygotowane.")));
    for (int cam = 1; cam <= 9; ++cam) {
        TKvAsfPla* p = mode_->Player(cam);
        ASSERT_EQ(p->SeekList().Count(), 1) << cam;
        EXPECT_EQ(p->SeekList()[0].Position, 2 * cam * S);
        EXPECT_NEAR(double(p->GetTimelineLength()), double(120 * S), 100.0);
    }
    // The seek bar spans the whole timeline in 0.1-s steps.
    EXPECT_EQ(mode_->SeekBar()->minimum(), 0);
    EXPECT_EQ(mode_->SeekBar()->maximum(), 1200);

    // A seek moves all nine.
    mode_->SeekBar()->setValue(251);
    ASSERT_TRUE(apptest::spinUntil([&] { return mode_->Player(9)->GetPosition() >= 250 * S / 10; }, 10000));
    for (int cam = 1; cam <= 9; ++cam) EXPECT_NEAR(double(mode_->Player(cam)->GetPosition()), 25.1 * S, double(S) / 10);
    expectAllShow(251 * S / 10);

    // Ten seconds of play: together within one frame period.
    mode_->StartClick();
    apptest::spinUntil([] { return false; }, 10000);
    std::vector<int64_t> at;
    for (int cam = 1; cam <= 9; ++cam) at.push_back(mode_->Player(cam)->GetPosition());
    mode_->StopClick();
    const auto [lo, hi] = std::minmax_element(at.begin(), at.end());
    EXPECT_GT(*lo, 30 * S);
    EXPECT_LE(*hi - *lo, kFramePeriod);
    std::printf("positions of the nine after 10 s of play differ by %.1f ms at most\n", double(*hi - *lo) / 10000);

    // "Następne zdarzenie" from 3 s: the next recording start on any camera is camera 2's at 4 s.
    mode_->SeekBar()->setValue(30);
    ASSERT_TRUE(
        apptest::spinUntil([&] { return std::llabs(mode_->Player(1)->GetPosition() - 3 * S) < S / 10; }, 10000));
    window_->ribbon()->findChild<QToolButton*>(QStringLiteral("dxBarButton4"))->click();
    for (int cam = 1; cam <= 9; ++cam)
        EXPECT_NEAR(double(mode_->Player(cam)->GetPosition()), double(4 * S + 50001), double(S) / 20) << cam;
    window_->ribbon()->findChild<QToolButton*>(QStringLiteral("dxBarButton5"))->click();
    EXPECT_NEAR(double(mode_->Player(1)->GetPosition()), double(2 * S + 50001), double(S) / 20);
    // Past the last recording start nothing moves (no overflow of the "no marker" value).
    for (int cam = 1; cam <= 9; ++cam) mode_->Player(cam)->SetPosition(100 * S);
    window_->ribbon()->findChild<QToolButton*>(QStringLiteral("dxBarButton4"))->click();
    EXPECT_NEAR(double(mode_->Player(5)->GetPosition()), double(100 * S), double(S) / 20);

    // A player 2 s behind is brought back; 1.5 s is left alone.
    for (int cam = 1; cam <= 9; ++cam) mode_->Player(cam)->SetPosition(60 * S);
    mode_->Player(3)->SetPosition(58 * S);
    mode_->Player(4)->SetPosition(60 * S - 15 * S / 10);
    mode_->SynchronizePlayers(true);
    EXPECT_NEAR(double(mode_->Player(3)->GetPosition()), double(60 * S), double(S) / 20);
    EXPECT_NEAR(double(mode_->Player(4)->GetPosition()), double(585 * S / 10), double(S) / 20);
    const QStringList after = log();
    const QRegularExpression jitter(QStringLiteral("^Synchronizacja odtwarzacza\\. Jitter \\[ms\\]: (\\d+)$"));
    int jitters = 0;
    for (const QString& l : after) {
        const auto m = jitter.match(l);
        if (!m.hasMatch()) continue;
        ++jitters;
        EXPECT_NEAR(m.captured(1).toInt(), 2000, 60);
    }
    EXPECT_EQ(jitters, 1);
}

TEST_F(PlaybackModeTest, EventsListAndRates) {
    prepare();
    auto* menu = window_->findChild<QMenu*>(QStringLiteral("bPlayEventsPopup"));
    ASSERT_NE(menu, nullptr);
    mode_->FillEventsMenu(menu);
    QStringList captions, hints;
    for (QAction* a : menu->actions()) captions << a->text(), hints << a->toolTip();
    // Starts at 2, 4, ... 18 s: buckets 0 (cameras 1, 2), 1 (3, 4, 5), 2 (6, 7, 8), 3 (9).
    ASSERT_EQ(captions.size(), 5);
    EXPECT_EQ(captions[0], QStringLiteral("Lista zarejestrowanych zdarzeń"));
    EXPECT_TRUE(captions[1].startsWith(QStringLiteral("1) "))) << captions[1].toStdString();
    EXPECT_TRUE(captions[1].endsWith(QStringLiteral(" 10:00:02")));
    EXPECT_TRUE(captions[2].endsWith(QStringLiteral(" 10:00:06")));
    EXPECT_TRUE(captions[4].endsWith(QStringLiteral(" 10:00:18")));
    EXPECT_EQ(hints[2], QStringLiteral("Źródło zdarzenia: Kamera nr 3"));
    // Choosing one moves the bar half a second past that start; the next tick seeks everyone.
    menu->actions()[2]->trigger();
    ASSERT_TRUE(
        apptest::spinUntil([&] { return std::llabs(mode_->Player(7)->GetPosition() - 65 * S / 10) < S / 10; }, 10000));

    // Each pulse adds (rate - 1) s to the second of normal play: the caption's rate.
    for (const TPlaybackMode::Rate& r : TPlaybackMode::Rates()) {
        const int named = QString::fromUtf8(r.caption).section('x', 0, 0).toInt();
        EXPECT_EQ(r.jump, r.jump == 0 ? 0 : (named - 1) * 10) << r.caption;
    }
    // With " Stop " down the rate changes nothing; with "  Start " down one pulse jumps 4 s (5x).
    mode_->PlayRateSelect(40);
    EXPECT_TRUE(mode_->TimFastForward.isActive());
    const int before = mode_->SeekBar()->value();
    mode_->TimFastForwardTimer();
    mode_->TimPlaRefreshTimer();
    EXPECT_NEAR(mode_->SeekBar()->value(), before, 2);
    mode_->StartClick();
    const int running = mode_->SeekBar()->value();
    mode_->TimFastForwardTimer();
    mode_->TimPlaRefreshTimer();
    EXPECT_NEAR(mode_->SeekBar()->value(), running + 40, 3);
    EXPECT_NEAR(double(mode_->Player(9)->GetPosition()), double(running + 40) * S / 10, double(S) / 5);
    mode_->StopClick();
    mode_->PlayRateSelect(0);
    EXPECT_FALSE(mode_->TimFastForward.isActive());
}

TEST_F(PlaybackModeTest, RangeChangesRebuildOnceAndAReversedRangeIsCorrected) {
    prepare();
    ASSERT_EQ(mode_->PrepareCount(), 1);
    // A stop before the start becomes start + 1 day, then the players are built once.
    mode_->StopEdit()->setDateTime(day(9, 0));
    ASSERT_TRUE(apptest::spinUntil([&] { return mode_->PrepareCount() == 2; }, 60000));
    EXPECT_EQ(mode_->StopEdit()->dateTime(), day(10, 0).addDays(1));
    apptest::spinUntil([] { return false; }, 1500);
    EXPECT_EQ(mode_->PrepareCount(), 2);
    EXPECT_NEAR(double(mode_->Player(1)->GetTimelineLength()), double(86400 * S), 1e6);
    // "Wczoraj" changes both ends: one rebuild, after the 400-ms quiet.
    mode_->now = [this] { return day(15, 0).addDays(1); };
    mode_->ApplyPreset(QStringLiteral("bbPlayStartStopTimeYesterday"));
    EXPECT_EQ(mode_->StartEdit()->dateTime(), day(0, 0));
    EXPECT_EQ(mode_->StopEdit()->dateTime(), day(0, 0).addDays(1));
    EXPECT_EQ(mode_->PrepareCount(), 2);
    ASSERT_TRUE(apptest::spinUntil([&] { return mode_->PrepareCount() == 3; }, 60000));
    apptest::spinUntil([] { return false; }, 1500);
    EXPECT_EQ(mode_->PrepareCount(), 3);
    EXPECT_EQ(mode_->Player(9)->SeekList()[0].Position, (10 * 3600 + 18) * S);
}

TEST_F(PlaybackModeTest, SnapshotsSavePrintAndOpen) {
    prepare();
    mode_->SeekBar()->setValue(251);
    ASSERT_TRUE(apptest::spinUntil([&] { return mode_->Player(9)->GetPosition() >= 250 * S / 10; }, 10000));
    expectAllShow(251 * S / 10);
    mode_->TakeSnapshots(true);
    EXPECT_EQ(window_->ribbon()->visibleContextTab(), QStringLiteral("rtsShot"));
    QString folder;
    for (int cam = 1; cam <= 9; ++cam) {
        TKvAsfSimplePla* shot = mode_->ShotViewer(cam);
        ASSERT_NE(shot->State(), 0) << cam;
        const QFileInfo file(QString::fromStdString(shot->FileName()));
        EXPECT_TRUE(file.exists());
        folder = file.absolutePath();
        // The picture is the frame the player showed.
        QImage picture(file.absoluteFilePath());
        EXPECT_EQ(frameMismatch(picture, files_[cam], 25.1 - 2.0 * cam), "") << cam;
    }
    struct stat st {};
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());

    // "Zapisz" twice into one folder: the second copies take free names.
    const QString target = QString::fromStdString(station_.root()) + "/zdjecia";
    QDir().mkpath(target);
    mode_->chooseFolder = [&](const QString& title) {
        EXPECT_EQ(title, QStringLiteral("Zapisz zdjęcia..."));
        return target;
    };
    mode_->ShotOperation(0, -1);
    mode_->ShotOperation(0, 3);
    const QStringList saved = QDir(target).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(saved.size(), 10);
    EXPECT_EQ(saved.filter(QRegularExpression(QStringLiteral("-2\\.jpg$"))).size(), 1);
    // Cancelled folder dialog: nothing.
    mode_->chooseFolder = [](const QString&) { return QString(); };
    mode_->ShotOperation(0, -1);
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 10);

    // "Drukuj" through lp, "Edytuj" through xdg-open, one call per picture, no shell.
    std::vector<std::pair<QString, QStringList>> started;
    mode_->startProgram = [&](const QString& program, const QStringList& args) {
        started.push_back({program, args});
        return true;
    };
    mode_->ShotOperation(1, 5);
    mode_->ShotOperation(2, -1);
    ASSERT_EQ(started.size(), 10u);
    EXPECT_EQ(started[0].first, QStringLiteral("lp"));
    EXPECT_EQ(started[0].second, QStringList{QString::fromStdString(mode_->ShotViewer(5)->FileName())});
    EXPECT_EQ(started[1].first, QStringLiteral("xdg-open"));
    // Without such a program: the warning once, and the command stops.
    started.clear();
    mode_->startProgram = [&](const QString& program, const QStringList& args) {
        started.push_back({program, args});
        return false;
    };
    mode_->ShotOperation(1, -1);
    EXPECT_EQ(started.size(), 1u);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text,
              QStringLiteral("W systemie nie ma zdefiniowanego domyślnego programu do wykonania tej operacji."));
}

TEST_F(PlaybackModeTest, ScreenshotOfThePlaybackMode) {
    window_->resize(1280, 900);
    window_->show();
    window_->SelectViewButton(QStringLiteral("bb19"));
    prepare();
    mode_->SeekBar()->setValue(251);
    ASSERT_TRUE(apptest::spinUntil([&] { return mode_->Player(9)->GetPosition() >= 250 * S / 10; }, 10000));
    expectAllShow(251 * S / 10);
    for (int i = 0; i < 5; ++i) apptest::spinUntil([] { return false; }, 100);
    const QImage shot = window_->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/playback-mode.png")));
    EXPECT_TRUE(window_->ribbon()->findChild<QWidget*>(QStringLiteral("bmPlay"))->isVisible());

    // Digital zoom acts on the played pictures: the zoom key narrows every player's source area.
    window_->ZoomKey(VK_ADD);
    for (int cam = 1; cam <= 9; ++cam) {
        ComPtr<IBasicVideo> video;
        ASSERT_EQ(mode_->Player(cam)->Graph().as(video), S_OK);
        long left = 0, top = 0, width = 0, height = 0;
        ASSERT_EQ(video->GetSourcePosition(&left, &top, &width, &height), S_OK);
        EXPECT_LT(width, kW) << cam;
        EXPECT_LT(height, kH) << cam;
    }
}

TEST(PlaybackEvents, BucketsAreSixSecondsInTimeOrder) {
    const QDateTime t(QDate(2026, 3, 10), QTime(10, 0));
    auto at = [&](int cam, double seconds) {
        const int64_t m = int64_t(seconds * S);
        return TPlaybackEvent{cam, int(m / 1000000), t.addMSecs(int64_t(seconds * 1000)), m};
    };
    // Camera order as walked: 2 then 5 (3 s apart: one entry, camera 2's); buckets 9 and 10
    // (54 s and 64 s) stay in time order although "10" sorts before "9" as text.
    const auto events = GroupPlaybackEvents({at(2, 64), at(2, 120.5), at(5, 54), at(5, 123.5)});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Marker, 54 * S);
    EXPECT_EQ(events[1].Marker, 64 * S);
    EXPECT_EQ(events[2].Camera, 2);
    EXPECT_EQ(events[2].Marker, int64_t(120.5 * S));
}

TEST(PlaybackRange, PresetsAndTheSeekWindow) {
    const QDateTime now(QDate(2026, 3, 12), QTime(15, 30));  // a Thursday
    const QDateTime s(QDate(2026, 3, 1), QTime(8, 0)), e(QDate(2026, 3, 2), QTime(9, 0));
    struct {
        const char* button;
        QDateTime start, stop;
    } rows[] = {
        {"bbPlayStartTimeToday", QDateTime(QDate(2026, 3, 12), QTime(0, 0)), e},
        {"bbPlayStartTimeWeekStart", QDateTime(QDate(2026, 3, 9), QTime(0, 0)), e},
        {"bbPlayEndTimeNow", s, now},
        {"bbPlayStartStopTimeYesterday", QDateTime(QDate(2026, 3, 11), QTime(0, 0)),
         QDateTime(QDate(2026, 3, 12), QTime(0, 0))},
        {"bbPlayStartStopTimeLastWeek", QDateTime(QDate(2026, 3, 2), QTime(0, 0)),
         QDateTime(QDate(2026, 3, 8), QTime(23, 59, 59, 999))},
        {"bbPlayStartStopTimeLastMounth", QDateTime(QDate(2026, 2, 1), QTime(0, 0)),
         QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59, 999))},
    };
    for (const auto& r : rows) {
        const auto [a, b] = RangePreset(QString::fromLatin1(r.button), s, e, now);
        EXPECT_EQ(a, r.start) << r.button;
        EXPECT_EQ(b, r.stop) << r.button;
    }
    EXPECT_EQ(SeekWindow(36000, 500, -1), std::make_pair(0, 36000));
    EXPECT_EQ(SeekWindow(36000, 5000, 600), std::make_pair(4700, 5300));
    EXPECT_EQ(SeekWindow(36000, 100, 600), std::make_pair(0, 600));          // pushed in at the start
    EXPECT_EQ(SeekWindow(36000, 35900, 600), std::make_pair(35400, 36000));  // and at the end
    EXPECT_EQ(SeekWindow(300, 100, 600), std::make_pair(0, 300));            // the timeline is shorter
}
