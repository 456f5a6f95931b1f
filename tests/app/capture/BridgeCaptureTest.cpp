// Cameras on the channels of a shared multi-input card (the synthetic "Kavro Test DVR"): the
// listing offers "<card> #Ch.N", four cameras record four files in which every frame shows their
// own input, a format set by one camera reaches the others through their restart, and a kernel
// card (vivid) where the machine has one.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QApplication>
#include <QDialog>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <map>

#include "CaptureFixture.h"
#include "app/capture/uKvBridge.h"
#include "app/capture/uKvDevices.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/Registry.h"
#include "platform/media/filters/TestDvrPicture.h"

namespace {

// Shares one setup between the tests: both filter modules registered, the bridge host installed,
// and the device listing taken once as separate entries.
class BridgeCaptureTest : public CaptureTest {
protected:
    // The listing comes last, so that it is made with the modules registered and the host
    // installed. A failed registration ends the setup there, with the module's error in the
    // message.
    void SetUp() override {
        CaptureTest::SetUp();
        ASSERT_EQ(registerModule(KAVRO_BSIF_MODULE_PATH), S_OK) << lastModuleError();
        ASSERT_EQ(registerModule(KAVRO_BSOF_MODULE_PATH), S_OK) << lastModuleError();
        installBridgeHost(true);
        listing_ = splitCommaText(ListDevices(CLSID_VideoInputDeviceCategory));
    }
    // Bridge hosts and the factory are cleared before the base fixture is torn down, so no card
    // carries over into the next test.
    void TearDown() override {
        clearBridgeList();
        setBridgeFactory({});
        CaptureTest::TearDown();
    }
    QStringList listing_;
};

// Mean grey of the middle of every frame of a recording (decoded by ffmpeg, scaled down to 16 x 12).
std::vector<double> frameGreys(const std::string& file) {
    // A timeout gives an empty list, and so does a file ffmpeg cannot decode; callers have to
    // check the size.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file), "-vf", "scale=16:12", "-pix_fmt", "gray",
                            "-f", "rawvideo", "-"});
    std::vector<double> greys;
    if (!ffmpeg.waitForFinished(120000)) return greys;
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    constexpr int kW = 16, kH = 12;
    // One frame is 16 * 12 = 192 bytes, one per pixel. An incomplete frame at the end is ignored.
    for (qsizetype at = 0; at + kW * kH <= raw.size(); at += kW * kH) {
        double sum = 0;
        int n = 0;
        // Rows 3 to 8 and columns 4 to 11, 48 pixels, keep clear of the picture's edges. The cast
        // is needed because a plain char may be signed and bright pixels would count as negative.
        for (int y = 3; y < 9; ++y)
            for (int x = 4; x < 12; ++x, ++n) sum += uint8_t(raw[at + y * kW + x]);
        greys.push_back(sum / n);
    }
    return greys;
}

TEST_F(BridgeCaptureTest, ListingOffersEveryChannelOfTheCard) {
    QStringList channels = listing_.filter("Kavro Test DVR");
    EXPECT_EQ(channels, (QStringList{"Kavro Test DVR #Ch.0=test:/pci/dvr4", "Kavro Test DVR #Ch.1=test:/pci/dvr4",
                                     "Kavro Test DVR #Ch.2=test:/pci/dvr4", "Kavro Test DVR #Ch.3=test:/pci/dvr4"}));
    // A card listed twice keeps one host.
    ListDevices(CLSID_VideoInputDeviceCategory);
    // SetUp has already listed the devices once, so this was the second listing.
    EXPECT_EQ(bridgeList().size(), 1u);
    // A single-input camera stays one plain device.
    EXPECT_TRUE(listing_.contains("Kavro Test Pattern=test:pattern"));
}

