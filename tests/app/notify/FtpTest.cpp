// The FTP upload against pyftpdlib on 127.0.0.1 (active, active refused so passive, AUTH TLS): the
// latest picture under its name, copies rotated, other files untouched, a failed upload leaving the
// previous picture; the worker's kept connection, its errors and its stop; the settings' test.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <memory>

#include "NotifyTestSupport.h"
#include "app/notify/uFTPThread.h"
#include "app/notify/uFtpClient.h"
#include "app/notify/uNotifyWorkers.h"
#include "app/recording/TCCTVThreadList.h"

namespace {

// The 150 ms interval is set straight in the struct, so the five-second minimum applied to an
// interval read from a database row does not come into play.
TFtpSettings ftpSettings(const NotifyPeer& peer, const QString& path = QStringLiteral("/kamery")) {
    TFtpSettings s;
    s.Host = QStringLiteral("127.0.0.1");
    s.Port = peer.port();
    s.Path = path;
    s.User = kPeerUser;
    s.Pass = kPeerPassword;
    s.IntervalMs = 150;
    s.ReadTimeoutMs = 5000;
    return s;
}

// A file that cannot be opened reads as empty, so a missing picture shows up as a failed
// comparison in the calling test.
QByteArray fileData(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The function returns void because ASSERT_TRUE leaves with a plain return. It therefore ends this
// helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Copies are picked by isFtpCopyOf, so another camera's copies in the same folder are not counted.
QStringList copiesIn(const QString& folder, const QString& file) {
    QStringList out;
    for (const QString& name : filesIn(folder))
        if (isFtpCopyOf(name, file)) out << name;
    return out;
}

}  // namespace

// Twelve uploads with room for ten copies run the rotation past its limit, once for each server
// mode, over one client per mode.
TEST(FtpTest, TheLatestPictureStaysUnderItsNameAndCopiesRotate) {
    struct Case {
        const char* mode;
        const char* dataCommand;  // what the data connections were opened with
        bool passive;
    };
    // With "noactive" the server refuses active data connections, so the client has to end up
    // passive and use EPSV. The other two modes stay active with EPRT.
    const Case cases[] = {{"plain", "EPRT", false}, {"noactive", "EPSV", true}, {"tls", "EPRT", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        NotifyPeer peer(QStringLiteral("ftp"), QString::fromLatin1(c.mode));
        const QString folder = peer.root() + "/kamery";
        ASSERT_TRUE(QDir().mkpath(folder));
        // Another camera's picture and copies, and a name that differs only in case.
        const QStringList others = {"2obraz.jpg", "back_2024-03-07-13-05-59-120_2obraz.jpg", "OBRAZ.JPG"};
        for (const QString& name : others) writeFile(folder + "/" + name, "inny");

        TFtpClient client(ftpSettings(peer));
        for (int cycle = 0; cycle < 12; ++cycle) {
            UploadPicture(client, testPicture(cycle), "obraz.jpg", 10);
            ASSERT_EQ(fileData(folder + "/obraz.jpg"), testPicture(cycle)) << "cycle " << cycle;
            // The first upload has no earlier picture to keep, so cycle 0 leaves no copy, cycle 4
            // leaves 4, and cycle 11 leaves min(11, 10) = 10.
            EXPECT_EQ(copiesIn(folder, "obraz.jpg").size(), size_t(std::min(cycle, 10))) << "cycle " << cycle;
        }
        // Ten copies of ten different earlier pictures, the newest among them. (Which one of the
        // oldest went depends on the server's one-second times, which these quick cycles share.)
        QSet<int> kept;
        // Each copy is matched by its bytes to the picture it holds. Picture 11 is the current
        // one, so the copies come from pictures 0 to 10: eleven candidates for ten places. The set
        // would come out smaller if two copies held the same picture.
        for (const QString& name : copiesIn(folder, "obraz.jpg"))
            for (int n = 0; n <= 10; ++n)
                if (fileData(folder + "/" + name) == testPicture(n)) kept.insert(n);
        EXPECT_EQ(kept.size(), 10);
        EXPECT_TRUE(kept.contains(10) && kept.contains(9));
        for (const QString& name : others) EXPECT_EQ(fileData(folder + "/" + name), "inny") << name.toStdString();
        // One picture, ten copies and the three foreign files make 14, so a leftover from an
        // upload listed here would fail the count.
        EXPECT_EQ(filesIn(folder).size(), size_t(1 + 10 + others.size())) << filesIn(folder).join(' ').toStdString();

        // Entries are compared whole, so the log is expected to hold bare command names without
        // their arguments.
        const QStringList commands = peer.lines("commands.log");
        // One login and one change of folder for all cycles.
        EXPECT_EQ(commands.count("PASS"), 1) << commands.join(' ').toStdString();
        EXPECT_EQ(commands.count("CWD"), 1);
        EXPECT_GE(commands.count(c.dataCommand), 1) << commands.join(' ').toStdString();
        EXPECT_EQ(client.Passive(), c.passive);
        // TLS is asked for everywhere and taken where offered: the login is sent only after it.
        EXPECT_TRUE(commands.contains("AUTH"));
        // PBSZ belongs to the set-up of a protected session after AUTH has been accepted, so it
        // tells a session that really went over to TLS from one that merely asked.
        EXPECT_EQ(commands.contains("PBSZ"), QString::fromLatin1(c.mode) == "tls");
        if (QString::fromLatin1(c.mode) == "tls") {
            EXPECT_LT(commands.indexOf("AUTH"), commands.indexOf("USER"));
        }
    }
}

// With a copy count of 0 the old picture is replaced outright. No copies have to be found or
// removed, so neither a listing nor a delete may be sent.
TEST(FtpTest, WithoutCopiesOnlyThePictureIsReplaced) {
    NotifyPeer peer(QStringLiteral("ftp"));
    TFtpClient client(ftpSettings(peer, QStringLiteral("/")));
    for (int cycle = 0; cycle < 3; ++cycle) UploadPicture(client, testPicture(cycle), "obraz.jpg", 0);
    EXPECT_EQ(filesIn(peer.root()), QStringList({"obraz.jpg"}));
    EXPECT_EQ(fileData(peer.root() + "/obraz.jpg"), testPicture(2));
    const QStringList commands = peer.lines("commands.log");
    EXPECT_FALSE(commands.contains("MLSD") || commands.contains("LIST"));
    EXPECT_FALSE(commands.contains("DELE"));
}

// The new picture is first stored under ftpUploadName, so a refused store fails before the picture
// in place is touched.
TEST(FtpTest, AFailedUploadLeavesThePreviousPictureInPlace) {
    NotifyPeer peer(QStringLiteral("ftp"));
    TFtpClient client(ftpSettings(peer, QStringLiteral("/")));
    UploadPicture(client, testPicture(0), "obraz.jpg", 2);
    UploadPicture(client, testPicture(1), "obraz.jpg", 2);
    // At this point the folder holds picture 1 under its name and picture 0 as the one copy.
    const QStringList before = filesIn(peer.root());
    // The server refuses the store: a folder blocks the upload's name.
    ASSERT_TRUE(QDir().mkpath(peer.root() + "/" + ftpUploadName("obraz.jpg")));
    EXPECT_THROW(UploadPicture(client, testPicture(2), "obraz.jpg", 2), ENotifyTransfer);
    EXPECT_EQ(fileData(peer.root() + "/obraz.jpg"), testPicture(1));
    // filesIn lists files and not folders, so the blocking folder does not disturb this
    // comparison.
    EXPECT_EQ(filesIn(peer.root()), before);
    // The server accepts again: the next cycle goes through.
    ASSERT_TRUE(QDir().rmdir(peer.root() + "/" + ftpUploadName("obraz.jpg")));
    // The same client is used after the exception, so a failed transfer must leave it able to work
    // again. Pictures 0 and 1 are then the two copies.
    UploadPicture(client, testPicture(3), "obraz.jpg", 2);
    EXPECT_EQ(fileData(peer.root() + "/obraz.jpg"), testPicture(3));
    EXPECT_EQ(copiesIn(peer.root(), "obraz.jpg").size(), 2u);
}

// Two workers run one after the other against the same server: the first with the right password
// and one failed grab, the second with a wrong password.
TEST(FtpTest, TheWorkerKeepsItsConnectionLogsErrorsOnceAndStops) {
    LogRecorder log;
    TCCTVThreadList list;
    NotifyPeer peer(QStringLiteral("ftp"));
    ASSERT_TRUE(QDir().mkpath(peer.root() + "/kamery"));
    // Grab number 1, the second one, throws. The login count and the log check below show that a
    // missing picture costs neither a new login nor an FTP error line.
    FakeCamera camera({1});
    TFtpSettings s = ftpSettings(peer);
    s.Back = 2;
    list.Start(std::make_shared<TFTPThread>(6, s, camera.grab()));
    // Five grabs, one of them failed, mean that at least three pictures had their turn before the
    // fifth, enough to fill the two places for copies.
    ASSERT_TRUE(waitFor([&] { return copiesIn(peer.root() + "/kamery", "obraz.jpg").size() == 2 && camera.grabs() >= 5; }));
    EXPECT_EQ(list.StopAll(10000, true), 0);
    EXPECT_EQ(peer.lines("commands.log").count("PASS"), 1);
    EXPECT_EQ(peer.lines("commands.log").count("CWD"), 1);
    EXPECT_EQ(log.count("Kamera 6 - FTP:"), 0);

    // Wrong password: a login every interval, one line.
    TFtpSettings wrong = s;
    wrong.Pass = QStringLiteral("zle-haslo-77");
    // The server's log still holds the first worker's login, so the new logins are counted from
    // here.
    const int logins = int(peer.lines("commands.log").count("PASS"));
    auto worker = std::make_shared<TFTPThread>(6, wrong, camera.grab());
    list.Start(worker);
    // Three more logins mean that the refusal has come back repeatedly, which gives the single log
    // line expected below its meaning.
    ASSERT_TRUE(waitFor([&] { return peer.lines("commands.log").count("PASS") >= logins + 3; }));
    wrong.IntervalMs = 60000;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(list.StopAll(10000, true), 0);
    // The time is printed for information; the check is that StopAll returns 0.
    std::printf("[ figures  ] FTP worker list empty %lld ms after StopAll began\n", (long long)t.elapsed());
    int lines = 0;
    for (const auto& line : log.lines())
        if (line.text.startsWith("Kamera 6 - FTP:")) {
            ++lines;
            // 530 is the FTP reply for a refused login. The line must carry the server's reply but
            // not the password that was tried.
            EXPECT_TRUE(line.text.contains("530")) << line.text.toStdString();
            EXPECT_FALSE(line.text.contains("zle-haslo-77"));
        }
    EXPECT_EQ(lines, 1);
}

TEST(FtpTest, TheSettingsTestUploadsOnePictureWithRotation) {
    LogRecorder log;
    NotifyPeer peer(QStringLiteral("ftp"));
    FakeCamera camera;
    TFtpSettings s = ftpSettings(peer, QStringLiteral("/"));
    s.Back = 10;
    TConnectionTestResult r = TestFtpConnection(7, camera.grab(), s, false);
    EXPECT_EQ(r.Kind, 1000);
    EXPECT_EQ(r.Text, "Ustawienia są poprawne. Funkcja zacznie działać po uruchomieniu przechwytywania.");
    r = TestFtpConnection(7, camera.grab(), s, false);
    EXPECT_EQ(r.Kind, 1000);
    // The fake camera counts its grabs across both calls of grab(), so the second run uploads
    // picture 1 and picture 0 becomes the copy.
    EXPECT_EQ(fileData(peer.root() + "/obraz.jpg"), testPicture(1));
    EXPECT_EQ(copiesIn(peer.root(), "obraz.jpg").size(), 1u);
    s.Pass = QStringLiteral("zle-haslo-77");
    r = TestFtpConnection(7, camera.grab(), s, false);
    EXPECT_EQ(r.Kind, 5000);
    EXPECT_TRUE(r.Text.startsWith("530")) << r.Text.toStdString();
    const auto lines = log.lines();
    // Each of the three runs logs a line at its start and one for its result, which makes six. The
    // last is the failed login, with the same kind 5000 as its result.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "Kamera 7 - Testowanie połączenia FTP: ftp://127.0.0.1/obraz.jpg ...");
    EXPECT_EQ(lines[1].text, "Kamera 7 - Testowanie połączenia FTP zakończone pomyślnie.");
    EXPECT_EQ(lines[5].kind, 5000);
}

// Names and times disagree on purpose, so that a deletion by name would remove the wrong copy.
TEST(FtpTest, TheOldestCopyByTheServersTimeIsTheOneDeleted) {
    NotifyPeer peer(QStringLiteral("ftp"));
    // Three copies whose names do not sort as their times do.
    const QStringList names = {"back_2024-01-01-10-00-00-000_obraz.jpg", "back_2024-01-01-11-00-00-000_obraz.jpg",
                               "back_2024-01-01-09-00-00-000_obraz.jpg"};
    // The copy named 11-00 gets the time 08:00 and the one named 09-00 gets 11:00. By name the
    // third entry would be the oldest; by time it is the second.
    const int hours[] = {10, 8, 11};
    for (int i = 0; i < 3; ++i) {
        writeFile(peer.root() + "/" + names[i], "kopia");
        // Qt sets a file's time through an open file, so the copy is opened again after it has
        // been written.
        QFile f(peer.root() + "/" + names[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 1, 1), QTime(hours[i], 0)), QFileDevice::FileModificationTime));
    }
    writeFile(peer.root() + "/obraz.jpg", testPicture(0));
    TFtpClient client(ftpSettings(peer, QStringLiteral("/")));
    // The picture in place becomes a fourth copy while three are allowed, so exactly one has to
    // go.
    UploadPicture(client, testPicture(1), "obraz.jpg", 3);
    const QStringList copies = copiesIn(peer.root(), "obraz.jpg");
    EXPECT_EQ(copies.size(), 3);
    EXPECT_FALSE(copies.contains(names[1])) << copies.join(' ').toStdString();  // 08:00, the oldest
    EXPECT_TRUE(copies.contains(names[0]) && copies.contains(names[2]));
    EXPECT_EQ(fileData(peer.root() + "/obraz.jpg"), testPicture(1));
}
