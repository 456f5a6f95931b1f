// The whole station in one process with two RTSP cameras of the suite (H.264 behind a Digest
// login, H.265 without one), each watching the moving ball with motion detection on: both
// pictures are shown, motion starts the recordings, the files have the cameras' size and as many
// frames as their duration holds, and the camera's password is nowhere but in its column: not in
// the error output (FFmpeg's messages included), the event log, the user's files, nor the database
// copy of the support package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QToolButton>
#include <cstdio>
#include <memory>

#include "app/channel/uCameraChannels.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "app/slots/uCameraSlots.h"
#include "app/support/uSupportPackage.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::spinUntil;

constexpr const char* kSecret = "Sekret7q";

int coloursIn(const QImage& image, const QRect& r) {
    QSet<QRgb> seen;
    for (int y = r.top(); y < r.bottom(); y += 3)
        for (int x = r.left(); x < r.right(); x += 3) seen.insert(image.pixel(x, y));
    return int(seen.size());
}

QString probe(const QString& file, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList{"-v", "error"} + args + QStringList{file});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The process's error output caught in a file for the life of the object.
class CaughtStderr {
public:
    explicit CaughtStderr(const QString& file) : file_(file) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        ok_ = std::freopen(file.toLocal8Bit().constData(), "w", stderr) != nullptr;
    }
    ~CaughtStderr() { release(); }
    bool ok() const { return ok_; }
    QByteArray release() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        QFile f(file_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString file_;
    int saved_ = -1;
    bool ok_ = false;
};

}  // namespace

