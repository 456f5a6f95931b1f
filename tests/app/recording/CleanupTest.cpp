// Removal of recordings: the oldest one of a drive running low, those past their age when capture
// stops, and the per-second disk step with its bars and once-per-run messages.
#include <QFileInfo>
#include <QProgressBar>
#include <deque>

#include "RecordingTestSupport.h"
#include "app/recording/uDiskSpace.h"
#include "app/recording/uRecordingLimits.h"

namespace {

// Recordings with chosen dates are put into camera folders, a clean-up or disk step is run, and
// the files left and the events logged are compared with what is expected. The clock, the drive of
// a folder, the measured space, the deletion and the in-use check are replaced where a test needs
// them, so no real disk has to fill up. RefreshDiskBars comes before RefreshDiskTick, because the
// bars hold the drives that the tick measures. Event counts are running totals for the whole test,
// so later expectations include earlier messages. The last test leaves the files alone and checks
// two settings in the database.
constexpr uint64_t MiB = 1048576;

// Reads the text as local time. Text in another format gives an invalid date, not an error.
QDateTime at(const char* text) { return QDateTime::fromString(QString::fromUtf8(text), "yyyy-MM-dd HH:mm:ss"); }

}  // namespace

TEST_F(RecordingControlTest, FreeDiskSpaceDeletesOnlyTheSingleOldestFileAcrossTheDrivesFolders) {
    const QString a = newFolder("a"), b = newFolder("b"), off = newFolder("off");
    setCamera(1, true, a);
    setCamera(2, true, b);
    setCamera(3, false, off);  // not enabled: its folder is not searched
    const QString a1 = makeRecording(a, 1, "2013-05-22 10:00:00");
    const QString a2 = makeRecording(a, 1, "2013-05-21 09:00:00");
    const QString oldest = makeRecording(b, 2, "2013-05-20 23:59:59");
    const QString b2 = makeRecording(b, 2, "2013-05-23 08:00:00");
    // Older than every other file here, so it would be the one to go if disabled cameras were
    // searched.
    const QString ignored = makeRecording(off, 3, "2012-01-01 00:00:00");
    const QString drive = driveOfFolder(a);

    TRecordingControl control(&db_, channels_);
    control.FreeDiskSpace(drive);

    EXPECT_FALSE(QFileInfo::exists(oldest));
    for (const QString& kept : {a1, a2, b2, ignored}) EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    const auto logged = events();
    // One start line, one deletion and one end line: a second deletion would make it four.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].text, "Zwalnianie miejsca na dysku " + drive);
    EXPECT_EQ(logged[1].text, "Usunięto plik " + oldest);
    EXPECT_EQ(logged[1].filePath, oldest);
    EXPECT_EQ(logged[1].kind, 1000);
    EXPECT_EQ(logged[2].text, "Zwalnianie miejsca na dysku zakończone.");
}

TEST_F(RecordingControlTest, FreeDiskSpaceLooksOnlyAtFoldersOnThatDrive) {
    const QString a = newFolder("a"), b = newFolder("b");
    setCamera(1, true, a);
    setCamera(2, true, b);
    const QString onA = makeRecording(a, 1, "2013-05-22 10:00:00");
    const QString olderOnB = makeRecording(b, 2, "2013-05-01 10:00:00");
    TRecordingControl control(&db_, channels_);
    // Both folders really share one drive, so the split is made here. The file in b is three weeks
    // older and still survives, because only /mnt/a is being freed.
    control.driveOf = [&](const QString& folder) { return folder == a ? QString("/mnt/a") : QString("/mnt/b"); };
    control.FreeDiskSpace("/mnt/a");
    EXPECT_FALSE(QFileInfo::exists(onA));
    EXPECT_TRUE(QFileInfo::exists(olderOnB));
}