// Runs the four cameras at once, then checks two things: that the card's frames were shared about
// evenly, and that no recording contains a frame of another input.
TEST_F(BridgeCaptureTest, FourCamerasRecordTheirOwnInputsEachAQuarterOfTheFrames) {
    std::vector<TKvAsfPtr<TKvAsfCap>> cameras;
    std::vector<QString> folders;
    for (int i = 0; i < 4; ++i) {
        auto cap = makeCapture(i + 1);
        folders.push_back(QString::fromStdString(recordingsFolder()) + QString("/k%1").arg(i + 1));
        ASSERT_TRUE(QDir().mkpath(folders.back()));
        // Channels count from 0, cameras and folders from 1: camera 1 records "#Ch.0" into k1.
        cap->SetVideoDevice("Kavro Test DVR #Ch." + std::to_string(i));
        ASSERT_TRUE(cap->IsBridgeChannel());
        cap->SetRecordToFile(true);
        cap->SetOutputFolder(folders.back().toStdString());
        cap->SetProfileText(storedProfile(0));
        cap->SetState(2);
        ASSERT_EQ(cap->State(), 2) << i;
        cameras.push_back(std::move(cap));
    }
    // Waits for the slowest camera, so each one has at least 25 frames when the shares are worked
    // out.
    ASSERT_TRUE(spinUntil([&] {
        for (auto& c : cameras)
            if (c->VideoBuffersPassed() < 25) return false;
        return true;
    }, 120000));
    std::vector<uint64_t> passed;
    for (auto& c : cameras) {
        // The cameras stop one after another, so the later ones may pass a few more frames. The
        // bounds below leave room for that.
        c->SetState(0);
        passed.push_back(c->VideoBuffersPassed());
    }
    uint64_t total = 0;
    for (uint64_t p : passed) total += p;
    for (int i = 0; i < 4; ++i) {
        // An even split is 0.25. With 30, 28, 29 and 27 frames the total is 114 and the first
        // share 0.26, well within 0.15 to 0.35.
        const double share = double(passed[size_t(i)]) / double(total);
        std::printf("camera %d: %llu frames, %.2f of the card's\n", i + 1,
                    static_cast<unsigned long long>(passed[size_t(i)]), share);
        EXPECT_GT(share, 0.15) << i;
        EXPECT_LT(share, 0.35) << i;
        const QStringList files = QDir(folders[size_t(i)]).entryList({"*.wmv"}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << i;
        const std::vector<double> greys = frameGreys((folders[size_t(i)] + "/" + files[0]).toStdString());
        // Needed before the loop below, which would find no foreign frame in an empty list and
        // pass.
        ASSERT_GT(greys.size(), 5u) << i;
        int other = 0;
        // Each mean grey is mapped back to the input whose picture has that brightness; the
        // comparison adds 1 for a frame of another input.
        for (double g : greys) other += testDvrInputOfLuma(g) != i;
        EXPECT_EQ(other, 0) << "camera " << i + 1 << ": " << other << " of " << greys.size()
                            << " frames show another input (first grey " << greys[0] << ")";
    }
}

// The second camera asks for another size on the same card while the first is recording; the first
// has to carry on after the change.
TEST_F(BridgeCaptureTest, AFormatSetByOneCameraRestartsTheOtherInThatFormat) {
    // Frames are counted where the writer takes them.
    auto recording = [&](TKvAsfPtr<TKvAsfCap>& cap) {
        cap->SetRecordToFile(true);
        cap->SetOutputFolder(recordingsFolder());
        cap->SetProfileText(storedProfile(0));
    };
    auto first = makeCapture(1);
    first->SetVideoDevice("Kavro Test DVR #Ch.0");
    first->SetVideoFormat(PIN_CATEGORY_CAPTURE, "320x240", "");
    recording(first);
    first->SetState(2);
    // The first camera must be recording before the second starts, or there would be no running
    // capture to restart. On a timeout the collected log lines go into the failure message.
    ASSERT_TRUE(spinUntil([&] { return first->VideoBuffersPassed() >= 5; }, 60000)) << [&] {
        std::string all;
        for (const auto& l : lines()) all += l.text + "\n";
        return all;
    }();
    auto second = makeCapture(2);
    second->SetVideoDevice("Kavro Test DVR #Ch.1");
    second->SetVideoFormat(PIN_CATEGORY_CAPTURE, "160x120", "");
    recording(second);
    second->SetState(2);
    ASSERT_TRUE(waitLogged(
        "Dostosowanie formatu wideo do formatu 160x120 ustawionego w innym kanale tej samej karty DVR...", 60000));
    // Taken after the logged format change, so the five further frames show that the first camera
    // still delivers: from 40, say, it must reach 45.
    const uint64_t before = first->VideoBuffersPassed();
    EXPECT_TRUE(spinUntil([&] { return first->VideoBuffersPassed() >= before + 5; }, 60000));
    EXPECT_TRUE(spinUntil([&] { return second->VideoBuffersPassed() >= 5; }, 60000));
    EXPECT_EQ(first->State(), 2);
    second->SetState(0);
    first->SetState(0);
}

// The kernel's test driver as a real V4L2 card with several inputs, where it can be loaded.
TEST_F(BridgeCaptureTest, VividCardSharesItsInputs) {
    QProcess modprobe;
    modprobe.start("modprobe", {"vivid", "n_devs=1", "node_types=1", "input_types=0x00"});
    const bool started = modprobe.waitForFinished(20000);
    // Loading a module needs the driver and the rights for it. Where either is lacking the test is
    // skipped, not failed, with the reason in the message.
    if (!started || modprobe.exitStatus() != QProcess::NormalExit || modprobe.exitCode() != 0)
        GTEST_SKIP() << "modprobe vivid is not available here: "
                     << (started ? modprobe.readAllStandardError().trimmed().toStdString()
                                 : modprobe.errorString().toStdString());
    // A listing entry is "name=path"; the part before the first "=" is what Create takes.
    std::string card;
    for (const QString& item : splitCommaText(ListDevices(CLSID_VideoInputDeviceCategory)))
        if (item.startsWith("vivid", Qt::CaseInsensitive)) card = item.section('=', 0, 0).toStdString();
    if (card.empty()) GTEST_SKIP() << "vivid loaded, but no vivid capture node was listed";
    TKavroCCTVBridge host(true);
    host.Create(card);
    ASSERT_GE(host.ChannelCount(), 2);
    ASSERT_EQ(host.Run(0), S_OK);
    int frames[2] = {0, 0};
    // Asks both channels in turn and counts only samples that were delivered and hold data. Three
    // from each show that the inputs are really being switched.
    ASSERT_TRUE(spinUntil([&] {
        for (int c = 0; c < 2; ++c) {
            TBridgeSample sample{};
            if (host.GetSample(c, &sample) == S_OK && sample.lActual > 0) ++frames[c];
        }
        return frames[0] >= 3 && frames[1] >= 3;
    }, 60000));
    // Run was called for channel 0 alone, so stopping it must stop the graph, even though samples
    // were fetched from channel 1 as well.
    EXPECT_EQ(host.StopChannel(0), S_OK);
    EXPECT_FALSE(host.GraphRunning());
}

}  // namespace