TEST(RtspStationTest, TwoRtspCamerasAreShownDetectMotionAndRecordWithoutTheirPasswordLeaking) {
    apptest::InstalledStation station;
    apptest::prepareStationProcess(1);
    ASSERT_NO_FATAL_FAILURE(
        apptest::registerModules({KAVRO_VF_MODULE_PATH, KAVRO_AF_MODULE_PATH, KAVRO_NSF_MODULE_PATH}));
    QProcess h264, h265;
    const int port264 = apptest::startRtspCamera(
        h264, {"--codec", "h264", "--auth", "digest", "--credentials", QStringLiteral("jan:%1").arg(kSecret)});
    ASSERT_GT(port264, 0) << h264.readAllStandardError().toStdString();
    const int port265 = apptest::startRtspCamera(h265, {"--codec", "h265"});
    ASSERT_GT(port265, 0) << h265.readAllStandardError().toStdString();

    const QString root = QString::fromStdString(station.root());
    const QString recordings = root + "/rec";
    QDir().mkpath(recordings);
    apptest::RawDb raw(station.databasePath());
    raw.exec(QStringLiteral("UPDATE CamProps SET Enabled = 0"));
    const struct {
        int id, port;
        const char* user;
        const char* password;
    } cams[] = {{1, port264, "jan", kSecret}, {2, port265, "", ""}};
    for (const auto& c : cams)
        raw.exec(QStringLiteral("UPDATE CamProps SET Enabled = 1, VideoEnabled = 1, AudioEnabled = 0, "
                                "VideoSource = 'Kavro Network Camera', IPCamURL = ?, IPCamUser = ?, IPCamPass = ?, "
                                "FPS = 25, RecordingQuality = 3, VideoPreview = 1, Storing = 1, MotionDetection = 1, "
                                "MotionDetectionLevel = 5, RecordingOutput = ? WHERE Id = ?"),
                 {QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(c.port), QString::fromUtf8(c.user),
                  QString::fromUtf8(c.password), recordings + "/", c.id});
    raw.exec(QStringLiteral("UPDATE AppProps SET LastView = 'bb14', Autocap = 0"));

    CaughtStderr caught(root + "/stderr.txt");
    ASSERT_TRUE(caught.ok());
    {
        StartupOptions options;
        options.noSplash = true;
        auto window = std::make_unique<TfKavroCCTV>(options);
        ASSERT_TRUE(window->InitMainWindow(station.databasePath()));
        window->resize(1200, 900);
        window->show();
        ASSERT_TRUE(spinUntil([&] { return window->ribbon()->isEnabled(); }, 20000));

        // 2 x 2: both cameras' pictures in the top quarters.
        QWidget* box = window->findChild<QWidget*>(QStringLiteral("pPrev"));
        ASSERT_NE(box, nullptr);
        const auto shown = [&](int i) {
            const QImage four = box->grab().toImage();
            const int w = four.width() / 2, h = four.height() / 2;
            const QRect quarter(i * w + 8, 8, w - 16, h - 16);
            // Before its first picture (and while the camera is lost) the source shows a blue field with
            // "Brak połączenia" on it; its lettering alone has enough shades to pass a count of colours.
            int blue = 0, all = 0;
            for (int y = quarter.top(); y < quarter.bottom(); y += 4)
                for (int x = quarter.left(); x < quarter.right(); x += 4, ++all) {
                    const QRgb p = four.pixel(x, y);
                    if (qRed(p) < 24 && qGreen(p) < 24 && qBlue(p) > 200) ++blue;
                }
            return coloursIn(four, quarter) > 24 && blue * 2 < all;
        };
        EXPECT_TRUE(spinUntil([&] { return shown(0) && shown(1); }, 30000))
            << raw.column(QStringLiteral("SELECT CamID || ': ' || Text FROM EvtLog ORDER BY rowid"))
                   .join('\n')
                   .toStdString();
        box->grab().save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/station-rtsp.png"));

        // "Start": the moving ball is motion, so both record; "Stop" after a while.
        window->ribbon()->findChild<QToolButton*>(QStringLiteral("spRec"))->click();
        TCameraChannels& channels = window->cameraSlots()->channels();
        EXPECT_TRUE(spinUntil(
            [&] {
                return channels.channel(1)->status().DetectionActive && channels.channel(2)->status().DetectionActive;
            },
            30000));
        spinUntil([] { return false; }, 8000);
        window->ribbon()->findChild<QToolButton*>(QStringLiteral("spStop"))->click();
        spinUntil([] { return false; }, 1000);
        window->ShutdownMainWindow();
    }
    const QByteArray errors = caught.release();
    for (QProcess* p : {&h264, &h265}) {
        p->kill();
        p->waitForFinished(3000);
    }

    const QRegularExpression name(QStringLiteral(R"(\[Kamera_(\d)\].*\.wmv$)"));
    QSet<QString> cameras;
    for (const QString& f : QDir(recordings).entryList({QStringLiteral("*.wmv")}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(f.toStdString());
        const QString file = recordings + "/" + f;
        cameras.insert(name.match(f).captured(1));
        EXPECT_EQ(probe(file, {"-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0"}),
                  QStringLiteral("640,480"));
        const double duration =
            probe(file, {"-show_entries", "format=duration", "-of", "default=nw=1:nk=1"}).toDouble();
        const int frames = probe(file, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                        "stream=nb_read_frames", "-of", "default=nw=1:nk=1"})
                               .toInt();
        std::printf("%s: %.2f s, %d frames\n", qPrintable(f), duration, frames);
        if (duration > 2) {
            EXPECT_GT(frames, duration * 25 * 0.85);
            EXPECT_LT(frames, duration * 25 * 1.15);
        }
    }
    EXPECT_EQ(cameras, (QSet<QString>{"1", "2"}));

    // The password stays in its column: not in the error output, the logs, the user's files or the
    // support package's copy of the database.
    EXPECT_FALSE(errors.contains(kSecret)) << errors.toStdString();
    EXPECT_EQ(raw.column(QStringLiteral("SELECT Text FROM EvtLog WHERE Text LIKE '%' || ? || '%'"), {kSecret}).size(),
              0);
    QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QStringLiteral("KavroCCTV.")) || path.endsWith(QStringLiteral(".wmv"))) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        ++read;
        EXPECT_FALSE(f.readAll().contains(kSecret)) << path.toStdString();
    }
    EXPECT_GT(read, 0);
    const QString copy = root + "/package-copy.db";
    CopyDatabaseWithoutSecrets(station.databasePath(), copy);
    QFile packed(copy);
    ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
    EXPECT_FALSE(packed.readAll().contains(kSecret));
}