TEST_F(RecordingControlTest, FreeDiskSpaceSkipsFilesItCannotOrMustNotDelete) {
    const QString a = newFolder("a");
    setCamera(1, true, a);
    const QString locked = makeRecording(a, 1, "2013-05-20 10:00:00");
    const QString recording = makeRecording(a, 1, "2013-05-21 10:00:00");
    const QString next = makeRecording(a, 1, "2013-05-22 10:00:00");
    const QString newest = makeRecording(a, 1, "2013-05-23 10:00:00");
    TRecordingControl control(&db_, channels_);
    // The locked file is refused before the real removal is tried, which looks to the control like
    // a failed deletion.
    control.removeFile = [&](const QString& path) { return path != locked && QFile::remove(path); };
    control.isFileInUse = [&](const QString& path) { return path == recording; };
    // The files are tried from the oldest on: the first cannot be removed, the second is in use,
    // the third goes. The search ends there, so the newest stays.
    control.FreeDiskSpace(driveOfFolder(a));

    EXPECT_TRUE(QFileInfo::exists(locked));
    EXPECT_TRUE(QFileInfo::exists(recording));
    EXPECT_FALSE(QFileInfo::exists(next));
    EXPECT_TRUE(QFileInfo::exists(newest));
    const auto logged = events();
    // The file in use leaves no line of its own; the four are start, failure, deletion and end.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[1].text, "Nie można usunąć pliku " + locked);
    // A failed deletion is an error here, but only a warning (3000) when expired recordings are
    // removed.
    EXPECT_EQ(logged[1].kind, 5000);
    EXPECT_EQ(logged[1].filePath, locked);
    EXPECT_EQ(logged[2].text, "Usunięto plik " + next);
}

TEST_F(RecordingControlTest, ExpiredRecordingsGoUpToTheCutOffSecondOfEveryCameraInTheFolder) {
    const QString shared = newFolder("wspolny");
    setCamera(1, true, shared);
    setCamera(2, true, shared);
    setAppProp("FreeOlderThan", 7);
    // The cut-off is 7 days before now, 2013-05-15 10:15:30. This file is one second older and
    // goes; the next starts exactly on the cut-off and stays.
    const QString justBefore = makeRecording(shared, 1, "2013-05-15 10:15:29");
    const QString atCutOff = makeRecording(shared, 2, "2013-05-15 10:15:30");
    const QString otherCamera = makeRecording(shared, 2, "2013-05-14 22:00:00");
    const QString recent = makeRecording(shared, 1, "2013-05-21 08:00:00");
    const QString locked = makeRecording(shared, 1, "2013-05-10 08:00:00");

    TRecordingControl control(&db_, channels_);
    control.now = [] { return at("2013-05-22 10:15:30"); };
    control.removeFile = [&](const QString& path) { return path != locked && QFile::remove(path); };
    // Called for camera 1 alone, yet the files of camera 2 in the shared folder are judged too,
    // and all lines are logged under camera 1.
    control.DeleteExpiredRecordings(1);

    EXPECT_FALSE(QFileInfo::exists(justBefore));
    EXPECT_FALSE(QFileInfo::exists(otherCamera));
    EXPECT_TRUE(QFileInfo::exists(atCutOff));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(locked));
    const auto logged = events();
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[0].text, "Usuwanie przeterminowanych plików...");
    // Oldest first: the 10th fails, then the 14th and the 15th are deleted. A failure does not end
    // the run.
    EXPECT_EQ(logged[1].text, "Nie można usunąć pliku " + locked);
    EXPECT_EQ(logged[1].kind, 3000);
    EXPECT_EQ(logged[2].text, "Usunięto plik " + otherCamera);
    EXPECT_EQ(logged[3].text, "Usunięto plik " + justBefore);
    EXPECT_EQ(logged[4].text, "Usuwanie przeterminowanych plików zakończone.");
    for (const auto& e : logged) EXPECT_EQ(e.camNo, 1);
}

