// Files placed by their true instants: across both changes of summer time in Europe/Warsaw every
// file keeps its place, in order, with no false gap; an unfinished recording (killed writer: no
// index, no duration, no start stamp) is placed from its name and packets, and plays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTimeZone>
#include <mutex>

#include "PlaybackTestSupport.h"
#include "app/capture/uKvRecordingName.h"
#include "app/playback/uKvAsfPla.h"
#include "platform/wm/AsfHeader.h"
#include "platform/wm/NoRecordingClip.h"
#include "tests/app/journal/AppTestSupport.h"
#include "tests/platform/wm/WmTestSupport.h"
#include "tests/support/TestFolders.h"

using namespace pbtest;

namespace {

constexpr int64_t S = TKvAsfPla::kSecond;

int64_t utcMs(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toMSecsSinceEpoch();
}

class TimeChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        oldTz_ = qgetenv("TZ");
        qputenv("TZ", "Europe/Warsaw");
        tzset();
        ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Warsaw"));
        rec_ = folders_.root() + "/rec";
        QDir().mkpath(QString::fromStdString(rec_));
        clip_ = folders_.root() + "/Norecordbg.wmv";
        ASSERT_EQ(writeNoRecordingClip(clip_), S_OK);
    }
    void TearDown() override {
        if (hadTz_)
            qputenv("TZ", oldTz_);
        else
            qunsetenv("TZ");
        tzset();
    }
    TKvAsfPtr<TKvAsfPla> player() {
        auto p = makeKvAsf<TKvAsfPla>(1, false, false);
        p->NoRecordFile = clip_;
        p->SetOnLog([this](TKvAsfBase*, int level, const std::string& msg) {
            std::lock_guard<std::mutex> guard(lock_);
            if (level >= 3000) warnings_.push_back(msg);
        });
        return p;
    }
    // A recording whose local start is `wall` and whose true start is `instantMs`.
    std::string make(const QDateTime& wall, int64_t instantMs, double seconds) {
        return makeRecording(rec_, RecordingPlan{1, wall, seconds, true, instantMs});
    }
    std::vector<int64_t> markers(TKvAsfPla* p) {
        std::vector<int64_t> m;
        for (int i = 0; i < p->SeekList().Count(); ++i) m.push_back(p->SeekList()[i].Position);
        return m;
    }

    TestFolders folders_;
    std::string rec_, clip_;
    bool hadTz_ = false;
    QByteArray oldTz_;
    std::mutex lock_;
    std::vector<std::string> warnings_;
};

}  // namespace

TEST_F(TimeChangeTest, TheRepeatedHourKeepsEveryFileInOrder) {
    // 2026-10-25: at 03:00 CEST the clocks go back to 02:00 CET; 02:00-03:00 happens twice.
    const QDate day(2026, 10, 25);
    auto wall = [&](int h, int mi) { return QDateTime(day, QTime(h, mi)); };
    make(wall(1, 50), utcMs(2026, 10, 24, 23, 50), 600);                           // CEST
    make(wall(2, 0), utcMs(2026, 10, 25, 0, 0), 600);                              // CEST
    make(wall(2, 50), utcMs(2026, 10, 25, 0, 50), 600);                            // CEST, ends as the clocks go back
    const std::string cet = make(wall(2, 5), utcMs(2026, 10, 25, 1, 5), 600);      // CET: the second 02:05
    auto p = player();
    // 01:40 CEST to 03:30 CET: 2 h 50 min of real time.
    p->OpenRange(rec_, RecordingFileMask(1), QDateTime::fromMSecsSinceEpoch(utcMs(2026, 10, 24, 23, 40)),
                 QDateTime::fromMSecsSinceEpoch(utcMs(2026, 10, 25, 2, 30)));
    EXPECT_TRUE(warnings_.empty()) << warnings_.front();
    EXPECT_EQ(markers(p.get()), (std::vector<int64_t>{600 * S, 1200 * S, 4200 * S, 5100 * S}));
    EXPECT_NEAR(double(p->GetTimelineLength()), double(10200 * S), 1000.0);
    EXPECT_EQ(p->SeekList()[3].FileName, "2026-10-25-[Kamera_1]-02-05-00.wmv");
    // The clock of a position is the local time of that instant.
    EXPECT_EQ(p->PositionToTime(5100 * S).toString("HH:mm"), "02:05");
    EXPECT_EQ(p->PositionToTime(5100 * S).offsetFromUtc(), 3600);
    // And the second 02:05 plays where it belongs.
    p->SetPosition(5160 * S + S / 10);
    ASSERT_TRUE(apptest::spinUntil([&] { return p->LoadedFileName() == cet; }, 20000));
    std::string why;
    apptest::spinUntil([&] { return (why = frameMismatch(shownPicture(p.get()), cet, 60.1)).empty(); }, 10000);
    EXPECT_EQ(why, "");
}

