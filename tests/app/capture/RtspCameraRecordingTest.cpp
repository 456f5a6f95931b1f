// An RTSP camera recorded by a capture object: the suite's GStreamer RTSP camera streams H.264 or
// H.265 at 640x480; the network camera source receives and decodes it, the recording has the
// camera's size and a picture that moves, and when the camera goes away and comes back the source
// says so once each way and the recording goes on.
#include <QDir>
#include <QProcess>
#include <set>

#include "CaptureFixture.h"
#include "common/KavroCCTVConsts.h"
#include "platform/com/ComRuntime.h"

namespace {

// Starts the RTSP camera with `options`; its port, or 0.
int startRtspCamera(QProcess& camera, const QStringList& options) {
    camera.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(KAVRO_SOURCE_DIR "/tests/filters/netcam/rtsp_server.py")} + options);
    if (!camera.waitForStarted(5000) || !camera.waitForReadyRead(30000)) return 0;
    return camera.readLine().trimmed().toInt();
}

// Distinct pictures among the frames of a video file (ffmpeg's per-frame MD5 at 64 x 48).
size_t distinctFrames(const std::string& file, size_t* frames) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-i", QString::fromStdString(file), "-vf", "scale=64:48", "-f", "framemd5", "-"});
    p.waitForFinished(60000);
    std::set<QByteArray> seen;
    *frames = 0;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith('#') || line.trimmed().isEmpty()) continue;
        ++*frames;
        seen.insert(line.split(',').last().trimmed());
    }
    return seen.size();
}

}  // namespace

TEST_F(CaptureTest, AnRtspCameraIsRecordedAndReconnectsAfterARestart) {
    ASSERT_EQ(registerModule(KAVRO_NSF_MODULE_PATH), S_OK) << lastModuleError();
    for (const char* codec : {"h264", "h265"}) {
        SCOPED_TRACE(codec);
        const QStringList options = {"--codec", codec, "--size", "640x480", "--fps", "25"};
        QProcess camera;
        const int port = startRtspCamera(camera, options);
        ASSERT_GT(port, 0) << camera.readAllStandardError().toStdString();

        const std::string recordings = recordingsFolder() + "/rec-" + codec;
        QDir().mkpath(QString::fromStdString(recordings));
        const size_t firstLine = lines().size();
        auto logged = [&](const std::string& text) {
            const auto all = lines();
            return std::count_if(all.begin() + long(firstLine), all.end(),
                                 [&](const LogLine& l) { return l.text.find(text) != std::string::npos; });
        };
        {
            auto cap = makeCapture(1);
            ASSERT_NO_FATAL_FAILURE(useNetworkCamera(*cap, "rtsp://127.0.0.1:" + std::to_string(port) + "/stream"));
            cap->SetFrameRate(25);
            cap->SetVideoPreview(false);
            cap->SetRecordToFile(true);
            cap->SetOutputFolder(recordings);
            cap->SetProfileText(storedProfile(2));
            cap->SetState(2);
            spinFor(6000);

            // The camera goes away: lost once; it comes back on the same port: restored once.
            camera.kill();
            camera.waitForFinished(3000);
            ASSERT_TRUE(spinUntil([&] { return logged("Utracono połączenie z kamerą sieciową") == 1; }, 30000));
            QProcess again;
            ASSERT_EQ(startRtspCamera(again, options + QStringList{"--port", QString::number(port)}), port);
            ASSERT_TRUE(spinUntil([&] { return logged("Przywrócono połączenie z kamerą sieciową.") == 1; }, 60000));
            spinFor(3000);
            EXPECT_EQ(logged("Utracono połączenie z kamerą sieciową"), 1) << "one line per episode";
            cap->SetState(0);
            again.kill();
            again.waitForFinished(3000);
        }
        std::vector<std::string> files;
        for (const QString& n : QDir(QString::fromStdString(recordings)).entryList({"*.wmv"}, QDir::Files, QDir::Name))
            files.push_back(recordings + "/" + n.toStdString());
        ASSERT_GE(files.size(), 1u);
        // Every file has the camera's size; together they hold the moving picture of the whole run.
        size_t frames = 0, distinct = 0;
        for (const std::string& file : files) {
            const std::string size = runCommand(
                "ffprobe -v error -select_streams v:0 -show_entries "
                "stream=width,height -of csv=p=0 '" +
                file + "'");
            EXPECT_EQ(size, "640,480\n") << file;
            size_t n = 0;
            const size_t d = distinctFrames(file, &n);
            std::printf("%s: %s, %zu frames, %zu distinct\n", codec, file.c_str(), n, d);
            frames += n;
            distinct += d;
        }
        EXPECT_GT(frames, 150u);
        EXPECT_GT(distinct, 100u) << "the ball moves";
    }
}
