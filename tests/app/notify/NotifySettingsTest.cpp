// Settings of the workers, picture files, copy names, listings and the hourly error rule.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "NotifyTestSupport.h"
#include "app/notify/uFTPThread.h"
#include "app/notify/uFtpClient.h"
#include "app/notify/uHourlyErrors.h"
#include "app/notify/uNotifySettings.h"
#include "app/notify/uPictureFiles.h"

// Minutes become milliseconds by rounding: 0.0833333333333333 × 60000 is a hair under 5000 and
// must still count as five seconds. 0.05 gives 3000 and is replaced by the default of 60000.
TEST(NotifySettingsTest, IntervalsBelowFiveSecondsOrNullTakeTheDefault) {
    struct Case {
        QVariant minutes;
        int ms;
        bool replaced;
    };
    // An interval of 1.0 also gives 60000 but is not a replacement, so the flag is needed to tell
    // a chosen minute from the default one.
    const Case cases[] = {
        {QVariant(), 60000, true},          {0.0, 60000, true},        {0.05, 60000, true},
        {-1.0, 60000, true},                {QStringLiteral("x"), 60000, true},
        {0.0833333333333333, 5000, false},  {0.166666666666667, 10000, false},
        {0.25, 15000, false},               {1.0, 60000, false},       {720.0, 43200000, false},
    };
    for (const Case& c : cases) {
        // The flag starts at the opposite of the expected value, so a call that left it unset
        // would fail the check.
        bool replaced = !c.replaced;
        EXPECT_EQ(notifyIntervalMs(c.minutes, &replaced), c.ms) << c.minutes.toString().toStdString();
        EXPECT_EQ(replaced, c.replaced) << c.minutes.toString().toStdString();
    }
    // Through a row: NULL columns read as their defaults.
    const TFtpSettings ftp = readFtpSettings({{"FTPUploadHost", "kamery.local"}, {"FTPUploadFreq", QVariant()}});
    EXPECT_TRUE(ftp.IntervalReplaced);
    // File and path are absent from the row altogether and still get their defaults, just as the
    // NULL interval does.
    EXPECT_EQ(ftp.File, "obraz.jpg");
    EXPECT_EQ(ftp.Path, "/");
    // 0.5 minutes is 30000 ms and above the minimum, so it is kept. EMailSendAgre ends up as the
    // batch size, and the missing port becomes 25.
    const TEMailSettings mail = readEMailSettings({{"EMailSendFreq", 0.5}, {"EMailSendAgre", 5}});
    EXPECT_EQ(mail.IntervalMs, 30000);
    EXPECT_FALSE(mail.IntervalReplaced);
    EXPECT_EQ(mail.Port, 25);
    EXPECT_EQ(mail.Batch, 5);
}

TEST(NotifySettingsTest, SummariesAndAddresses) {
    struct Case {
        const char *host, *path, *file, *summary;
    };
    // Host, path and file are joined by single slashes whether or not the parts bring their own.
    // An empty path adds nothing, and an empty file leaves no slash at the end.
    const Case cases[] = {
        {"camhost", "/", "obraz.jpg", "ftp://camhost/obraz.jpg"},
        {"camhost", "kamery/", "/obraz.jpg", "ftp://camhost/kamery/obraz.jpg"},
        {"camhost/", "/kamery", "obraz.jpg", "ftp://camhost/kamery/obraz.jpg"},
        {"camhost", "", "obraz.jpg", "ftp://camhost/obraz.jpg"},
        {"camhost", "a/b", "", "ftp://camhost/a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FTPUploadSummary(c.host, c.path, c.file), c.summary) << c.summary;
    EXPECT_EQ(EMailSendSummary("a@x.pl"), "mailto:a@x.pl");
    // Commas and semicolons both separate addresses, blanks around them are trimmed, and the empty
    // entry between two commas is dropped.
    EXPECT_EQ(mailAddresses(" a@x.pl, b@y.pl ,,c@z.pl; d@w.pl"),
              QStringList({"a@x.pl", "b@y.pl", "c@z.pl", "d@w.pl"}));
}

TEST(NotifySettingsTest, CopiesAreRecognisedByTheirExactPattern) {
    const QDateTime modified(QDate(2024, 3, 7), QTime(13, 5, 10));
    const QDateTime now(QDate(2024, 3, 7), QTime(14, 0, 59, 120));
    // The name mixes two times: hour and minute (13-05) come from the picture's modification time,
    // seconds and milliseconds (59-120) from the present moment. The picture's own 10 seconds do
    // not appear.
    EXPECT_EQ(ftpCopyName(modified, now, "obraz.jpg"), "back_2024-03-07-13-05-59-120_obraz.jpg");
    struct Case {
        const char* name;
        bool copy;
    };
    // The whole name must match, including the case of the letters and the milliseconds, which the
    // last case lacks. A looser match would let one camera's rotation delete another camera's
    // files.
    const Case cases[] = {
        {"back_2024-03-07-13-05-59-120_obraz.jpg", true},
        {"back_2024-03-07-13-05-59-120_2obraz.jpg", false},  // another camera's copy
        {"back_2024-03-07-13-05-59-120_OBRAZ.JPG", false},
        {"obraz.jpg", false},
        {"back_obraz.jpg", false},
        {"back_2024-03-07-13-05-59_obraz.jpg", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isFtpCopyOf(c.name, "obraz.jpg"), c.copy) << c.name;
}

TEST(NotifySettingsTest, ListingsGiveNamesAndTimes) {
    // MLSD times are in UTC and may carry a fraction of a second. The name is what follows the
    // facts and may contain spaces; the folder's entry is left out.
    const auto mlsd = parseMlsd("type=dir;modify=20240307120000; kamery\r\n"
                                "type=file;size=5;modify=20240307130510; obraz.jpg\r\n"
                                "type=file;size=5;modify=20240307130511.250;perm=r; z spacja.jpg\r\n");
    ASSERT_EQ(mlsd.size(), 2u);
    EXPECT_EQ(mlsd[0].Name, "obraz.jpg");
    EXPECT_EQ(mlsd[0].Modified.toUTC(), QDateTime(QDate(2024, 3, 7), QTime(13, 5, 10), Qt::UTC));
    EXPECT_EQ(mlsd[1].Name, "z spacja.jpg");
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0));
    // A Unix listing gives either a clock time or a year. Seen from 10 March 2024, "Dec 24 10:00"
    // would lie ahead in 2024, so it is read as 2023.
    const auto list = parseUnixList("drwxr-xr-x 2 u g 4096 Mar  7 12:00 kamery\r\n"
                                    "-rw-r--r-- 1 u g 5 Mar  7 13:05 obraz.jpg\r\n"
                                    "-rw-r--r-- 1 u g 5 Dec 24  2023 stary plik.jpg\r\n"
                                    "-rw-r--r-- 1 u g 5 Dec 24 10:00 zeszly.jpg\r\n",
                                    now);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Name, "obraz.jpg");
    EXPECT_EQ(list[0].Modified, QDateTime(QDate(2024, 3, 7), QTime(13, 5)));
    EXPECT_EQ(list[1].Name, "stary plik.jpg");
    EXPECT_EQ(list[1].Modified.date(), QDate(2023, 12, 24));
    EXPECT_EQ(list[2].Modified.date(), QDate(2023, 12, 24));  // no year: within the last year
}