namespace {

// Answers the next modal dialog: the delay `value`, then "OK" or "Anuluj".
void answerDvrDialog(int value, bool ok) {
    // Has to be called before the dialog opens: ShowSettings blocks, and the queued call then runs
    // in the dialog's own event loop. The values are captured by copy because this function has
    // returned by then.
    QTimer::singleShot(0, [value, ok] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A failed assertion here leaves just the lambda, not the test that called it.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Ustawienia karty DVR");
        auto* delay = dialog->findChild<QSpinBox*>("seDelay");
        ASSERT_NE(delay, nullptr);
        delay->setValue(value);
        if (ok)
            dialog->accept();
        else
            dialog->reject();
    });
}

// Accepts one value and cancels another, then checks that the first survived.
TEST_F(BridgeCaptureTest, SettingsDialogKeepsTheSwitchDelayOnOkOnly) {
    ASSERT_EQ(bridgeList().size(), 1u);
    ComPtr<IBaseFilter> source = bridgeList()[0]->ChannelSource(2);
    ComPtr<IKavroCCTVBSoF> settings;
    ASSERT_EQ(source.as(settings), S_OK);
    answerDvrDialog(150, true);
    EXPECT_EQ(settings->ShowSettings(0), S_OK);
    // Stored under the card's name. A missing entry reads as 0 and fails the comparison.
    EXPECT_EQ(registry::getDword(RegHive::User, kRegKeyDvrSwitchDelay, "Kavro Test DVR").value_or(0), 150u);
    answerDvrDialog(300, false);
    EXPECT_EQ(settings->ShowSettings(0), S_OK);
    // Still 150 from the accepted dialog: the 300 entered before cancelling must not have been
    // written.
    EXPECT_EQ(TKavroCCTVBridge::ReadSwitchDelay("Kavro Test DVR"), 150);
}

}  // namespace
