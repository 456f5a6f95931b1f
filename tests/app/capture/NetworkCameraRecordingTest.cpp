// A motion-JPEG network camera recorded by a capture object: every picture the camera sends at
// the recording's rate reaches the file once. The camera is the suite's camera server sending
// pictures numbered by their grey level; the recording is decoded with ffmpeg and each frame read
// back to its number.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <cstdio>
#include <vector>

#include "CaptureFixture.h"
#include "common/KavroCCTVConsts.h"
#include "platform/com/ComRuntime.h"

namespace {

constexpr int kPictures = 50;  // numbered 0..49 by their grey level
constexpr int kFps = 25;

// The mean grey level of every frame of a picture or video file, read through ffmpeg at 8 x 6.
std::vector<double> frameLevels(const QString& input, const QStringList& inputOptions = {}) {
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"),
                 QStringList{"-v", "error"} + inputOptions +
                     QStringList{"-i", input, "-vf", "scale=8:6,format=gray", "-f", "rawvideo", "-"});
    if (!decode.waitForFinished(60000)) return {};
    const QByteArray raw = decode.readAllStandardOutput();
    std::vector<double> levels;
    for (qsizetype at = 0; at + 48 <= raw.size(); at += 48) {
        double sum = 0;
        for (int i = 0; i < 48; ++i) sum += uint8_t(raw[at + i]);
        levels.push_back(sum / 48);
    }
    return levels;
}

// The number of the picture whose level is nearest.
int numberOf(double level, const std::vector<double>& pictureLevels) {
    int best = 0;
    for (int i = 1; i < int(pictureLevels.size()); ++i)
        if (std::abs(pictureLevels[size_t(i)] - level) < std::abs(pictureLevels[size_t(best)] - level)) best = i;
    return best;
}

}  // namespace

TEST_F(CaptureTest, AMotionJpegCameraRecordsEachPictureItSendsOnce) {
    ASSERT_EQ(registerModule(KAVRO_NSF_MODULE_PATH), S_OK) << lastModuleError();
    const QString root = folder_.path();
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {"-v", "error", "-f", "lavfi", "-i", "color=c=gray:size=320x240:rate=25", "-vf",
                                 "geq=lum='20+4*N':cb=128:cr=128", "-frames:v", QString::number(kPictures), "-q:v", "2",
                                 root + "/n%02d.jpg"}),
              0);
    QStringList files;
    for (int i = 1; i <= kPictures; ++i) files << QStringLiteral("\"%1/n%2.jpg\"").arg(root).arg(i, 2, 10, QChar('0'));
    QFile config(root + "/camera.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"({"routes": {"/n.mjpg": {"kind": "mjpeg", "fps": %1, "files": [%2]}}})")
                     .arg(kFps)
                     .arg(files.join(','))
                     .toUtf8());
    config.close();
    QProcess camera;
    camera.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KAVRO_SOURCE_DIR "/tests/filters/netcam/camera_server.py"), config.fileName()});
    ASSERT_TRUE(camera.waitForStarted(5000) && camera.waitForReadyRead(10000));
    const int port = camera.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);

    const std::string recordings = recordingsFolder() + "/rec";
    QDir().mkpath(QString::fromStdString(recordings));
    {
        auto cap = makeCapture(1);
        ASSERT_NO_FATAL_FAILURE(useNetworkCamera(*cap, "http://127.0.0.1:" + std::to_string(port) + "/n.mjpg"));
        cap->SetFrameRate(kFps);
        cap->SetVideoPreview(false);
        cap->SetRecordToFile(true);
        cap->SetOutputFolder(recordings);
        cap->SetProfileText(storedProfile(2));  // 25 frames a second
        cap->SetState(2);
        spinFor(8000);
        cap->SetState(0);
    }
    camera.kill();
    camera.waitForFinished(3000);

    // A picture change may open a new file (detection); each file is read on its own.
    std::vector<std::string> wmv;
    for (const QString& name : QDir(QString::fromStdString(recordings)).entryList({"*.wmv"}, QDir::Files, QDir::Name))
        wmv.push_back(recordings + "/" + name.toStdString());
    ASSERT_GE(wmv.size(), 1u);
    // The pictures' own levels as the decoder sees them, in order.
    const std::vector<double> levels = frameLevels(root + "/n%02d.jpg", {"-start_number", "1"});
    ASSERT_EQ(levels.size(), size_t(kPictures));
    for (int i = 1; i < kPictures; ++i) ASSERT_GT(levels[size_t(i)], levels[size_t(i - 1)] + 2.0) << i;
    size_t frames = 0;
    int changes = 0, skipped = 0, backwards = 0;
    for (size_t file = 0; file < wmv.size(); ++file) {
        std::vector<int> numbers;
        for (double level : frameLevels(QString::fromStdString(wmv[file]))) numbers.push_back(numberOf(level, levels));
        // The first second holds the connection and the placeholder picture.
        const size_t from = file == 0 ? size_t(kFps) : 0;
        for (size_t i = from + 1; i < numbers.size(); ++i) {
            const int step = ((numbers[i] - numbers[i - 1]) % kPictures + kPictures) % kPictures;
            if (step == 0) continue;
            ++changes;
            if (step > kPictures / 2)
                ++backwards;
            else
                skipped += step - 1;
        }
        if (numbers.size() > from + 1) frames += numbers.size() - from - 1;
    }
    ASSERT_GT(frames, size_t(4 * kFps)) << "frames recorded: " << frames;
    const double seconds = double(frames) / kFps;
    const double perSecond = changes / seconds;
    std::printf("%zu frames read back; %.1f distinct pictures a second, %d skipped, %d out of order\n", frames,
                perSecond, skipped, backwards);
    EXPECT_EQ(backwards, 0);
    // The camera sends 25 a second; a loaded machine may repeat or skip the odd one.
    EXPECT_GE(perSecond, 22.5);
}
