// The whole station in one process, headless: the main window loads four synthetic cameras and a
// network camera served by ffmpeg on 127.0.0.1, shows their pictures in the 2 x 2 and 3 x 3 views,
// and "Start" / "Stop" record a file per continuously recording camera.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QToolButton>
#include <cstdio>
#include <memory>

#include "app/settings/uDatabase.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/qt/QtVideoRenderer.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::spinUntil;

// Distinct colours in a region of a picture: a live picture has dozens, an empty panel its
// background and the anti-aliased caption.
int coloursIn(const QImage& image, const QRect& r) {
    QSet<QRgb> seen;
    for (int y = r.top(); y < r.bottom(); y += 3)
        for (int x = r.left(); x < r.right(); x += 3) seen.insert(image.pixel(x, y));
    return int(seen.size());
}

class StationTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::prepareStationProcess(4);
        ASSERT_NO_FATAL_FAILURE(
            apptest::registerModules({KAVRO_VF_MODULE_PATH, KAVRO_AF_MODULE_PATH, KAVRO_NSF_MODULE_PATH}));

        // The network camera: the suite's camera server streaming three JPEG pictures of an ffmpeg
        // test source as motion JPEG, ten per second.
        const QString folder = QString::fromStdString(station_.root());
        ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                    {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-frames:v",
                                     "3", folder + "/frame%d.jpg"}),
                  0);
        QFile config(folder + "/camera.json");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(R"({"routes": {"/camera.mjpg": {"kind": "mjpeg", "delay_ms": 100, "files": )"
                                    R"(["%1/frame1.jpg", "%1/frame2.jpg", "%1/frame3.jpg"]}}})")
                         .arg(folder)
                         .toUtf8());
        config.close();
        // By the source folder, not __FILE__ (a compiler launcher may make that relative to the build).
        const QString server = QStringLiteral(KAVRO_SOURCE_DIR "/tests/filters/netcam/camera_server.py");
        // Should the server end at once, what it said on stderr goes into the failure message; it
        // is started again up to twice.
        QString failures;
        for (int attempt = 0; attempt < 3 && port_ <= 0; ++attempt) {
            camera_.start(QStringLiteral("/usr/bin/python3"), {server, config.fileName()});
            if (camera_.waitForStarted(5000) && camera_.waitForReadyRead(10000))
                port_ = camera_.readLine().trimmed().toInt();
            if (port_ > 0) break;
            camera_.kill();
            camera_.waitForFinished(3000);
            failures += QStringLiteral("attempt %1: exit %2, %3\n")
                            .arg(attempt + 1)
                            .arg(camera_.exitCode())
                            .arg(QString::fromLocal8Bit(camera_.readAllStandardError()));
        }
        if (!failures.isEmpty()) std::fprintf(stderr, "camera server: %s", failures.toLocal8Bit().constData());
        ASSERT_GT(port_, 0) << failures.toStdString();

        recordings_ = QString::fromStdString(station_.root()) + "/rec";
        QDir().mkpath(recordings_);
        apptest::RawDb raw(station_.databasePath());
        const struct {
            int id;
            const char* device;
            bool motion;
        } cams[] = {{1, "Kavro Test Pattern", false},
                    {2, "Kavro Test Pattern #No.2", false},
                    {3, "Kavro Test Pattern #No.3", false},
                    {4, "Kavro Still Pattern", true},
                    {5, "Kavro Network Camera", false}};
        for (const auto& c : cams)
            raw.exec(QStringLiteral("UPDATE CamProps SET Enabled = 1, VideoEnabled = 1, AudioEnabled = 0, "
                                    "VideoSource = ?, VideoPreview = 1, Storing = 1, MotionDetection = ?, "
                                    "MotionDetectionLevel = 20, RecordingOutput = ? WHERE Id = ?"),
                     {QString::fromUtf8(c.device), c.motion, recordings_ + "/", c.id});
        raw.exec(QStringLiteral("UPDATE CamProps SET IPCamURL = ? WHERE Id = 5"),
                 {QStringLiteral("http://127.0.0.1:%1/camera.mjpg").arg(port_)});
        raw.exec(QStringLiteral("UPDATE AppProps SET LastView = 'bb14', Autocap = 0"));
    }

    void TearDown() override {
        if (window_) window_->ShutdownMainWindow();
        window_.reset();
        camera_.kill();
        camera_.waitForFinished(3000);
        setenv("KAVRO_TEST_DEVICES", "1", 1);
    }

    QStringList recordings() const {
        return QDir(recordings_).entryList({QStringLiteral("*.wmv")}, QDir::Files, QDir::Name);
    }

    apptest::InstalledStation station_;
    QProcess camera_;
    int port_ = 0;
    QString recordings_;
    std::unique_ptr<TfKavroCCTV> window_;
};

