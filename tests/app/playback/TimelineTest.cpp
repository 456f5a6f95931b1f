// The timeline player on recordings made in the test: how a range is built from the files (filler,
// cuts, collisions, short files, bad ranges), what a position shows (the frame ffmpeg decodes at
// that instant of that file), the markers and their margin, and running on at a segment's end.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "PlaybackTestSupport.h"
#include "app/playback/uKvAsfPla.h"
#include "platform/wm/NoRecordingClip.h"
#include "tests/app/journal/AppTestSupport.h"
#include "tests/support/TestFolders.h"

using namespace pbtest;

namespace {

constexpr int64_t S = TKvAsfPla::kSecond;

struct LogLine {
    int level;
    std::string text;
};

class TimelineTest : public ::testing::Test {
public:
    void SetUp() override {
        rec_ = folders_.root() + "/rec";
        QDir().mkpath(QString::fromStdString(rec_));
        clip_ = folders_.root() + "/Norecordbg.wmv";
        ASSERT_EQ(writeNoRecordingClip(clip_), S_OK);
    }
    TKvAsfPtr<TKvAsfPla> player(int camera = 1) {
        auto p = makeKvAsf<TKvAsfPla>(camera, false, false);
        p->NoRecordFile = clip_;
        p->SetOnLog([this](TKvAsfBase*, int level, const std::string& msg) {
            std::lock_guard<std::mutex> guard(logLock_);
            log_.push_back({level, msg});
        });
        return p;
    }
    std::string mask(int camera = 1) const { return RecordingFileMask(camera); }
    std::string make(const QDateTime& start, double seconds, bool stamp = true) {
        return makeRecording(rec_, RecordingPlan{1, start, seconds, stamp, -1});
    }
    bool logged(int level, const std::string& part) {
        std::lock_guard<std::mutex> guard(logLock_);
        for (const LogLine& l : log_)
            if (l.level == level && l.text.find(part) != std::string::npos) return true;
        return false;
    }
    // Pauses at pos, waits for the picture and checks it against ffmpeg's frame of `file` at `seconds`.
    void expectShows(TKvAsfPla* p, int64_t pos, const std::string& file, double seconds) {
        p->SetPosition(pos);
        ASSERT_TRUE(apptest::spinUntil([&] { return p->LoadedFileName() == file && !shownPicture(p).isNull(); }, 20000))
            << "loaded " << p->LoadedFileName();
        // The paused graph shows the frame at the position once the seek has delivered it.
        std::string why;
        apptest::spinUntil([&] { return (why = frameMismatch(shownPicture(p), file, seconds)).empty(); }, 10000);
        EXPECT_EQ(why, "") << "position " << double(pos) / S << " s";
    }

    TestFolders folders_;
    std::string rec_, clip_;
    std::mutex logLock_;
    std::vector<LogLine> log_;
};

// One built range: what it must hold.
struct RangeCase {
    const char* name;
    std::function<void(TimelineTest*, std::vector<std::string>&)> files;  // makes the files, in any order
    QDateTime start, end;
    int items;                          // segments, fillers included
    std::vector<int64_t> markers;       // timeline positions, units
    int64_t length;                     // timeline length, units (about: the items add one unit each)
    std::vector<std::string> debug;     // parts of diagnostic lines that must appear
    std::vector<std::string> warnings;  // parts of warnings (3000) that must appear
};

}  // namespace

