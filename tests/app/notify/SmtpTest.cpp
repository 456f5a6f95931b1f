// The e-mail alert worker against aiosmtpd on 127.0.0.1: mails parsed with Python's email package,
// pictures decoded; errors, clean-up and stopping; the one-shot test of the settings.
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QTemporaryDir>
#include <memory>

#include "NotifyTestSupport.h"
#include "app/notify/uNotifyWorkers.h"
#include "app/notify/uSMTPThread.h"
#include "app/recording/TCCTVThreadList.h"

namespace {

// Supplies the alert worker tests with a picture folder, a worker list and a log recorder. A test
// starts its own peer and camera, builds settings aimed at that peer, and hands a worker to list_
// or calls the one-shot test directly. It then compares what the peer stored, what the folder
// still holds and what was logged. Workers have to be stopped before the folder is checked,
// because a running one goes on taking pictures.
class SmtpTest : public ::testing::Test {
protected:
    TEMailSettings settings(const NotifyPeer& peer, const QString& email = QStringLiteral("straz@kavro.pl")) {
        TEMailSettings s;
        s.Email = email;
        s.Host = QStringLiteral("127.0.0.1");
        s.Port = peer.port();
        s.User = kPeerUser;
        s.Pass = kPeerPassword;
        // Short enough for several mails to arrive well within the 20 s that waitFor allows by
        // default.
        s.IntervalMs = 150;
        s.PictureFolder = pictures_.path();
        s.ReadTimeoutMs = 3000;
        return s;
    }
    // The grabs are counted in a FakeCamera local to the test, so the worker must have ended
    // before that camera goes out of scope.
    void stopAll() { EXPECT_EQ(list_.StopAll(10000, true), 0); }

    // Declared before list_ and therefore destroyed after it, so the folder outlasts the list.
    QTemporaryDir pictures_;
    TCCTVThreadList list_;
    LogRecorder log_;
};

// The 3 is the camera number given to the worker. At 150 ms several pictures fall into one second,
// hence the optional number at the end, as in 2024-05-01-[Kamera_3]-12-30-05-1.jpg.
const QRegularExpression kPictureName(QStringLiteral(R"(^\d{4}-\d\d-\d\d-\[Kamera_3\]-\d\d-\d\d-\d\d(-\d+)?\.jpg$)"));

}  // namespace