TEST_F(RecordingControlTest, ExpiryIsSilentWhenNothingIsOldOrTheCameraDoesNotStore) {
    const QString folder = newFolder("k1");
    setAppProp("FreeOlderThan", 7);
    const QString old = makeRecording(folder, 1, "2013-05-01 00:00:00");
    const QString fresh = makeRecording(folder, 1, "2013-05-20 00:00:00");
    // The cases share the same two files, so the one that deletes has to come last.
    struct Case {
        bool enabled, storing;
        const char* now;
        bool oldDeleted;
    } cases[] = {
        {true, true, "2013-05-05 12:00:00", false},  // nothing older than 7 days yet
        {false, true, "2013-05-22 12:00:00", false},
        {true, false, "2013-05-22 12:00:00", false},
        {true, true, "2013-05-22 12:00:00", true},
    };
    for (const Case& c : cases) {
        setCamera(1, c.enabled, folder, c.storing);
        // The log grows from case to case, so only the difference counts: 3 lines for start, one
        // deletion and end, or none at all.
        const size_t before = events().size();
        TRecordingControl control(&db_, channels_);
        control.now = [&] { return at(c.now); };
        control.DeleteExpiredRecordings(1);
        EXPECT_EQ(!QFileInfo::exists(old), c.oldDeleted) << c.now << c.enabled << c.storing;
        EXPECT_EQ(events().size() - before, c.oldDeleted ? 3u : 0u) << c.now << c.enabled << c.storing;
    }
    // In the last case the cut-off is 2013-05-15 12:00:00, so the file of the 20th is still young
    // enough.
    EXPECT_TRUE(QFileInfo::exists(fresh));
}

TEST_F(RecordingControlTest, DiskBarsShowUpToThreeSortedDrivesOfEnabledCameras) {
    setCamera(1, true, "/z/nagrania/");
    setCamera(2, true, "/m/k2/");
    setCamera(3, true, "/a/k3/");
    setCamera(4, true, "/a/k4/");
    setCamera(5, true, "/b/k5/");
    setCamera(6, false, "/0/k6/");
    QProgressBar bar0, bar1, bar2;
    TRecordingControl control(&db_, channels_);
    control.setDiskBars(&bar0, &bar1, &bar2);
    // Keeps the text up to the second slash: "/z/nagrania/" becomes "/z".
    control.driveOf = [](const QString& folder) { return folder.section('/', 0, 1); };
    // The enabled cameras give /a (twice), /b, /m and /z. Sorted and without the duplicate, the
    // first three fill the bars and /z is left out.
    control.RefreshDiskBars();
    EXPECT_EQ(bar0.format(), "/a");
    EXPECT_EQ(bar1.format(), "/b");
    EXPECT_EQ(bar2.format(), "/m");
    EXPECT_EQ(bar1.property(TRecordingControl::kDriveProperty).toString(), "/b");
    EXPECT_EQ(control.barDrive(2), "/m");

    // Values other than zero, so that the reset of the unused bars can be seen.
    bar1.setValue(55);
    bar2.setValue(77);
    // Only camera 5 remains, so /b moves from the second bar to the first and the other two are
    // emptied.
    for (int id : {1, 2, 3, 4}) setCamera(id, false, "/x/");
    control.RefreshDiskBars();
    EXPECT_EQ(bar0.format(), "/b");
    EXPECT_EQ(bar1.format(), "-");
    EXPECT_EQ(bar2.format(), "-");
    EXPECT_EQ(bar1.value(), 0);
    EXPECT_EQ(bar2.value(), 0);
    EXPECT_TRUE(control.barDrive(1).isEmpty());
}