TEST_F(TimelineTest, RangesBuildAsTheFilesWereRecorded) {
    const QDateTime t10 = local(2026, 3, 10, 10, 0), t11 = local(2026, 3, 10, 11, 0);
    const std::vector<RangeCase> cases = {
        {"one file 10:20-10:40",
         [](TimelineTest* t, auto& f) { f.push_back(t->make(local(2026, 3, 10, 10, 20), 1200)); },
         t10,
         t11,
         20 + 1 + 1 + 20 + 1,
         {1200 * S},
         3600 * S,
         {"Render START", "Plików: 1"},
         {}},
        {"across both ends",
         [](TimelineTest* t, auto& f) {
             f.push_back(t->make(local(2026, 3, 10, 9, 30), 3600));
             f.push_back(t->make(local(2026, 3, 10, 10, 30), 3600));
         },
         t10,
         t11,
         3,
         {0, 1800 * S},
         3600 * S,
         {"Plików: 2"},
         {}},
        {"collision is rejected, the rest builds",
         [](TimelineTest* t, auto& f) {
             f.push_back(t->make(local(2026, 3, 10, 10, 10), 600));
             f.push_back(t->make(local(2026, 3, 10, 10, 19, 30), 60));
             f.push_back(t->make(local(2026, 3, 10, 10, 30), 60));
         },
         t10,
         t11,
         10 + 1 + 1 + 10 + 1 + 1 + 29 + 1,
         {600 * S, 1800 * S},
         3600 * S,
         {},
         {"Kolizja czasów nagrań."}},
        {"a file of 0.8 s is skipped, one ending at the range start is not placed",
         [](TimelineTest* t, auto& f) {
             f.push_back(t->make(local(2026, 3, 10, 10, 5), 0.8));
             f.push_back(t->make(local(2026, 3, 10, 9, 59, 50), 10));
         },
         t10,
         t11,
         61,
         {},
         3600 * S,
         {"Pomijam śmieciowe nagranie: "},
         {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QString::fromStdString(rec_)).removeRecursively();
        QDir().mkpath(QString::fromStdString(rec_));
        {
            std::lock_guard<std::mutex> guard(logLock_);
            log_.clear();
        }
        std::vector<std::string> files;
        c.files(this, files);
        auto p = player();
        p->OpenRange(rec_, mask(), c.start, c.end);
        ASSERT_TRUE(p->Opened());
        EXPECT_EQ(p->PlayList().Count(), c.items);
        std::vector<int64_t> markers;
        for (int i = 0; i < p->SeekList().Count(); ++i) markers.push_back(p->SeekList()[i].Position);
        EXPECT_EQ(markers, c.markers);
        EXPECT_NEAR(double(p->GetTimelineLength()), double(c.length), 100.0);
        const std::string debug = p->GetDebugText(false);
        for (const std::string& d : c.debug) EXPECT_NE(debug.find(d), std::string::npos) << d << "\n" << debug;
        for (const std::string& w : c.warnings) EXPECT_TRUE(logged(3000, w)) << w;
        // Every item is placed one unit after the one before, and none has a negative length.
        for (int i = 0; i < p->PlayList().Count(); ++i) {
            EXPECT_GE(p->PlayList()[i].Length, 0);
            if (i) {
                EXPECT_EQ(p->PlayList()[i].TimelineStart, p->PlayList()[i - 1].TimelineEnd + 1);
            }
        }
        EXPECT_EQ(p->GetPosition(), 0);
        EXPECT_EQ(p->State(), 1);  // paused at the start
    }
}

TEST_F(TimelineTest, PositionsShowTheRecordedFrame) {
    const std::string file = make(local(2026, 3, 10, 10, 20), 1200);
    auto p = player();
    p->OpenRange(rec_, mask(), local(2026, 3, 10, 10, 0), local(2026, 3, 10, 11, 0));
    // Twenty filler minutes, then the file: 1500 s is about 300 s into it.
    const auto& items = p->PlayList().Items();
    ASSERT_EQ(items[20].Length, 0);
    EXPECT_EQ(items[20].FileName, clip_);
    EXPECT_EQ(items[21].FileName, file);
    expectShows(p.get(), 1500 * S + S / 10, file, 300.1);
    EXPECT_NEAR(double(p->GetPosition()), double(1500 * S + S / 10), double(S) / 5);
    EXPECT_EQ(p->GetCurrentTime().toString("HH:mm:ss"), "10:25:00");
    EXPECT_TRUE(logged(1000, "Odtwarzanie nowego pliku [001200+1200] 2026-03-10-[Kamera_1]-10-20-00.wmv"));
    // A position in the filler shows the stock clip.
    p->SetPosition(600 * S);
    EXPECT_EQ(p->LoadedFileName(), clip_);
    // The time of a position and back.
    p->SeekToTime(local(2026, 3, 10, 10, 39, 0).addMSecs(500));
    ASSERT_TRUE(apptest::spinUntil([&] { return p->LoadedFileName() == file; }, 20000));
    std::string why;
    apptest::spinUntil([&] { return (why = frameMismatch(shownPicture(p.get()), file, 1140.5)).empty(); }, 10000);
    EXPECT_EQ(why, "");
    expectShows(p.get(), (39 * 60 + 10) * S + S / 2, file, 1150.5);
}

TEST_F(TimelineTest, AFileRunningPastTheRangeEndStopsThere) {
    const std::string first = make(local(2026, 3, 10, 9, 30), 3600);
    const std::string second = make(local(2026, 3, 10, 10, 30), 3600);
    auto p = player();
    p->OpenRange(rec_, mask(), local(2026, 3, 10, 10, 0), local(2026, 3, 10, 11, 0));
    const auto& items = p->PlayList().Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].InPoint, 1800 * S);
    EXPECT_EQ(items[1].InPoint, 0);
    EXPECT_EQ(items[1].Length, 1800 * S);
    EXPECT_EQ(items[2].Length, 0);
    expectShows(p.get(), 100 * S + S / 10, first, 1900.1);
    expectShows(p.get(), 2700 * S + S / 10, second, 900.1);
    EXPECT_EQ(p->StopPosition(), 1800 * S);  // cut at 11:00
}

