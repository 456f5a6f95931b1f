// The workers in the running station: the capture switch starts them through the hooks for the
// cameras that send, with pictures of a real capture object on the test pattern; a mail server that
// goes silent mid-mail costs one log line while the camera keeps recording, and mail resumes when
// the server answers again.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QImage>
#include <atomic>

#include "NotifyTestSupport.h"
#include "app/notify/uNotifyWorkers.h"
#include "app/notify/uSMTPThread.h"
#include "tests/app/recording/RecordingTestSupport.h"

namespace {

class CaptureLoopTest : public RecordingControlTest {
protected:
    void setMail(int id, const NotifyPeer& peer, double minutes) {
        db_.ExecStatement(QStringLiteral("UPDATE CamProps SET EMailSend = TRUE, EMailSendHost = '127.0.0.1', "
                                         "EMailSendPort = ?, EMailSendUser = ?, EMailSendPass = ?, "
                                         "EMailSendEmail = 'straz@kavro.pl', EMailSendFreq = ?, EMailSendAgre = 0 "
                                         "WHERE Id = ?"),
                          {peer.port(), kPeerUser, kPeerPassword, minutes, id});
    }
    int linesStarting(const QString& start) {
        int n = 0;
        for (const auto& e : events()) n += e.text.startsWith(start);
        return n;
    }
    std::string eventTexts() {
        std::string out;
        for (const auto& e : events()) out += std::to_string(e.camNo) + " " + e.text.toStdString() + "\n";
        return out;
    }
    qint64 recordedBytes(const QString& folder) {
        qint64 n = 0;
        for (const QString& f : wmvFiles(folder)) n += QFileInfo(QDir(folder).filePath(f)).size();
        return n;
    }
};

}  // namespace

TEST_F(CaptureLoopTest, CaptureStartsTheWorkersOfTheSendingCamerasAndStopEndsThem) {
    NotifyPeer smtp(QStringLiteral("smtp"));
    const QString k1 = newFolder("k1");
    setCamera(1, true, k1);
    TCameraChannel* channel1 = addCapture(1, k1);
    // The camera shows its picture before capture starts, as in the station.
    channel1->call([](TKvAsfCap& cap) { cap.SetState(2); });
    setMail(1, smtp, 5.0 / 60);
    // Upload to port 21 of this machine, where no server listens: one error line.
    db_.ExecStatement(QStringLiteral("UPDATE CamProps SET FTPUpload = TRUE, FTPUploadHost = '127.0.0.1', "
                                     "FTPUploadFreq = ? WHERE Id = 1"),
                      {5.0 / 60});
    // Camera 2 uploads too but has no capture object; it asks for no pause, which is replaced by
    // the default and logged once.
    setCamera(2, true, newFolder("k2"), false);
    db_.ExecStatement(QStringLiteral("UPDATE CamProps SET FTPUpload = TRUE, FTPUploadHost = '127.0.0.1', "
                                     "FTPUploadFreq = 0 WHERE Id = 2"));
    TRecordingControl control(&db_, channels_);
    installNotifyWorkers(control);

    control.StartStopCapture(true);
    EXPECT_EQ(control.EMailThreads.Count(), 1);
    EXPECT_EQ(control.FtpThreads.Count(), 2);
    // The first pictures after Start may find no picture yet (the graph is being rebuilt for the
    // recording); each such try costs an interval. Runs here took 5 to 51 s until the first mail,
    // which is itself a fault to find; this wait only keeps the rest of the test meaningful.
    ASSERT_TRUE(spinUntil([&] { return receivedMails(smtp).size() == 1; }, 120000)) << eventTexts();
    const auto mails = receivedMails(smtp);
    ASSERT_EQ(mails[0].images.size(), 1u);
    const QImage picture = QImage::fromData(mails[0].images[0], "JPEG");
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(status(1).VideoWidth, status(1).VideoHeight));
    EXPECT_EQ(mails[0].subject, "[Kavro CCTV] Monitoring z kamery nr 1");
    EXPECT_EQ(countEvents("FTP: częstotliwość krótsza niż 5 sekund; użyto domyślnej (co 1 minutę)."), 1);
    ASSERT_TRUE(spinUntil([&] { return linesStarting("FTP:Failed to connect") == 1; }, 20000)) << eventTexts();
    EXPECT_EQ(countEvents("FTP:Brak kamery"), 1) << eventTexts();

    control.StartStopCapture(false);
    EXPECT_EQ(control.EMailThreads.Count(), 0);
    EXPECT_EQ(control.FtpThreads.Count(), 0);
    EXPECT_EQ(linesStarting("SMTP:"), 0) << eventTexts();
}

TEST_F(CaptureLoopTest, AServerSilentMidMailCostsOneLineAndTheCameraKeepsRecording) {
    NotifyPeer smtp(QStringLiteral("smtp"));
    const QString k1 = newFolder("k1");
    setCamera(1, true, k1);
    TCameraChannel* channel = addCapture(1, k1);
    TRecordingControl control(&db_, channels_);
    control.StartStopCapture(true);
    ASSERT_TRUE(status(1).RecordToFile);

    std::atomic<int> grabs{0};
    const TPictureGrab cameraGrab = channelPictureGrab(channel);
    TEMailSettings s = readEMailSettings({{"EMailSendEmail", "straz@kavro.pl"}, {"EMailSendHost", "127.0.0.1"},
                                          {"EMailSendPort", smtp.port()}, {"EMailSendUser", kPeerUser},
                                          {"EMailSendPass", kPeerPassword}});
    s.IntervalMs = 300;
    s.ReadTimeoutMs = 1000;
    QTemporaryDir pictures;
    s.PictureFolder = pictures.path();
    control.EMailThreads.Start(std::make_shared<TSMTPThread>(1, s, [&] {
        ++grabs;
        return cameraGrab();
    }));
    ASSERT_TRUE(spinUntil([&] { return receivedMails(smtp).size() >= 1; }, 20000));

    // Silent after the mail's data: every attempt times out.
    QFile flag(smtp.path("silent"));
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    const size_t before = receivedMails(smtp).size();
    const int grabsBefore = grabs;
    const qint64 bytesBefore = recordedBytes(k1);
    ASSERT_TRUE(spinUntil([&] { return grabs >= grabsBefore + 3; }, 30000));
    EXPECT_EQ(receivedMails(smtp).size(), before);
    if (linesStarting("SMTP:") != 1) ADD_FAILURE() << eventTexts();
    EXPECT_TRUE(status(1).RecordToFile);
    EXPECT_EQ(status(1).State, 2);
    EXPECT_GT(recordedBytes(k1), bytesBefore);

    // The server answers again: mail resumes with the camera's pictures.
    ASSERT_TRUE(QFile::remove(smtp.path("silent")));
    ASSERT_TRUE(spinUntil([&] { return receivedMails(smtp).size() >= before + 2; }, 20000));
    const auto mails = receivedMails(smtp);
    EXPECT_FALSE(QImage::fromData(mails.back().images.at(0), "JPEG").isNull());
    EXPECT_EQ(linesStarting("SMTP:"), 1) << eventTexts();
    EXPECT_EQ(filesIn(pictures.path()).size(), 0);

    control.StartStopCapture(false);
    EXPECT_EQ(control.EMailThreads.Count(), 0);
}
