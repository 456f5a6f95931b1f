// The capture switch: real capture objects on the synthetic devices record when "Start" is pressed;
// the switch runs on every storing camera's channel, serialised for bridge channels, and reports the
// channels' errors.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <mutex>
#include <set>
#include <system_error>

#include "RecordingTestSupport.h"

// The tests describe cameras in the database, attach capture objects to their channels, build a
// TRecordingControl over both and then press its switch. Control passes from the click through the
// channels, where each switch sets RecordToFile, and returns once the control has finished waiting
// and logged the outcome. Results are read back from three places: the channel status, the event
// log and the files in each camera's folder. Where real recording would hide the point, a test
// replaces switchRecording or the worker starters with its own function, and does so before the
// switch is thrown.
TEST_F(RecordingControlTest, StartRecordsEveryStoringCameraAndStopEndsIt) {
    const QString k1 = newFolder("k1"), k2 = newFolder("k2");
    setCamera(1, true, k1);
    setCamera(2, true, k2);
    addCapture(1, k1);
    addCapture(2, k2);
    TRecordingControl control(&db_, channels_);
    QString files = "?";
    control.showRecordingFiles = [&](const QString& text) { files = text; };
    std::vector<double> progress;
    // The callback pumps the event loop for up to 20 ms a call, so the main thread stays
    // responsive during the wait. The maximum is 2 because two cameras store.
    control.progressUpdate = [&](double max, double position) {
        EXPECT_EQ(max, 2);
        progress.push_back(position);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    control.spRec2Click(true);
    EXPECT_TRUE(control.IsCapturing);
    EXPECT_EQ(files, "2");
    // Guards front() and back() below, which are undefined on an empty vector.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), -1);
    EXPECT_EQ(progress.back(), 2147483647);
    EXPECT_TRUE(status(1).RecordToFile);
    EXPECT_TRUE(status(2).RecordToFile);
    EXPECT_EQ(status(1).State, 2);
    EXPECT_EQ(status(2).State, 2);
    // RecordToFile is already true when the click returns, but the file appears on disk later, so
    // this has to be polled.
    ASSERT_TRUE(spinUntil([&] { return !wmvFiles(k1).isEmpty() && !wmvFiles(k2).isEmpty(); }, 15000));
    for (int cam : {1, 2}) {
        // The pattern carries the camera's own number, so a file of camera 2 in k1 would fail. For
        // camera 2, a name such as 2026-03-10-[Kamera_2]-10-20-00.wmv passes.
        for (const QString& name : wmvFiles(cam == 1 ? k1 : k2))
            EXPECT_TRUE(name.contains(
                QRegularExpression(QString(R"(^\d{4}-\d\d-\d\d-\[Kamera_%1\]-\d\d-\d\d-\d\d\.wmv$)").arg(cam))))
                << name.toStdString();
    }
    const auto started = events();
    ASSERT_GE(started.size(), 2u);
    EXPECT_EQ(started.front().text, "Uruchamianie przechwytywania...");
    EXPECT_EQ(countEvents("Przechwytywanie uruchomione"), 1);
    EXPECT_EQ(countEvents("Inicjalizacja pamięci wirtualnej. Liczba stert LF: 0"), 1);
    // The trace writes the switch as a number: -1 for on and, after the stop below, 0 for off.
    EXPECT_TRUE(traces().contains("RecByUser En:-1"));

    // "Start" again changes nothing and leaves no trace.
    const size_t eventsBefore = events().size();
    const int tracesBefore = int(traces().size());
    control.spRec2Click(true);
    EXPECT_EQ(events().size(), eventsBefore);
    EXPECT_EQ(traces().size(), tracesBefore);

    // Stopping ends the writing to file only. State must stay at 2, the same value it had while
    // recording.
    control.spRec2Click(false);
    EXPECT_FALSE(control.IsCapturing);
    EXPECT_EQ(files, "0");
    EXPECT_FALSE(status(1).RecordToFile);
    EXPECT_FALSE(status(2).RecordToFile);
    EXPECT_EQ(status(1).State, 2);  // preview goes on
    EXPECT_TRUE(traces().contains("RecByUser En:0"));
    EXPECT_EQ(countEvents("Zatrzymywanie przechwytywania..."), 1);
    EXPECT_EQ(events().back().text, "Przechwytywanie zatrzymane");
    EXPECT_EQ(countEvents("Inicjalizacja pamięci wirtualnej. Liczba stert LF: 0"), 1);  // once per process
}

TEST_F(RecordingControlTest, TheFileBeingRecordedSurvivesTheSpaceClean) {
    const QString k1 = newFolder("k1");
    setCamera(1, true, k1);
    addCapture(1, k1);
    TRecordingControl control(&db_, channels_);
    control.StartStopCapture(true);
    // Until a file name is reported there is nothing to protect, and the clean-up below would
    // prove nothing.
    ASSERT_TRUE(spinUntil([&] { return !status(1).CurrentFileName.empty(); }, 15000));
    const QString current = QString::fromStdString(status(1).CurrentFileName);
    const QString old = makeRecording(k1, 1, "2001-01-01 00:00:00");
    // Only one file may go, so three calls are two more than needed. The first removes the
    // recording of 2001; the others find just the current file and must leave it alone.
    for (int i = 0; i < 3; ++i) control.FreeDiskSpace(driveOfFolder(k1));
    EXPECT_TRUE(QFileInfo::exists(current));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(countEvents("Usunięto plik " + old), 1);
    EXPECT_EQ(QString::fromStdString(status(1).CurrentFileName), current);
    control.StartStopCapture(false);
}

TEST_F(RecordingControlTest, StartWithoutStoringCamerasRunsNoWorkerButStillStartsNotifications) {
    // The last argument turns storing off: the camera is enabled and has a capture object, yet
    // must not be switched.
    setCamera(1, true, newFolder("k1"), false);
    db_.ExecStatement("UPDATE CamProps SET FTPUpload = 1, FTPUploadHost = 'ftp.example', EMailSend = 1 WHERE Id = 1");
    db_.ExecStatement("UPDATE CamProps SET FTPUpload = 1 WHERE Id = 2");  // not enabled
    // The pointer is kept to check that the worker is handed this very channel.
    TCameraChannel* channel = addCapture(1, newFolder("k1"));
    TRecordingControl control(&db_, channels_);
    QString files = "?";
    control.showRecordingFiles = [&](const QString& text) { files = text; };
    int switches = 0;
    control.switchRecording = [&](TKvAsfCap&, bool) { ++switches; };
    std::vector<TNotifyWorkerParams> ftp, mail;
    control.startFtpWorker = [&](const TNotifyWorkerParams& p) { ftp.push_back(p); };
    control.startEMailWorker = [&](const TNotifyWorkerParams& p) { mail.push_back(p); };

    control.StartStopCapture(true);
    EXPECT_EQ(files, "0");
    EXPECT_EQ(switches, 0);
    // One FTP worker, not two: camera 2 asks for upload as well but is not enabled. The size is
    // asserted first because the elements are indexed below.
    ASSERT_EQ(ftp.size(), 1u);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(ftp[0].CameraNo, 1);
    EXPECT_EQ(ftp[0].Channel, channel);
    // The worker must receive the control's own list, since stopping ends the workers held there.
    EXPECT_EQ(ftp[0].List, &control.FtpThreads);
    EXPECT_EQ(ftp[0].Settings.value("FTPUploadHost").toString(), "ftp.example");
    EXPECT_EQ(ftp[0].Settings.size(), 7);
    EXPECT_EQ(mail[0].List, &control.EMailThreads);
    // The UPDATE above sets no port, so 25 must already be in the row or be filled in on the way
    // here.
    EXPECT_EQ(mail[0].Settings.value("EMailSendPort").toInt(), 25);
    const auto logged = events();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].text, "Uruchamianie przechwytywania...");
    EXPECT_EQ(logged[2].text, "Przechwytywanie uruchomione");
}