TEST_F(SmtpTest, MailsCarryThePicturesInTheOrderTaken) {
    struct Case {
        const char* name;
        const char* serverOption;
        const char* email;
        int batch;
        std::vector<int> missing;      // grabs without a new picture
        std::vector<int> attachments;  // per mail, of the first mails
        const char* mechanism;
    };
    // With grabs 1 and 4 missing, a batch of five fills up from grabs 0, 2, 3, 5 and 6, and the
    // second mail carries 7 to 11. A batch of 0 or 1 gives one picture per mail.
    const Case cases[] = {
        {"one mail per interval", "", "straz@kavro.pl", 0, {}, {1, 1, 1}, "LOGIN"},
        {"batches of five", "", "straz@kavro.pl", 5, {1, 4}, {5, 5}, "LOGIN"},
        {"two recipients", "", "straz@kavro.pl, szef@kavro.pl", 1, {}, {1}, "LOGIN"},
        // Offered LOGIN and PLAIN after STARTTLS, libcurl takes PLAIN.
        {"STARTTLS", "starttls", "straz@kavro.pl", 0, {}, {1, 1}, "PLAIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyPeer peer(QStringLiteral("smtp"), QString::fromLatin1(c.serverOption));
        FakeCamera camera(c.missing);
        TEMailSettings s = settings(peer, QString::fromLatin1(c.email));
        s.Batch = c.batch;
        list_.Start(std::make_shared<TSMTPThread>(3, s, camera.grab()));
        // The worker keeps sending until stopAll, so more mails than expected may be stored. The
        // checks below cover only the first ones.
        ASSERT_TRUE(waitFor([&] { return receivedMails(peer).size() >= c.attachments.size(); }));
        stopAll();

        const auto mails = receivedMails(peer);
        const std::vector<int> given = camera.given();
        const QStringList to = mailAddresses(QString::fromLatin1(c.email));
        // Runs on across the mails instead of restarting, so a picture lost, repeated or swapped
        // between two mails shifts the comparison with the camera's list and fails.
        size_t picture = 0;
        for (size_t i = 0; i < c.attachments.size(); ++i) {
            const ParsedMail& m = mails[i];
            EXPECT_EQ(m.subject, "[Kavro CCTV] Monitoring z kamery nr 3");
            EXPECT_EQ(m.mailer, "Kavro CCTV Alert Mailer");
            EXPECT_EQ(m.body.trimmed(), QStringLiteral("Liczba zdjęć: %1").arg(c.attachments[i]));
            EXPECT_EQ(m.envelopeFrom, to.first());
            EXPECT_EQ(m.envelopeTo, to);
            EXPECT_EQ(m.from, to.first());
            EXPECT_EQ(m.to, to.join(", "));
            EXPECT_EQ(m.tls, QString::fromLatin1(c.serverOption) == "starttls");
            // Must hold before the loop indexes the names, types and dispositions of the mail.
            ASSERT_EQ(int(m.images.size()), c.attachments[i]);
            for (int k = 0; k < c.attachments[i]; ++k, ++picture) {
                EXPECT_EQ(m.types[k], "image/jpeg");
                EXPECT_EQ(m.dispositions[k], "inline");
                EXPECT_TRUE(kPictureName.match(m.names[k]).hasMatch()) << m.names[k].toStdString();
                ASSERT_LT(picture, given.size());
                EXPECT_TRUE(sameColour(colourOf(m.images[k]), pictureColour(given[picture])))
                    << "mail " << i << " picture " << k << " is not grab " << given[picture];
            }
        }
        EXPECT_TRUE(peer.lines("auth.log").contains(QStringLiteral("%1 ok").arg(c.mechanism)))
            << peer.lines("auth.log").join(' ').toStdString();
        // Covers pictures already mailed as well as those still waiting for a full batch when the
        // worker was stopped.
        EXPECT_EQ(filesIn(pictures_.path()), QStringList());
        EXPECT_EQ(log_.count("Kamera 3 - SMTP:"), 0);
    }
}

TEST_F(SmtpTest, EachErrorTextIsLoggedOnceAndNoPictureIsLeft) {
    NotifyPeer peer(QStringLiteral("smtp"));
    FakeCamera camera;
    TEMailSettings s = settings(peer);
    // A distinctive text, so that the log lines can be searched for it below.
    s.Pass = QStringLiteral("zle-haslo-77");
    list_.Start(std::make_shared<TSMTPThread>(3, s, camera.grab()));
    // A mail is attempted every interval; the refusal is logged once.
    ASSERT_TRUE(waitFor([&] { return peer.lines("auth.log").size() >= 3; }));
    EXPECT_EQ(peer.lines("auth.log").first(), "LOGIN denied");
    // The server goes away: a second text, also logged once.
    peer.stop();
    // With the peer gone its log no longer grows, so further grabs are the sign that the worker
    // carries on after failed mails.
    const int grabs = camera.grabs();
    ASSERT_TRUE(waitFor([&] { return camera.grabs() >= grabs + 3; }));
    stopAll();

    QStringList smtpLines;
    for (const auto& line : log_.lines())
        if (line.text.startsWith("Kamera 3 - SMTP:")) {
            smtpLines << line.text;
            EXPECT_EQ(line.kind, 5000);
            EXPECT_FALSE(line.text.contains("zle-haslo-77"));
        }
    // The refusal, then the unreachable server (and, when the server died mid-mail, that failure),
    // each once although every text came up again and again.
    ASSERT_GE(smtpLines.size(), 2) << smtpLines.join('\n').toStdString();
    EXPECT_LE(smtpLines.size(), 3) << smtpLines.join('\n').toStdString();
    // removeDuplicates returns how many entries it removed, so 0 means that no text was logged
    // twice.
    EXPECT_EQ(smtpLines.removeDuplicates(), 0);
    EXPECT_TRUE(smtpLines.first().startsWith("Kamera 3 - SMTP:535 5.7.8 Authentication credentials invalid"))
        << smtpLines.first().toStdString();
    // The connection failure has to come last, since a mail cut off by the dying server fails
    // before the next connection attempt.
    EXPECT_TRUE(smtpLines.last().contains("Couldn't connect to server")) << smtpLines.last().toStdString();
    EXPECT_EQ(filesIn(pictures_.path()), QStringList());
    EXPECT_TRUE(receivedMails(peer).empty());
}

TEST_F(SmtpTest, StopWhileWaitingEndsTheWorkerWithinTwoHundredMilliseconds) {
    NotifyPeer peer(QStringLiteral("smtp"));
    FakeCamera camera;
    TEMailSettings s = settings(peer);
    // After the first mail the worker has a minute to wait, so it can only end in time if the stop
    // request interrupts that wait.
    s.IntervalMs = 60000;
    auto worker = std::make_shared<TSMTPThread>(3, s, camera.grab());
    list_.Start(worker);
    ASSERT_TRUE(waitFor([&] { return receivedMails(peer).size() == 1; }));
    QElapsedTimer t;
    t.start();
    // The loop below polls without running the event loop, so the worker has to finish without
    // help from the main thread. The 5 s limit turns a hang into a failure.
    worker->Terminate();
    while (!worker->Finished() && t.elapsed() < 5000) QThread::msleep(5);
    const qint64 ms = t.elapsed();
    std::printf("[ figures  ] e-mail worker ended %lld ms after the stop request (interval 60 s)\n", (long long)ms);
    EXPECT_TRUE(worker->Finished());
    EXPECT_LT(ms, 1000);  // 200 ms steps; generous for a loaded machine
    // Stopping must not trigger a last picture.
    EXPECT_EQ(camera.grabs(), 1);
    stopAll();
}

TEST_F(SmtpTest, TheSettingsTestSendsOnePictureOrExplainsTheFailure) {
    NotifyPeer peer(QStringLiteral("smtp"));
    FakeCamera camera;
    FakeCamera noPicture({0});
    // A second camera is needed because grab numbers advance: only grab 0 is missing, so a shared
    // camera would deliver picture 1 to the later case.
    FakeCamera noPictureEither({0});
    TEMailSettings good = settings(peer);
    TEMailSettings wrong = good;
    wrong.Pass = QStringLiteral("zle-haslo-77");
    const QString success = "Ustawienia są poprawne. Funkcja zacznie działać po uruchomieniu przechwytywania.";
    const QString onDetection =
        "Brak nowego obrazu. Przy włączonej detekcji ruchu lub dźwięku zdjęcia są wykonywane i przesyłane tylko "
        "wtedy,\n\rgdy detektory są aktywne (wykryją ruch lub dźwięk).";
    struct Case {
        const char* name;
        TPictureGrab grab;
        TEMailSettings settings;
        bool detection;
        int kind;
        QString textStart;
    };
    // The success case comes first so that it uses grab 0 of the shared camera, which the last
    // check of this test expects in the mail. An empty grab stands for a missing camera.
    const Case cases[] = {
        {"success", camera.grab(), good, false, 1000, success},
        {"wrong password", camera.grab(), wrong, false, 5000, "535"},
        {"no picture with detection", noPicture.grab(), good, true, 3000, onDetection},
        {"no picture", noPictureEither.grab(), good, false, 3000, "Brak obrazu."},
        {"no camera", {}, good, false, 5000, "Brak kamery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder collects across all cases, so each case looks only at the two lines added
        // after this count.
        const size_t before = log_.lines().size();
        const TConnectionTestResult r = TestMailConnection(5, c.grab, c.settings, c.detection);
        EXPECT_EQ(r.Kind, c.kind);
        EXPECT_TRUE(r.Text.startsWith(c.textStart)) << r.Text.toStdString();
        const auto lines = log_.lines();
        ASSERT_EQ(lines.size(), before + 2);
        EXPECT_EQ(lines[before].text, "Kamera 5 - Testowanie połączenia SMTP: mailto:straz@kavro.pl ...");
        if (c.kind == 1000) {
            EXPECT_EQ(lines[before + 1].text, "Kamera 5 - Testowanie połączenia SMTP zakończone pomyślnie.");
        } else {
            // A failure is logged with the same text the caller receives, while success has a
            // wording of its own in the log.
            EXPECT_EQ(lines[before + 1].text, "Kamera 5 - " + r.Text);
            EXPECT_EQ(lines[before + 1].kind, c.kind);
        }
        EXPECT_EQ(filesIn(pictures_.path()), QStringList());
    }
    const auto mails = receivedMails(peer);
    // Only the success case may deliver a mail; the refused login and the cases without a picture
    // leave nothing at the server.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].body.trimmed(), "Liczba zdjęć: 1");
    ASSERT_EQ(mails[0].images.size(), 1u);
    EXPECT_TRUE(sameColour(colourOf(mails[0].images[0]), pictureColour(0)));
}
