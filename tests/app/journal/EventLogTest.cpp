// LogEvent / LogTrace / TrimLogs against an installed database.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <thread>

#include "AppTestSupport.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uDatabase.h"

namespace {

using apptest::RawDb;

// Runs the journal against a freshly installed station database and checks its two outputs
// separately. Rows that reached the file are read through a raw connection of the test's own,
// while lines meant for the user arrive at the status sink and are kept as text and kind. The same
// raw connection can hold the database locked, which makes the journal keep its lines for later.
// Lines from a worker thread and the timed retry both need the main thread's event loop, so the
// tests decide when it runs.
struct Shown {
    QString text;
    int kind;
};

// Members are destroyed in reverse order, so the raw connection, journal and settings database are
// gone before station_ takes its temporary folder away. Keep station_ first.
class EventLogTest : public ::testing::Test {
protected:
    // Called by each test rather than from SetUp, because the trim tests must fill the tables
    // first and one test needs a journal with no database. The last step makes journal_ the target
    // of the free functions LogEvent and LogTrace.
    void openJournal() {
        db_.OpenSettingsDatabase(station_.databasePath());
        journal_.setDatabase(&db_);
        journal_.setStatusSink([this](const QString& t, int k) { shown_.push_back({t, k}); });
        setMainJournal(&journal_);
    }
    // Runs while the fixture's members still exist, so the global pointer is cleared before
    // journal_ is destroyed.
    void TearDown() override { setMainJournal(nullptr); }

    // Lines logged within the same millisecond have equal TimeN, so rowid settles their order by
    // insertion.
    QStringList texts() { return raw().column(QStringLiteral("SELECT Text FROM EvtLog ORDER BY TimeN, rowid")); }
    // Connects on first use, so a test that never opens the journal can still look into the
    // installed file.
    RawDb& raw() {
        if (!raw_) raw_ = std::make_unique<RawDb>(station_.databasePath());
        return *raw_;
    }

    apptest::InstalledStation station_;
    TSettingsDatabase db_;
    TEventJournal journal_;
    std::vector<Shown> shown_;
    std::unique_ptr<RawDb> raw_;
};

// Cameras 0 and -1 both count as the station and get no "Kamera" prefix, while 7 does. The prefix
// exists in the shown line alone: the stored Text stays bare and the number goes to CamID.
TEST_F(EventLogTest, StationLineIsBareCameraLineHasPrefixStoredTextNever) {
    openJournal();
    const struct {
        int cam, kind;
        const char* msg;
        const char* display;
    } cases[] = {
        {0, kEvtInformation, "Uruchamianie programu...", "Uruchamianie programu..."},
        {7, kEvtWarning, "Brak ruchu od 5 sek.", "Kamera 7 - Brak ruchu od 5 sek."},
        {-1, kEvtError, "Błąd zapisu", "Błąd zapisu"},
    };
    for (const auto& c : cases) LogEvent(c.cam, c.kind, QString::fromUtf8(c.msg), QStringLiteral("/x/y.wmv"));
    ASSERT_EQ(shown_.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(shown_[i].text, QString::fromUtf8(cases[i].display));
        EXPECT_EQ(shown_[i].kind, cases[i].kind);
    }
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Uruchamianie programu..."), QStringLiteral("Brak ruchu od 5 sek."),
                                    QStringLiteral("Błąd zapisu")}));
    // Each case has its own kind, so TypeE is enough to pick out one row.
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT CamID FROM EvtLog WHERE TypeE = 3000")).toInt(), 7);
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT FilePath FROM EvtLog WHERE TypeE = 3000")).toString(),
              QStringLiteral("/x/y.wmv"));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT EvtNumber FROM EvtLog WHERE TypeE = 5000")).toInt(), 0);
}

TEST_F(EventLogTest, WorkerLinesLandAfterTheWorkerReturnsInOrderWithTheMainThreadsTime) {
    // The journal is opened on the main thread, and the worker's calls are handled there later,
    // from the event loop.
    openJournal();
    QDateTime sentLast;
    std::thread worker([&] {
        for (int i = 1; i <= 20; ++i) LogEvent(i % 10, kEvtInformation, QStringLiteral("Linia %1").arg(i));
        LogTrace(3, QStringLiteral("Raport wątku"));
        sentLast = QDateTime::currentDateTime();
    });
    // No events are processed during join, so a LogEvent that waited for the main thread would
    // hang here. Join also makes the worker's write to sentLast visible before it is read below.
    worker.join();
    // The worker has returned from every call, and nothing is stored yet.
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT COUNT(*) FROM EvtLog")).toInt(), 0);
    EXPECT_TRUE(shown_.empty());
    QThread::msleep(20);  // so that the handling time is measurably after the sending time
    // Taken before events are processed, so it is a lower bound for a stamp made at handling time.
    // The checks below compare text, which relies on the time format sorting in time order.
    const QString handledAfter = journalTimeText(QDateTime::currentDateTime());
    QCoreApplication::processEvents();

    QStringList expected;
    for (int i = 1; i <= 20; ++i) expected << QStringLiteral("Linia %1").arg(i);
    EXPECT_EQ(texts(), expected);
    EXPECT_GT(handledAfter, journalTimeText(sentLast));
    const QStringList times = raw().column(QStringLiteral("SELECT TimeN FROM EvtLog"));
    for (const QString& t : times) EXPECT_GE(t, handledAfter);
    // Twenty events and no more: the trace line went to DbgLog without reaching the sink.
    ASSERT_EQ(shown_.size(), 20u);
    EXPECT_EQ(shown_.back().text, QStringLiteral("Linia 20"));  // camera 0: bare
    EXPECT_EQ(shown_[0].text, QStringLiteral("Kamera 1 - Linia 1"));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT Caption FROM DbgLog")).toString(), QStringLiteral("Raport wątku"));
}

