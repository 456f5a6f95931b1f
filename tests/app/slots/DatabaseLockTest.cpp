// The station's database locked by another process for 40 s while three cameras record with a
// one-minute limit: the cameras split on time, no dialog opens, the main thread keeps answering,
// and every journal line written meanwhile reaches the database once it answers again.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <thread>

#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::spinUntil;

// Holds an exclusive lock on the database from another process for `seconds`; prints "locked"
// once it holds it.
const char* const kLocker = R"(
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
c.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
time.sleep(float(sys.argv[2]))
c.execute("COMMIT")
)";

double probeDuration(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

TEST(DatabaseLockTest, ALockedDatabaseForFortySecondsStopsNeitherSplitsNorTheWindow) {
    apptest::prepareStationProcess(3);
    apptest::InstalledStation station;
    ASSERT_NO_FATAL_FAILURE(apptest::registerModules({KAVRO_VF_MODULE_PATH, KAVRO_AF_MODULE_PATH}));
    const QString recordings = QString::fromStdString(station.root()) + "/rec";
    QDir().mkpath(recordings);
    {
        apptest::RawDb raw(station.databasePath());
        const char* devices[] = {"Kavro Test Pattern", "Kavro Test Pattern #No.2", "Kavro Test Pattern #No.3"};
        for (int id = 1; id <= 3; ++id)
            raw.exec(QStringLiteral("UPDATE CamProps SET Enabled = 1, VideoEnabled = 1, AudioEnabled = 0, "
                                    "VideoSource = ?, VideoPreview = 1, Storing = 1, MotionDetection = 0, "
                                    "RecordingOutput = ? WHERE Id = ?"),
                     {QString::fromUtf8(devices[id - 1]), recordings + "/", id});
        raw.exec(
            QStringLiteral("UPDATE AppProps SET Autocap = 0, SchedCap = 0, TimeLimitEnabled = 1, TimeLimit = 1, "
                           "SizeLimitEnabled = 0"));
    }

    apptest::MessageBoxRecorder boxes;
    apptest::MainWindowOnStation window;
    ASSERT_NO_FATAL_FAILURE(window.start(station.databasePath()));
    window->ribbon()->findChild<QToolButton*>(QStringLiteral("spRec"))->click();
    QElapsedTimer recording;
    recording.start();
    const auto files = [&] { return QDir(recordings).entryList({QStringLiteral("*.wmv")}, QDir::Files, QDir::Name); };
    ASSERT_TRUE(spinUntil([&] { return files().size() == 3; }, 20000)) << files().join(' ').toStdString();

    // The main thread's answer time: the longest gap between ticks of a 50 ms timer.
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    // 25 s into the files, the lock for 40 s: the one-minute split falls inside it.
    spinUntil([] { return false; }, int(std::max<qint64>(0, 25000 - recording.elapsed())));
    QProcess locker;
    locker.start(QStringLiteral("/usr/bin/python3"), {"-c", kLocker, station.databasePath(), "40"});
    ASSERT_TRUE(locker.waitForStarted(5000));
    ASSERT_TRUE(spinUntil([&] { return locker.canReadLine() || locker.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(locker.readLine().trimmed(), "locked") << locker.readAllStandardError().toStdString();
    sinceTick.restart();
    tick.start(50);

    // Lines from other threads while the database is locked, as channels and workers write them.
    constexpr int kLines = 60;
    std::thread writer([] {
        for (int i = 1; i <= kLines; ++i) {
            LogEvent(0, kEvtInformation, QStringLiteral("Wpis w czasie blokady %1").arg(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    ASSERT_TRUE(spinUntil([&] { return locker.state() == QProcess::NotRunning; }, 60000));
    writer.join();
    EXPECT_EQ(locker.exitCode(), 0) << locker.readAllStandardError().toStdString();
    const qint64 gapWhileLocked = longestGap;
    std::printf("main thread while the database was locked: longest gap between 50 ms ticks %lld ms\n",
                static_cast<long long>(gapWhileLocked));
    // The kept lines go in at the next retry.
    ASSERT_TRUE(spinUntil([&] { return window->journal()->unstoredCount() == 0; }, 15000));
    tick.stop();
    window->ribbon()->findChild<QToolButton*>(QStringLiteral("spStop"))->click();
    spinUntil([] { return false; }, 1000);

    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
    // A busy wait is at most the main connection's short timeout, once per retry.
    EXPECT_LT(gapWhileLocked, 3000);

    // Every camera split on time: its first file is about one minute long, and a second one follows.
    const QRegularExpression name(QStringLiteral(R"(-\[Kamera_(\d)\]-)"));
    for (int camera = 1; camera <= 3; ++camera) {
        SCOPED_TRACE(camera);
        QStringList own;
        for (const QString& f : files())
            if (name.match(f).captured(1).toInt() == camera) own << recordings + "/" + f;
        ASSERT_GE(own.size(), 2) << files().join(' ').toStdString();
        const double first = probeDuration(own.front());
        std::printf("camera %d: %lld files, the first %.2f s long\n", camera, static_cast<long long>(own.size()),
                    first);
        EXPECT_GT(first, 55.0);
        EXPECT_LT(first, 67.0);
    }

    // No line was lost: all of the test's lines in their order, and each camera's split line.
    apptest::RawDb raw(station.databasePath());
    const QStringList stored =
        raw.column(QStringLiteral("SELECT Text FROM EvtLog WHERE Text LIKE "
                                  "'Wpis w czasie blokady %' ORDER BY rowid"));
    ASSERT_EQ(stored.size(), kLines);
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(stored[i], QStringLiteral("Wpis w czasie blokady %1").arg(i + 1));
    EXPECT_EQ(window->journal()->droppedCount(), 0);
    for (int camera = 1; camera <= 3; ++camera)
        EXPECT_GE(raw.scalar(QStringLiteral("SELECT count(*) FROM EvtLog WHERE CamID = ? AND Text = "
                                            "'Przełączenie nagrywania do nowego pliku po przekroczeniu limitu "
                                            "czasu lub rozmiaru pliku.'"),
                             {camera})
                      .toInt(),
                  1)
            << "camera " << camera;
    setenv("KAVRO_TEST_DEVICES", "1", 1);
}