TEST(NotifySettingsTest, AnErrorTextIsLoggedOncePerClockHourWithoutThePassword) {
    LogRecorder log;
    THourlyErrors errors(4, "SMTP:", "tajne-haslo-1");
    // Two seconds before the full hour: one second later is still hour 10, two seconds later is
    // 11:00:00. The same text may then be logged again, although far less than sixty minutes have
    // passed.
    const QDateTime t(QDate(2026, 1, 5), QTime(10, 59, 58));
    EXPECT_TRUE(errors.Report("535 odmowa", t));
    EXPECT_FALSE(errors.Report("535 odmowa", t.addSecs(1)));
    EXPECT_TRUE(errors.Report("Timeout", t.addSecs(1)));            // another text in the same hour
    EXPECT_TRUE(errors.Report("535 odmowa", t.addSecs(2)));         // 11:00, a new hour
    EXPECT_TRUE(errors.Report("login tajne-haslo-1 bad", t));       // the password is hidden
    const auto lines = log.lines();
    // Four of the five reports returned true, and each of those left one line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Kamera 4 - SMTP:535 odmowa");
    EXPECT_EQ(lines[0].kind, 5000);
    EXPECT_EQ(lines[1].text, "Kamera 4 - SMTP:Timeout");
    EXPECT_EQ(lines[3].text, "Kamera 4 - SMTP:login *** bad");
}

TEST(NotifySettingsTest, PicturesGetUniqueNamesInAPrivateFolder) {
    QTemporaryDir tmp;
    // TMPDIR decides where the private folder is made. The old value is kept because the variable
    // belongs to the whole test process and is put back at the end.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    const QString folder = privatePictureFolder();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file-type bits; what remains must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QDateTime t(QDate(2024, 3, 7), QTime(13, 5, 59));
    EXPECT_EQ(pictureFileName(2, t), "2024-03-07-[Kamera_2]-13-05-59.jpg");
    const QString a = savePictureFile(folder, 2, t, "a");
    // The same camera and second give the same name, so the second file gets "-2" and the first
    // keeps its contents.
    const QString b = savePictureFile(folder, 2, t, "b");
    EXPECT_EQ(QFileInfo(a).fileName(), "2024-03-07-[Kamera_2]-13-05-59.jpg");
    EXPECT_EQ(QFileInfo(b).fileName(), "2024-03-07-[Kamera_2]-13-05-59-2.jpg");
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), "a");
    EXPECT_EQ(fb.readAll(), "b");

    // A folder of that name that is a link elsewhere is refused, and nothing is written through it.
    QDir(folder).removeRecursively();
    QTemporaryDir elsewhere;
    // The real folder was removed just above, so that a link can take its name.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_THROW(privatePictureFolder(), std::runtime_error);
    // Removing a link deletes the link itself, not the folder it points to.
    QFile::remove(folder);
    if (savedTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", savedTmp);
}
