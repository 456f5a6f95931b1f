// The clean-up's view of recording files: the mask, the key, the cut-off entry and the order of
// the entries; the limits handed to the capture objects.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include "app/recording/uRecordingFiles.h"
#include "app/recording/uRecordingLimits.h"

TEST(RecordingFiles, MaskTakesOnlyRecordingNames) {
    struct Case {
        const char* name;
        bool matches;
    } cases[] = {
        {"2013-05-22-[Kamera_3]-14-00-00.wmv", true},
        {"2013-05-22-[Kamera_9]-23-59-59.WMV", true},
        {"2013-05-22-[Kamera_10]-14-00-00.wmv", false},  // one character for the camera
        {"2013-05-22-[Kamera_3]-14-00-00.bmp", false},
        {"2013-05-22-[Kamera_3]-14-00-00.wmv.part", false},
        {"x2013-05-22-[Kamera_3]-14-00-00.wmv", false},
        {"2013-05-22-Kamera_3-14-00-00.wmv", false},
        {"Norecordbg.wmv", false},
    };
    for (const Case& c : cases) EXPECT_EQ(matchesRecordingMask(QString::fromUtf8(c.name)), c.matches) << c.name;
}

TEST(RecordingFiles, KeyDropsTheCameraPart) {
    // Both hyphens around the bracket go with the camera part, so day 22 and hour 14 run together
    // as "2214". What remains is date and time, which lets plain text order follow time whatever
    // the camera.
    EXPECT_EQ(recordingFileKey(QStringLiteral("2013-05-22-[Kamera_3]-14-00-00.wmv")),
              QStringLiteral("2013-05-2214-00-00.wmv"));
}

TEST(RecordingFiles, CutOffIsNowMinusDaysWithTodaysTime) {
    const QDateTime now(QDate(2013, 5, 22), QTime(10, 15, 30));
    struct Case {
        int days;
        const char* entry;
    } cases[] = {
        {7, "2013-05-1510-15-30.wmv:"},
        {0, "2013-05-2210-15-30.wmv:"},
        {22, "2013-04-3010-15-30.wmv:"},
        {365, "2012-05-2210-15-30.wmv:"},
    };
    // Days are calendar days: 22 back from 22 May is 30 April, and 365 back is 22 May 2012,
    // because 29 February 2012 lies before that span. The final colon is the separator of a real
    // entry, followed by no path.
    for (const Case& c : cases) EXPECT_EQ(cutOffEntry(now, c.days), QString::fromUtf8(c.entry)) << c.days;
}

TEST(RecordingFiles, EntriesSortByTimeAcrossCamerasAndTheCutOffPrecedesItsOwnSecond) {
    QStringList entries = {
        recordingFileKey("2013-05-15-[Kamera_2]-10-15-30.wmv") + ":/b/2013-05-15-[Kamera_2]-10-15-30.wmv",
        recordingFileKey("2013-05-15-[Kamera_1]-10-15-29.wmv") + ":/a/2013-05-15-[Kamera_1]-10-15-29.wmv",
        recordingFileKey("2013-05-14-[Kamera_9]-23-00-00.wmv") + ":/c/2013-05-14-[Kamera_9]-23-00-00.wmv",
        cutOffEntry(QDateTime(QDate(2013, 5, 22), QTime(10, 15, 30)), 7),
    };
    // The cut-off and the Kamera_2 file share the key for 10:15:30. The cut-off stops after the
    // colon, so it is a prefix of that file's entry and sorts ahead of it, while the file one
    // second older sorts before the cut-off.
    sortRecordingEntries(entries);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entryPath(entries[0]), "/c/2013-05-14-[Kamera_9]-23-00-00.wmv");
    EXPECT_EQ(entryPath(entries[1]), "/a/2013-05-15-[Kamera_1]-10-15-29.wmv");
    EXPECT_EQ(entries[2], "2013-05-1510-15-30.wmv:");
    EXPECT_EQ(entryPath(entries[3]), "/b/2013-05-15-[Kamera_2]-10-15-30.wmv");
}

TEST(RecordingLimits, MinutesAndMebibytesBecomeSecondsAndBytes) {
    // 9999 * 1048576 is 10484711424, which does not fit in 32 bits, so the product has to be
    // formed in a 64-bit type.
    EXPECT_EQ(recordingSizeLimitBytes(true, 9999), int64_t(10484711424));
    // With the flag off the result is zero, whatever number is stored beside it.
    EXPECT_EQ(recordingSizeLimitBytes(false, 9999), 0);
    EXPECT_EQ(recordingSizeLimitBytes(true, 100), int64_t(104857600));
    EXPECT_EQ(recordingTimeLimitSeconds(true, 60), 3600);
    EXPECT_EQ(recordingTimeLimitSeconds(false, 60), 0);
}