TEST_F(EventLogTest, TraceKeepsWholeTextAndTheFirst200CharactersAsCaption) {
    openJournal();
    // 450 characters, so the caption must be 150 "Ż" and 50 "x". "Ż" takes two bytes in UTF-8, so
    // a cut at 200 bytes would leave just 100 letters and fail.
    const QString text = QStringLiteral("Ż").repeated(150) + QStringLiteral("x").repeated(300);
    LogTrace(2, text);
    TSettingsTable& dbg = db_.DbgLog();
    // Rereads the table before moving to the last row, so the check does not depend on what the
    // cursor held before the trace was written.
    dbg.refresh();
    ASSERT_TRUE(dbg.last());
    EXPECT_EQ(dbg.fieldValue(QStringLiteral("Events")).toString(), text);
    EXPECT_EQ(dbg.fieldValue(QStringLiteral("Caption")).toString(), text.left(200));
    EXPECT_EQ(dbg.fieldValue(QStringLiteral("CamID")).toInt(), 2);
    EXPECT_TRUE(shown_.empty());  // never shown to the user
}

TEST_F(EventLogTest, ClosedTableStoresNothingButTheLineIsShown) {
    // Only the sink is connected here, with no database and no main journal, so the journal's
    // methods are called directly.
    journal_.setStatusSink([this](const QString& t, int k) { shown_.push_back({t, k}); });
    journal_.logEvent(4, kEvtError, QStringLiteral("Bez bazy"));
    journal_.logTrace(4, QStringLiteral("Bez bazy"));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, QStringLiteral("Kamera 4 - Bez bazy"));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT COUNT(*) FROM EvtLog")).toInt(), 0);
}