TEST_F(RecordingControlTest, NineCamerasAreAllSwitchedAndBridgeChannelsSwitchOneAtATime) {
    for (int id = 1; id <= 9; ++id) {
        setCamera(id, true, newFolder(QString("k%1").arg(id)));
        // Odd numbers become bridge channels: 1, 3, 5, 7 and 9. The number is captured by value
        // because the loop variable changes.
        addCapture(id, newFolder(QString("k%1").arg(id)))->call([id](TKvAsfCap& cap) {
            cap.SetIsBridgeChannel(id % 2 == 1);  // five channels of one card
        });
    }
    // Both counters are atomic because the switches run on several channels at once.
    std::atomic<int> insideBridge{0}, maxInsideBridge{0};
    std::mutex seenLock;
    std::set<int> seen;  // guarded by seenLock
    TRecordingControl control(&db_, channels_);
    control.switchRecording = [&](TKvAsfCap& cap, bool enable) {
        if (cap.IsBridgeChannel()) {
            const int now = ++insideBridge;
            int seenMax = maxInsideBridge.load();
            // Raises the maximum without a lock. A failed exchange reloads seenMax, so the loop
            // ends once the stored value is at least now. If another thread has already stored 2,
            // a thread holding 1 stops at once.
            while (now > seenMax && !maxInsideBridge.compare_exchange_weak(seenMax, now)) {
            }
            // Holding the section for 20 ms makes an overlap show up; without the pause two
            // switches could slip past each other unnoticed.
            QThread::msleep(20);
            --insideBridge;
        }
        cap.SetRecordToFile(enable);
        std::lock_guard<std::mutex> guard(seenLock);
        seen.insert(cap.CameraNo);
    };
    control.StartStopCapture(true);
    // Read without seenLock, which relies on StartStopCapture having waited for all nine switches.
    EXPECT_EQ(seen.size(), 9u);
    // Exactly 1 says two things: the bridge branch did run, and never twice at the same time.
    EXPECT_EQ(maxInsideBridge.load(), 1);
    for (int id = 1; id <= 9; ++id) EXPECT_TRUE(status(id).RecordToFile) << id;
}