TEST_F(TimelineTest, RangeErrorsAndMarkerMargins) {
    auto p = player();
    const QDateTime t = local(2026, 3, 10, 10, 0);
    EXPECT_THROW(p->OpenRange(rec_, mask(), t, t), EKvAsfPla);
    try {
        p->OpenRange(rec_, mask(), t, t.addSecs(-60));
    } catch (const EKvAsfPla& e) {
        EXPECT_STREQ(e.what(), "Nieporawny zakres czasu");
    }
    EXPECT_FALSE(p->Opened());
    EXPECT_EQ(p->GetPosition(), 0);

    make(local(2026, 3, 10, 10, 1), 5);
    make(local(2026, 3, 10, 10, 3), 5);
    p->OpenRange(rec_, mask(), t, t.addSecs(600));
    ASSERT_EQ(p->SeekList().Count(), 2);
    const int64_t a = 60 * S, b = 180 * S;
    EXPECT_EQ(p->SeekList()[0].Position, a);
    EXPECT_EQ(p->SeekList()[1].Position, b);
    const int64_t m = TKvAsfPla::kMarkerMargin;
    struct {
        int64_t from, next, prev;
    } rows[] = {
        {0, a, 0},
        {a - m - 1, a, 0},  // just outside the margin before a
        {a - m, b, 0},      // within it: a is not found
        {a, b, 0},
        {a + m, b, 0},
        {a + m + 1, b, a},  // a is now far enough behind
        {b, TKvAsfPla::kNoMarker, a},
        {b + m + 1, TKvAsfPla::kNoMarker, b},
        {TKvAsfPla::kNoMarker, TKvAsfPla::kNoMarker, b},  // no overflow at the largest position
    };
    for (const auto& r : rows) {
        EXPECT_EQ(p->NextMarker(r.from), r.next) << r.from;
        EXPECT_EQ(p->PrevMarker(r.from), r.prev) << r.from;
    }
}

TEST_F(TimelineTest, RunsOnIntoTheNextSegmentOnlyWhileRunning) {
    const std::string first = make(local(2026, 3, 10, 10, 0, 2), 3);
    const std::string second = make(local(2026, 3, 10, 10, 0, 5), 4);
    auto p = player();
    p->OpenRange(rec_, mask(), local(2026, 3, 10, 10, 0), local(2026, 3, 10, 10, 1));
    // Two seconds of filler, the two files back to back, filler to the end.
    const auto& items = p->PlayList().Items();
    ASSERT_EQ(items.size(), 4u);
    ASSERT_EQ(items[1].FileName, first);
    ASSERT_EQ(items[2].FileName, second);

    // Paused near the end of the first file: nothing moves on.
    p->SetPosition(items[1].TimelineStart + 2 * S);
    apptest::spinUntil([] { return false; }, 1500);
    EXPECT_EQ(p->PlayList().CurrentIndex(), 1);
    EXPECT_EQ(p->LoadedFileName(), first);

    // Running: the first file ends and the second follows without help.
    p->Play();
    ASSERT_TRUE(apptest::spinUntil([&] { return p->PlayList().CurrentIndex() == 2; }, 15000));
    EXPECT_EQ(p->State(), 2);
    EXPECT_EQ(p->LoadedFileName(), second);
    EXPECT_GE(p->GetPosition(), items[2].TimelineStart);
    // And on into the filler after it.
    ASSERT_TRUE(apptest::spinUntil([&] { return p->PlayList().CurrentIndex() == 3; }, 15000));
    EXPECT_EQ(p->LoadedFileName(), clip_);
    p->Pause();
}