// Another process holds the database locked: every line is still shown at once, kept with its
// own time, and written in order when the lock goes; the main thread waits for the lock once, not
// once per line. Beyond the limit lines are counted and the count is logged.
TEST_F(EventLogTest, LinesRefusedByALockedDatabaseAreKeptAndWrittenWhenItAnswers) {
    openJournal();
    LogEvent(0, kEvtInformation, QStringLiteral("przed blokadą"));
    // SQLite locks are held per connection, so this second connection in the same process blocks
    // the journal as another process would.
    raw().exec(QStringLiteral("BEGIN EXCLUSIVE"));
    const QDateTime lockedAt = QDateTime::currentDateTime();
    QElapsedTimer waited;
    waited.start();
    // i % 9 + 1 stays within 1 to 9 (i = 8 gives 9, i = 9 gives 1), so no line carries the
    // station's number 0.
    for (int i = 1; i <= 20; ++i) LogEvent(i % 9 + 1, kEvtWarning, QStringLiteral("w czasie blokady %1").arg(i));
    std::thread worker([] { LogTrace(3, QStringLiteral("ślad z wątku")); });
    worker.join();
    // The worker's trace has to be among the kept lines before the counts below are read.
    FlushLog();
    const qint64 mainThreadWaitMs = waited.elapsed();
    // Two different sums give 21: shown are the line before the lock and the 20 warnings, while
    // unstored are the 20 warnings and the worker's trace.
    EXPECT_EQ(shown_.size(), 21u);
    EXPECT_EQ(journal_.unstoredCount(), 21u);
    // One busy wait of the main connection (half a second), not twenty.
    EXPECT_LT(mainThreadWaitMs, 5000);

    raw().exec(QStringLiteral("COMMIT"));
    // Sleeping without processing events keeps the retry timer from firing before unlockedAt is
    // taken. A line stamped at writing time would then be no earlier than unlockedAt and fail the
    // last check.
    QThread::msleep(50);
    const QDateTime unlockedAt = QDateTime::currentDateTime();
    QElapsedTimer deadline;
    deadline.start();
    // Events must be processed for the retry timer to fire; the ten-second limit turns a retry
    // that never succeeds into a failure instead of a hang.
    while (journal_.unstoredCount() > 0 && deadline.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    ASSERT_EQ(journal_.unstoredCount(), 0u);  // the retry timer wrote them
    const QStringList all = texts();
    // One line from before the lock and 20 from during it. The earlier one takes index 0, so
    // all[i] is line i with no offset. The trace is in DbgLog.
    ASSERT_EQ(all.size(), 21);
    EXPECT_EQ(all.front(), QStringLiteral("przed blokadą"));
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(all[i], QStringLiteral("w czasie blokady %1").arg(i));
    // Stamped when they happened, not when they were written.
    const QDateTime last = QDateTime::fromString(
        raw().scalar(QStringLiteral("SELECT MAX(TimeN) FROM EvtLog")).toString(), Qt::ISODateWithMs);
    EXPECT_GE(last, lockedAt.addMSecs(-1));
    EXPECT_LT(last, unlockedAt);
    EXPECT_EQ(
        raw()
            .scalar(QStringLiteral("SELECT COUNT(*) FROM DbgLog WHERE Caption = ?"), {QStringLiteral("ślad z wątku")})
            .toInt(),
        1);
}

TEST_F(EventLogTest, BeyondTheLimitLinesAreCountedAndTheCountIsLogged) {
    openJournal();
    raw().exec(QStringLiteral("BEGIN EXCLUSIVE"));
    const int extra = 7;
    for (size_t i = 0; i < TEventJournal::kMaxUnstored + extra; ++i)
        LogEvent(1, kEvtInformation, QStringLiteral("wpis %1").arg(i));
    EXPECT_EQ(journal_.unstoredCount(), TEventJournal::kMaxUnstored);
    EXPECT_EQ(journal_.droppedCount(), extra);
    raw().exec(QStringLiteral("COMMIT"));
    // Called directly, as no events are processed here and the retry timer has no chance to run.
    journal_.retryUnstored();
    EXPECT_EQ(journal_.unstoredCount(), 0u);
    EXPECT_EQ(journal_.droppedCount(), 0);
    const QStringList all = texts();
    // The kept lines plus one notice. The oldest lines are the ones kept: "wpis 0" survives, and
    // the seven that came after the store was full are replaced by the notice.
    ASSERT_EQ(all.size(), int(TEventJournal::kMaxUnstored) + 1);
    EXPECT_EQ(all.first(), QStringLiteral("wpis 0"));
    EXPECT_EQ(all.last(), QStringLiteral("Baza danych była niedostępna: pominięto 7 wpisów dziennika."));
}

// Expected counts include the notices that trimming itself writes to EvtLog. An empty expectOldest
// skips the check of the first row.
struct TrimCase {
    int rows, maxRecords, dbgRows;
    int expectRows, expectDbg;
    QStringList expectNotices;  // in order, at the end of EvtLog
    QString expectOldest;
};

class TrimLogsTest : public EventLogTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimLogsTest, CutsToTheLimitBetweenItsNotices) {
    const TrimCase& c = GetParam();
    // Rows and limit are written before the journal opens, so they are in place when the settings
    // database is first read.
    raw().fillEvtLog(c.rows);
    raw().fillDbgLog(c.dbgRows);
    raw().exec(QStringLiteral("UPDATE AppProps SET MaxLogRecords = ?"), {c.maxRecords});
    openJournal();
    journal_.trimLogs();
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT COUNT(*) FROM EvtLog")).toInt(), c.expectRows);
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT COUNT(*) FROM DbgLog")).toInt(), c.expectDbg);
    const QStringList all = texts();
    ASSERT_GE(all.size(), c.expectNotices.size());
    EXPECT_EQ(all.mid(all.size() - c.expectNotices.size()), c.expectNotices);
    if (!c.expectOldest.isEmpty()) {
        ASSERT_FALSE(all.isEmpty());
        EXPECT_EQ(all.first(), c.expectOldest);
    }
    EXPECT_EQ(db_.EvtLog().recordCount(), c.expectRows);  // the cursor follows
}

const QString kEvtStart = QStringLiteral("Czyszczenie Dziennika zdarzeń...");
const QString kEvtEnd = QStringLiteral("Czyszczenie Dziennika zdarzeń zakończone.");
const QString kDbgStart = QStringLiteral("Czyszczenie Dziennika pomocy technicznej...");
const QString kDbgEnd = QStringLiteral("Czyszczenie Dziennika pomocy technicznej zakończone.");

// Case one: the start notice makes 151 rows, the cut to 100 removes Wpis 1 to 51, and the end
// notice brings the total to 101. A log exactly at its limit is left alone and gets no notices. In
// case three DbgLog goes from 60 to 50 and its two notices raise EvtLog from 10 to 12. With limit
// 0 the start notice is cut as well, leaving the end notice alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimLogsTest,
    ::testing::Values(TrimCase{150, 100, 0, 101, 0, {kEvtStart, kEvtEnd}, QStringLiteral("Wpis 52")},
                      TrimCase{100, 100, 0, 100, 0, {QStringLiteral("Wpis 100")}, QStringLiteral("Wpis 1")},
                      TrimCase{10, 100, 60, 12, 50, {kDbgStart, kDbgEnd}, QStringLiteral("Wpis 1")},
                      TrimCase{5, 0, 50, 1, 50, {kEvtEnd}, {}}));

}  // namespace