TEST_F(RecordingControlTest, ChannelErrorsAreLoggedForTheirCameraAndTheWaitEnds) {
    for (int id = 1; id <= 3; ++id) {
        setCamera(id, true, newFolder("k"));
        addCapture(id, newFolder("k"));
    }
    setCamera(4, true, newFolder("k"));  // storing, but its channel holds no capture object
    TRecordingControl control(&db_, channels_);
    control.switchRecording = [](TKvAsfCap& cap, bool enable) {
        // Thrown before SetRecordToFile, so camera 2 stays off while 1 and 3 go on.
        if (cap.CameraNo == 2) throw std::runtime_error("Nie można uruchomić grafu");
        cap.SetRecordToFile(enable);
    };
    control.StartStopCapture(true);
    bool switchError = false, missing = false;
    // The log is searched rather than indexed, because channels may report in any order.
    for (const auto& e : events()) {
        switchError |= e.camNo == 2 && e.kind == 5000 && e.text == "Nie można uruchomić grafu";
        missing |= e.camNo == 4 && e.kind == 5000 && e.text == "Brak kamery";
    }
    EXPECT_TRUE(switchError);
    EXPECT_TRUE(missing);
    EXPECT_EQ(countEvents("Brak kamery"), 1);
    EXPECT_TRUE(status(1).RecordToFile);
    EXPECT_FALSE(status(2).RecordToFile);
    EXPECT_TRUE(status(3).RecordToFile);
    // Two failed cameras do not keep the start from being logged as finished.
    EXPECT_EQ(events().back().text, "Przechwytywanie uruchomione");
}

TEST_F(RecordingControlTest, StopEndsNotificationWorkersAndCleansExpiredRecordings) {
    const QString k1 = newFolder("k1");
    setCamera(1, true, k1);
    setAppProp("FreeOlderThanEnabled", true);
    setAppProp("FreeOlderThan", 7);
    addCapture(1, k1);
    // With now at 2013-05-22 10:15:30 and a limit of 7 days, the cut-off is 2013-05-15 10:15:30.
    // This file lies before it, the next one after it.
    const QString expired = makeRecording(k1, 1, "2013-05-01 10:00:00");
    const QString fresh = makeRecording(k1, 1, "2013-05-20 10:00:00");

    // Runs until it is told to terminate, so an empty list after the stop means the control ended
    // it.
    class Waiting : public TCCTVThread {
    protected:
        void Execute() override {
            while (!Terminated()) QThread::msleep(5);
        }
    };
    TRecordingControl control(&db_, channels_);
    control.now = [] { return QDateTime(QDate(2013, 5, 22), QTime(10, 15, 30)); };
    control.switchRecording = [](TKvAsfCap& cap, bool enable) { cap.SetRecordToFile(enable); };
    control.startFtpWorker = [](const TNotifyWorkerParams& p) { p.List->Start(std::make_shared<Waiting>()); };
    // Changed after the control was built, so the start has to read the camera's settings afresh.
    db_.ExecStatement("UPDATE CamProps SET FTPUpload = 1 WHERE Id = 1");
    control.CaptureByScheduleFlag = true;
    control.StartStopCapture(true);
    EXPECT_EQ(control.FtpThreads.Count(), 1);
    EXPECT_TRUE(QFileInfo::exists(expired));  // age clean-up only when capture stops

    control.StartStopCapture(false);
    EXPECT_EQ(control.FtpThreads.Count(), 0);
    EXPECT_FALSE(control.CaptureByScheduleFlag);
    EXPECT_FALSE(QFileInfo::exists(expired));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_EQ(countEvents("Usuwanie przeterminowanych plików..."), 1);
}

TEST_F(RecordingControlTest, AnAbortedWaitStillClosesTheProgressBracket) {
    for (int id = 1; id <= 2; ++id) {
        setCamera(id, true, newFolder("k"));
        addCapture(id, newFolder("k"));
    }
    // Declared outside the block, as the switches left behind still read it after the control is
    // gone.
    std::atomic<bool> release{false};
    std::vector<double> progress;
    {
        TRecordingControl control(&db_, channels_);
        control.switchRecording = [&](TKvAsfCap& cap, bool enable) {
            while (!release) QThread::msleep(2);
            cap.SetRecordToFile(enable);
        };
        control.progressUpdate = [&](double, double position) {
            progress.push_back(position);
            // Leaves out the opening -1 and the closing 2147483647, so the exception comes from
            // the middle of the wait.
            if (position >= 0 && position < 2147483647) {
                // Must come before the throw, or the switches would loop on their channels for
                // good.
                release = true;
                throw std::runtime_error("przerwano");
            }
        };
        EXPECT_THROW(control.StartStopCapture(true), std::runtime_error);
        EXPECT_EQ(countEvents("Przechwytywanie uruchomione"), 0);
    }  // the control may go: the switches left behind finish on their channels
    // Three calls: the opening, the one that threw, and the closing, which is sent although the
    // wait was broken off.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0], -1);
    EXPECT_EQ(progress[2], 2147483647);
    EXPECT_TRUE(spinUntil([&] { return status(1).RecordToFile && status(2).RecordToFile; }, 10000));
}