TEST_F(RecordingControlTest, FallingSpaceWarnsOnceThenErrsOnceAndFreesOneFilePerTick) {
    const QString folder = newFolder("k1");
    setCamera(1, true, folder);
    // The pattern has room for one digit, so nine days is the most this loop can make.
    for (int day = 1; day <= 9; ++day) makeRecording(folder, 1, QString("2013-05-0%1 10:00:00").arg(day));
    QProgressBar bar0, bar1, bar2;
    TRecordingControl control(&db_, channels_);
    control.setDiskBars(&bar0, &bar1, &bar2);
    control.driveOf = [](const QString&) { return QString("/dysk"); };
    // Captured by reference below, so each step changes what the next measure reports.
    uint64_t freeBytes = 0;
    control.measureDisk = [&](const QString& drive) {
        EXPECT_EQ(drive, "/dysk");
        return TDiskSpace{true, freeBytes, 1000 * MiB};
    };
    control.RefreshDiskBars();
    ASSERT_EQ(bar0.format(), "/dysk");
    // Deletion depends on this setting; were it off, the file counts below could not fall.
    ASSERT_TRUE(db_.AppProps().fieldValue("AutoFree").toBool());

    struct Step {
        // Warnings and errors are totals so far, and position is the used share in percent: 40 MiB
        // free of 1000 gives 96. At 40 the warning appears once while each tick removes a file; at
        // 20 the error is added once. Back at 100 nothing more is deleted.
        uint64_t freeMiB;
        int warnings, errors, filesLeft, position;
    } steps[] = {
        {100, 0, 0, 9, 90}, {40, 1, 0, 8, 96}, {40, 1, 0, 7, 96},
        {20, 1, 1, 6, 98},  {20, 1, 1, 5, 98}, {100, 1, 1, 5, 90},
    };
    for (const Step& s : steps) {
        freeBytes = s.freeMiB * MiB;
        control.RefreshDiskTick();
        EXPECT_EQ(countEvents("Brakuje miejsca na dysku /dysk"), s.warnings) << s.freeMiB;
        EXPECT_EQ(countEvents("Brak miejsca na dysku /dysk"), s.errors) << s.freeMiB;
        EXPECT_EQ(wmvFiles(folder).size(), qsizetype(s.filesLeft)) << s.freeMiB;
        EXPECT_EQ(bar0.value(), s.position) << s.freeMiB;
    }
    // Four ticks ran low on space, so the recordings of days 1 to 4 are gone.
    EXPECT_EQ(wmvFiles(folder).first(), "2013-05-05-[Kamera_1]-10-00-00.wmv");  // the oldest went first

    // A new capture run may warn again.
    setCamera(1, true, folder, false);
    // No camera stores now, so the start needs no capture object; it is called for its effect on
    // the warning flag.
    control.StartStopCapture(true);
    EXPECT_FALSE(control.LowSpaceWarned);
    freeBytes = 40 * MiB;
    control.RefreshDiskTick();
    // The total is 2: one warning from the first run and one from this one.
    EXPECT_EQ(countEvents("Brakuje miejsca na dysku /dysk"), 2);
}