TEST_F(StationTest, LoadsFiveCamerasShowsTheirPicturesAndRecordsThemBetweenStartAndStop) {
    StartupOptions options;
    options.noSplash = true;
    window_ = std::make_unique<TfKavroCCTV>(options);
    ASSERT_TRUE(window_->InitMainWindow(station_.databasePath()));
    window_->resize(1200, 900);
    window_->show();
    ASSERT_TRUE(spinUntil([&] { return window_->ribbon()->isEnabled(); }, 20000));

    // 2 x 2: cameras 1-4 in their quarters of the preview box; the still pattern is a picture too.
    window_->SelectViewButton(QStringLiteral("bb14"));
    spinUntil([] { return false; }, 2500);
    QWidget* box = window_->findChild<QWidget*>(QStringLiteral("pPrev"));
    ASSERT_NE(box, nullptr);
    const QImage four = box->grab().toImage();
    four.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/station-2x2.png"));
    const int w = four.width() / 2, h = four.height() / 2;
    for (int i = 0; i < 4; ++i) {
        const QRect quarter((i % 2) * w + 8, (i / 2) * h + 8, w - 16, h - 16);
        EXPECT_GT(coloursIn(four, quarter), 24) << "camera " << i + 1;
    }
    // 3 x 3: the network camera's picture in the middle cell; cells 6-9 stay empty panels.
    window_->SelectViewButton(QStringLiteral("bb19"));
    ASSERT_TRUE(spinUntil(
        [&] {
            const QImage nine = box->grab().toImage();
            const int cw = nine.width() / 3, ch = nine.height() / 3;
            return coloursIn(nine, QRect(cw + 6, ch + 6, cw - 12, ch - 12)) > 24;
        },
        15000))
        << apptest::RawDb(station_.databasePath())
               .column(QStringLiteral("SELECT CamID || ': ' || Text FROM EvtLog ORDER BY rowid"))
               .join('\n')
               .toStdString();
    const QImage nine = box->grab().toImage();
    nine.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/station-3x3.png"));
    const int cw = nine.width() / 3, ch = nine.height() / 3;
    EXPECT_LE(coloursIn(nine, QRect(2 * cw + 6, 2 * ch + 6, cw - 12, ch - 12)), 12);  // background, caption

    // "Start", a few seconds of recording, "Stop".
    window_->ribbon()->findChild<QToolButton*>(QStringLiteral("spRec"))->click();
    spinUntil([] { return false; }, 4000);
    window_->ribbon()->findChild<QToolButton*>(QStringLiteral("spStop"))->click();
    spinUntil([] { return false; }, 500);

    const QStringList files = recordings();
    const QRegularExpression name(QStringLiteral(R"(^\d{4}-\d\d-\d\d-\[Kamera_(\d)\]-\d\d-\d\d-\d\d\.wmv$)"));
    QStringList cameras;
    for (const QString& f : files) {
        const auto m = name.match(f);
        ASSERT_TRUE(m.hasMatch()) << f.toStdString();
        cameras.append(m.captured(1));
    }
    cameras.removeDuplicates();
    cameras.sort();
    // Camera 4 watches a still picture with motion detection on: it records nothing.
    EXPECT_EQ(cameras, (QStringList{"1", "2", "3", "5"}));

    apptest::RawDb raw(station_.databasePath());
    const QStringList log = raw.column(QStringLiteral("SELECT Text FROM EvtLog ORDER BY rowid"));
    const auto at = [&](const char* text) { return log.indexOf(QString::fromUtf8(text)); };
    ASSERT_GE(at("Uruchamianie przechwytywania..."), 0) << log.join('\n').toStdString();
    EXPECT_GT(at("Przechwytywanie uruchomione"), at("Uruchamianie przechwytywania..."));
    EXPECT_GT(at("Przechwytywanie zatrzymane"), at("Przechwytywanie uruchomione"));
}

}  // namespace