TEST_F(TimelineTest, AFileNamedLikeARecordingThatIsNotAsfIsLoggedOnceAndSkipped) {
    make(local(2026, 3, 10, 10, 10), 60);
    const std::string good = make(local(2026, 3, 10, 10, 30), 60);
    QFile whole(QString::fromStdString(good));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray headerStart = whole.read(200);
    const struct {
        const char* name;
        QByteArray content;
    } bad[] = {
        {"2026-03-10-[Kamera_1]-10-05-00.wmv", "To nie jest nagranie.\n"},
        {"2026-03-10-[Kamera_1]-10-20-00.wmv", {}},
        {"2026-03-10-[Kamera_1]-10-40-00.wmv", headerStart},  // cut inside its header
    };
    for (const auto& b : bad) {
        QFile f(QString::fromStdString(rec_ + "/" + b.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.content);
    }
    auto p = player();
    p->OpenRange(rec_, mask(), local(2026, 3, 10, 10, 0), local(2026, 3, 10, 11, 0));
    ASSERT_TRUE(p->Opened());
    ASSERT_EQ(p->SeekList().Count(), 2);
    EXPECT_EQ(p->SeekList()[0].Position, 600 * S);
    EXPECT_EQ(p->SeekList()[1].Position, 1800 * S);
    std::vector<std::string> warnings;
    {
        std::lock_guard<std::mutex> guard(logLock_);
        for (const LogLine& l : log_)
            if (l.level == 3000) warnings.push_back(l.text);
    }
    ASSERT_EQ(warnings.size(), std::size(bad));
    for (const auto& b : bad) {
        const std::string expected =
            "Nie można zrenderować pliku " + rec_ + "/" + b.name + ". Nieprawidłowy nagłówek pliku ASF.";
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), expected), 1) << expected;
    }
}

TEST_F(TimelineTest, BuildingStopsWhenCancelled) {
    for (int minute : {10, 20, 30}) make(local(2026, 3, 10, 10, minute), 20);
    // Asked before each header read (three) and before each placing (three); true at a given question.
    for (int cancelAt : {1, 3, 4, 6, 0}) {
        SCOPED_TRACE(cancelAt);
        auto p = player();
        int asked = 0;
        auto cancelled = [&] { return ++asked == cancelAt; };
        if (cancelAt) {
            EXPECT_THROW(p->BuildRange(rec_, mask(), local(2026, 3, 10, 10, 0), local(2026, 3, 10, 11, 0), cancelled),
                         EKvAsfPlaCancelled);
            EXPECT_EQ(asked, cancelAt);
            p->ShowTimeline();
            EXPECT_FALSE(p->Opened());
            EXPECT_EQ(p->PlayList().Count(), 0);
            EXPECT_EQ(p->SeekList().Count(), 0);
            EXPECT_EQ(p->GetTimelineLength(), 0);
        } else {
            p->BuildRange(rec_, mask(), local(2026, 3, 10, 10, 0), local(2026, 3, 10, 11, 0), cancelled);
            EXPECT_EQ(asked, 6);
            p->ShowTimeline();
            EXPECT_TRUE(p->Opened());
            EXPECT_EQ(p->SeekList().Count(), 3);
        }
    }
}

TEST_F(TimelineTest, ACompletionQueuedBeforeASeekDoesNotCarryThePlayerOn) {
    make(local(2026, 3, 10, 10, 0, 2), 3);
    make(local(2026, 3, 10, 10, 0, 5), 4);
    auto p = player();
    p->OpenRange(rec_, mask(), local(2026, 3, 10, 10, 0), local(2026, 3, 10, 10, 1));
    const auto& items = p->PlayList().Items();
    ASSERT_EQ(items.size(), 4u);
    p->SetPosition(items[2].TimelineStart + S);
    p->Play();
    ASSERT_TRUE(
        apptest::spinUntil([&] { return p->State() == 2 && p->GetPosition() > items[2].TimelineStart + S; }, 10000));
    // The second file's end is reported (as its renderer would) just before the user seeks back
    // into the first file, and reaches the player only after the seek.
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(p->Graph().as(sink), S_OK);
    ASSERT_EQ(sink->Notify(EC_COMPLETE, S_OK, 0), S_OK);
    p->SetPosition(items[1].TimelineStart + S / 2);
    apptest::spinUntil([] { return false; }, 1000);
    EXPECT_EQ(p->PlayList().CurrentIndex(), 1);
    EXPECT_LT(p->GetPosition(), items[1].TimelineEnd);
    // The first file's own end still carries it on.
    EXPECT_TRUE(apptest::spinUntil([&] { return p->PlayList().CurrentIndex() == 2; }, 15000));
    p->Pause();
}