// A low drive with nothing left to delete (the only file is being recorded, another cannot be
// removed) is said once, not twice a second; a new recording is deleted as soon as it may be, and
// the drive's next low-space episode may say it again.
TEST_F(RecordingControlTest, CleanUpWithNothingToDeleteSaysSoOncePerEpisode) {
    const QString folder = newFolder("k1");
    setCamera(1, true, folder);
    // Neither file can go: this one counts as in use, and the removal of the next is refused.
    const QString recording = makeRecording(folder, 1, "2013-05-01 10:00:00");
    const QString locked = makeRecording(folder, 1, "2013-05-02 10:00:00");
    QProgressBar bar0, bar1, bar2;
    TRecordingControl control(&db_, channels_);
    control.setDiskBars(&bar0, &bar1, &bar2);
    control.driveOf = [](const QString&) { return QString("/dysk"); };
    uint64_t freeBytes = 40 * MiB;
    control.measureDisk = [&](const QString&) { return TDiskSpace{true, freeBytes, 1000 * MiB}; };
    control.isFileInUse = [&](const QString& path) { return path == recording; };
    control.removeFile = [&](const QString& path) { return path != locked && QFile::remove(path); };
    control.RefreshDiskBars();

    const QString nothing = "Brak nagrań do usunięcia na dysku /dysk";
    const QString starting = "Zwalnianie miejsca na dysku /dysk";
    const QString cannot = "Nie można usunąć pliku " + locked;
    // The line counts are totals since the test began. The second row adds two start lines, one
    // for the tick that deletes and one for the tick that finds nothing, while the third tick is
    // silent. With room again nothing is added; the last row adds one of each.
    struct Step {
        const char* what;
        int ticks;
        uint64_t freeMiB;
        const char* newRecording;  // made before the ticks
        int nothingLines, startLines, cannotLines, files;
    } steps[] = {
        {"low, nothing deletable", 10, 40, nullptr, 1, 1, 1, 2},
        // Deleted at the first tick; the second finds nothing again and says so.
        {"a recording that may go", 3, 40, "2013-05-03 10:00:00", 2, 3, 2, 2},
        {"nothing again", 10, 40, nullptr, 2, 3, 2, 2},
        {"room again", 2, 100, nullptr, 2, 3, 2, 2},
        {"the next episode", 5, 40, nullptr, 3, 4, 3, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        freeBytes = step.freeMiB * MiB;
        // Made once before the ticks, not on each of them. The file count still ends at 2 because
        // the first tick removes it.
        if (step.newRecording) makeRecording(folder, 1, step.newRecording);
        for (int tick = 0; tick < step.ticks; ++tick) control.RefreshDiskTick();
        EXPECT_EQ(countEvents(nothing), step.nothingLines);
        EXPECT_EQ(countEvents(starting), step.startLines);
        EXPECT_EQ(countEvents(cannot), step.cannotLines);
        EXPECT_EQ(wmvFiles(folder).size(), qsizetype(step.files));
        EXPECT_TRUE(QFileInfo::exists(recording));
    }
    // The counts above already require three such lines, so this loop cannot pass for want of a
    // match.
    for (const LoggedEvent& e : events()) {
        if (e.text == nothing) {
            EXPECT_EQ(e.kind, 3000);  // a warning
        }
    }
}

TEST_F(RecordingControlTest, LowSpaceWithoutAutoFreeOnlyWarns) {
    const QString folder = newFolder("k1");
    setCamera(1, true, folder);
    makeRecording(folder, 1, "2013-05-01 10:00:00");
    setAppProp("AutoFree", false);
    QProgressBar bar0, bar1, bar2;
    TRecordingControl control(&db_, channels_);
    control.setDiskBars(&bar0, &bar1, &bar2);
    // 10 MiB free is less than the 20 that bring the error in the falling-space test. The drive
    // lookup is not replaced here, so the message names the real drive of the folder.
    control.measureDisk = [](const QString&) { return TDiskSpace{true, 10 * MiB, 1000 * MiB}; };
    control.RefreshDiskBars();
    control.RefreshDiskTick();
    EXPECT_EQ(countEvents("Brak miejsca na dysku " + driveOfFolder(folder)), 1);
    // Without AutoFree the shortage is reported but the recording is left in place.
    EXPECT_EQ(wmvFiles(folder).size(), 1);
}

TEST_F(RecordingControlTest, AFailingMeasureIsNeitherFullNorAReasonToDelete) {
    const QString folder = newFolder("k1");
    setCamera(1, true, folder);
    makeRecording(folder, 1, "2013-05-01 10:00:00");
    QProgressBar bar0, bar1, bar2;
    TRecordingControl control(&db_, channels_);
    control.setDiskBars(&bar0, &bar1, &bar2);
    // The first field says that the measure failed. Taken as real numbers, the zeros would mean a
    // drive with no space left, and a recording would be deleted.
    control.measureDisk = [](const QString&) { return TDiskSpace{false, 0, 0}; };
    control.RefreshDiskBars();
    // The bar must hold a drive, or the ticks would have nothing to measure and the test would
    // pass for the wrong reason.
    ASSERT_NE(bar0.format(), "-");
    // Set to 50 first, so that the 0 expected at the end must come from the ticks.
    bar0.setValue(50);
    for (int tick = 0; tick < 3; ++tick) control.RefreshDiskTick();
    EXPECT_EQ(wmvFiles(folder).size(), 1);
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(control.LowSpaceWarned);
    EXPECT_FALSE(control.NoSpaceReported);
    EXPECT_EQ(bar0.value(), 0);
}

TEST_F(RecordingControlTest, TheTwoFileLimitsExcludeEachOther) {
    // Reads both settings from the database at each call, so it sees what the handler has just
    // stored.
    auto flags = [&] {
        return std::make_pair(db_.AppProps().fieldValue("TimeLimitEnabled").toBool(),
                              db_.AppProps().fieldValue("SizeLimitEnabled").toBool());
    };
    // Each step starts from the state the one before left. Switching time on in the second clears
    // the size limit set by the first; switching a limit off never turns the other on, so both may
    // be off but not both on.
    struct Step {
        bool size;  // which handler
        bool on;
        bool timeAfter, sizeAfter;
    } steps[] = {
        {true, true, false, true},   {false, true, true, false}, {false, false, false, false},
        {true, false, false, false}, {true, true, false, true},
    };
    for (const Step& s : steps) {
        if (s.size)
            SizeLimitEnabledChange(db_, s.on);
        else
            TimeLimitEnabledChange(db_, s.on);
        EXPECT_EQ(flags(), std::make_pair(s.timeAfter, s.sizeAfter)) << s.size << s.on;
    }
}