TEST_F(TimeChangeTest, TheSpringGapIsNoFalseGap) {
    // 2026-03-29: at 02:00 CET the clocks go forward to 03:00 CEST.
    const QDate day(2026, 3, 29);
    make(QDateTime(day, QTime(1, 50)), utcMs(2026, 3, 29, 0, 50), 600);  // ends at 03:00 CEST
    make(QDateTime(day, QTime(3, 0)), utcMs(2026, 3, 29, 1, 0), 600);
    auto p = player();
    p->OpenRange(rec_, RecordingFileMask(1), QDateTime(day, QTime(1, 30)), QDateTime(day, QTime(3, 30)));
    EXPECT_TRUE(warnings_.empty());
    // 01:30 CET to 03:30 CEST is one hour; the two files follow each other.
    EXPECT_NEAR(double(p->GetTimelineLength()), double(3600 * S), 1000.0);
    EXPECT_EQ(markers(p.get()), (std::vector<int64_t>{1200 * S, 1800 * S}));
    const auto& items = p->PlayList().Items();
    for (size_t i = 1; i < items.size(); ++i)
        if (items[i - 1].FileName != clip_ && items[i].FileName != clip_) {
            EXPECT_EQ(items[i].TimelineStart, items[i - 1].TimelineEnd + 1);
        }
}

TEST_F(TimeChangeTest, LocalTimesBecomeInstants) {
    struct {
        const char* wall;
        int64_t hint;
        const char* utc;
    } rows[] = {
        {"2026-07-01T12:00:00", -1, "2026-07-01T10:00:00"},
        {"2026-01-01T12:00:00", -1, "2026-01-01T11:00:00"},
        {"2026-10-25T02:30:00", -1, "2026-10-25T00:30:00"},  // repeated: the earlier without a hint
        {"2026-10-25T02:30:00", utcMs(2026, 10, 25, 1, 29), "2026-10-25T01:30:00"},
        {"2026-10-25T02:30:00", utcMs(2026, 10, 25, 0, 40), "2026-10-25T00:30:00"},
        {"2026-03-29T02:30:00", -1, "2026-03-29T01:30:00"},  // in the gap: 03:30 CEST
    };
    for (const auto& r : rows) {
        const QDateTime naive = QDateTime::fromString(QString(r.wall) + "Z", Qt::ISODate);
        ASSERT_TRUE(naive.isValid());
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(LocalWallToInstantMs(naive.toMSecsSinceEpoch(), r.hint), Qt::UTC)
                      .toString(Qt::ISODate),
                  QString(r.utc) + "Z")
            << r.wall;
    }
}

TEST_F(TimeChangeTest, AKilledRecordingIsPlacedAndPlays) {
    const QDateTime start(QDate(2026, 3, 10), QTime(10, 2, 0));
    const std::string file = joinRecordingPath(rec_, recordingStem(1, start) + ".wmv");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(KAVRO_KILLED_RECORDER, KAVRO_KILLED_RECORDER, file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Killed once it has written some 30 s of video.
    const bool grown = apptest::spinUntil(
        [&] {
            struct stat st{};
            return ::stat(file.c_str(), &st) == 0 && st.st_size > 150 * 1024;
        },
        60000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(grown);
    ASSERT_TRUE(WIFSIGNALED(status));

    AsfHeader header;
    ASSERT_EQ(readAsfHeaderFile(file, &header), S_OK);
    EXPECT_EQ(header.duration(), 0u);  // never finished
    const TRecordingTimes times = ReadFileTimes(file);
    EXPECT_FALSE(times.Stamped);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(times.StartMs), start);
    const std::string probed = runCommand("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 " +
                                          shellQuote(file) + " 2>/dev/null | sort -g | tail -1");
    const double lastFrame = std::atof(probed.c_str());
    ASSERT_GT(lastFrame, 5.0);
    EXPECT_NEAR(double(times.Duration) / S, lastFrame, 1.0);

    auto p = player();
    p->OpenRange(rec_, RecordingFileMask(1), QDateTime(QDate(2026, 3, 10), QTime(10, 0)),
                 QDateTime(QDate(2026, 3, 10), QTime(10, 10)));
    ASSERT_EQ(p->SeekList().Count(), 1);
    EXPECT_EQ(p->SeekList()[0].Position, 120 * S);
    p->SetPosition(120 * S + 4 * S + S / 10);
    ASSERT_TRUE(apptest::spinUntil([&] { return p->LoadedFileName() == file; }, 20000));
    std::string why;
    apptest::spinUntil([&] { return (why = frameMismatch(shownPicture(p.get()), file, 4.1)).empty(); }, 10000);
    EXPECT_EQ(why, "");
    // It plays on from there.
    p->Play();
    EXPECT_TRUE(apptest::spinUntil([&] { return p->GetPosition() > 120 * S + 6 * S; }, 15000));
    p->Pause();
}
