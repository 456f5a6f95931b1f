// Local capture devices in the camera editor, on recorded V4L2 devices listed beside the synthetic
// ones: the lens rows of a webcam with camera control, its picture settings page opened by the
// device button while the camera captures ("Anuluj" restores, "OK" keeps), the capture level page
// of a sound card (a fake mixer), and "PAL B/G" reaching an analog grabber.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "EditorTestSupport.h"
#include "app/channel/uCameraChannels.h"
#include "app/shell/uCamPropsEditor.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uPropertyFrame.h"
#include "app/slots/uCameraSlots.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/devices/AlsaCaptureFilter.h"
#include "platform/media/devices/V4l2Provider.h"
#include "tests/app/journal/AppTestSupport.h"
#include "tests/platform/media/devices/FakeCaptureMixer.h"
#include "tests/platform/media/devices/RecordedV4l2Device.h"

namespace {

using apptest::spinUntil;

// The tests add recorded cameras and a sound card with a fake mixer to the device lists, run the
// main window with camera 2 on one of them, and check what the editor's actions did to the device.
// The device objects and the mixer state are shared by the fixture and the running filters, so a
// test reads the values straight from them. startWith() stores the camera's settings, starts the
// window and waits for the channel to run before it opens the editor. onDeviceFrame() then works
// the modal settings page from a timer, and TearDown empties the device lists again.
const char kWebcam[] = "HD Webcam C615";  // the driver's card name without its trailing blanks
const char kGrabber[] = "USB Video Grabber";
const char kMicrophone[] = "Mikrofon testowy";

class DeviceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(edtest::prepareCaptureStation(1));
        webcam_ = RecordedV4l2Device::load(recordedDevicePath("usb-webcam.v4l2"));
        grabber_ = RecordedV4l2Device::load(recordedDevicePath("usb-analog-grabber.v4l2"));
        auto source = std::make_shared<RecordedV4l2DeviceSource>();
        source->add(webcam_);
        source->add(grabber_);
        // The lambda holds its own reference to the source, so the recorded devices live as long
        // as the provider does. SetUp has to register them before startWith() lets the window look
        // for its devices.
        registerDeviceProvider(CLSID_VideoInputDeviceCategory, "recorded", [source] { return v4l2Devices(source); });
        // A local copy, because using the member inside the lambda would capture the fixture
        // itself, and the provider could then outlive it.
        auto mixer = mixer_;
        registerDeviceProvider(CLSID_AudioInputDeviceCategory, "recorded", [mixer] {
            DeviceEntry e;
            e.friendlyName = kMicrophone;
            // "null" is ALSA's own device that needs no hardware, so the capture filter can be
            // opened on a machine without a sound card.
            e.devicePath = "null";
            e.clsid = CLSID_KavroAlsaAudioCapture;
            e.create = [mixer](IBaseFilter** f) {
                // The filter gets a mixer opener tied to the shared state, so a volume set on its
                // page can be read from mixer_.
                return CAlsaCaptureFilter::Create("null", kMicrophone, f, fakeMixerOpener(mixer));
            };
            return std::vector<DeviceEntry>{e};
        });
        apptest::RawDb(station_.databasePath())
            .exec(QStringLiteral("UPDATE AppProps SET LastView = 'bb2', Autocap = 0, SchedCap = 0"));
    }
    void TearDown() override {
        // Registered again under the same category and name with an empty list, so the next test
        // does not find these devices.
        registerDeviceProvider(CLSID_VideoInputDeviceCategory, "recorded", [] { return std::vector<DeviceEntry>{}; });
        registerDeviceProvider(CLSID_AudioInputDeviceCategory, "recorded", [] { return std::vector<DeviceEntry>{}; });
    }

    // The argument is put into the UPDATE after a comma, so it must hold at least one SQL
    // assignment, and several are separated by commas.
    void startWith(const QString& assignments) {
        apptest::RawDb(station_.databasePath())
            .exec(QStringLiteral("UPDATE CamProps SET Enabled = 1, VideoEnabled = 1, VideoPreview = 1, %1 WHERE Id = 2")
                      .arg(assignments));
        ASSERT_NO_FATAL_FAILURE(window_.start(station_.databasePath()));
        window_->resize(1280, 800);
        window_->show();
        // The tests work on a camera that is already capturing, so the editor is not opened until
        // the channel reaches state 2. If it does not, the event log is printed with the failure.
        ASSERT_TRUE(spinUntil([&] { return channel()->status().State == 2; }, 30000)) << log().toStdString();
        window_->bCamSettingsClick();
        spinUntil([] { return false; }, 100);
        editor_ = window_->camPropsEditor();
        ASSERT_NE(editor_, nullptr);
        grid_ = editor_->grid();
    }
    TCameraChannel* channel() { return window_->cameraSlots()->channels().channel(2); }
    int row(const QString& field) const { return editor_->rowOf(field); }
    QString log() {
        return apptest::RawDb(station_.databasePath()).column("SELECT CamID || ': ' || Text FROM EvtLog").join('\n');
    }
    QVariant stored(const char* column) {
        return apptest::RawDb(station_.databasePath())
            .scalar(QStringLiteral("SELECT \"%1\" FROM CamProps WHERE Id = 2").arg(QLatin1String(column)), {});
    }
    // Clicks the "..." of a device row; `act` runs on the property frame while it is open (the
    // frame is modal) and must close it. False when no frame opened.
    bool onDeviceFrame(const QString& field, const std::function<void(TPropertyFrame*)>& act) {
        // Shared by pointer because the timer may fire after onDeviceFrame() has returned, when no
        // frame was opened, and local variables would be gone by then.
        struct Waiting {
            bool active = true, opened = false;
        };
        auto waiting = std::make_shared<Waiting>();
        // Queued before the click, because the click blocks in the frame's own event loop and this
        // has to run inside that loop.
        QTimer::singleShot(0, [waiting, act] {
            TPropertyFrame* frame = nullptr;
            spinUntil(
                [&] {
                    // The cast gives null for a modal widget of another kind, so the wait goes on
                    // until a property frame is visible, the click has returned or 10 seconds have
                    // passed.
                    frame = qobject_cast<TPropertyFrame*>(QApplication::activeModalWidget());
                    return !waiting->active || (frame && frame->isVisible());
                },
                10000);
            if (!waiting->active || !frame) return;
            waiting->opened = true;
            act(frame);
            if (frame->isVisible()) frame->reject();  // whatever failed, the test goes on
        });
        QWidget* editor = grid_->openEditor(row(field));
        auto* button = editor ? editor->findChild<QToolButton*>(QStringLiteral("rowButton")) : nullptr;
        if (button) button->click();  // returns when the frame has closed
        // Tells a timer that has not fired yet to give up at once instead of waiting for a frame
        // that will not come.
        waiting->active = false;
        return waiting->opened;
    }

    apptest::InstalledStation station_;
    apptest::MainWindowOnStation window_;
    std::shared_ptr<RecordedV4l2Device> webcam_, grabber_;
    // Created with the fixture, so it exists before SetUp hands it to the provider.
    std::shared_ptr<FakeMixerState> mixer_ = std::make_shared<FakeMixerState>();
    TCamPropsEditor* editor_ = nullptr;
    TPropertyGrid* grid_ = nullptr;
};

// Moves by key presses as a user would, so the page reacts to each step. The slider must be
// enabled, and the value must lie in its range and on one of its steps, because the loops end only
// when it is reached.
void slideTo(QSlider* slider, int value) {
    slider->setFocus();
    while (slider->value() < value) QTest::keyClick(slider, Qt::Key_Right);
    while (slider->value() > value) QTest::keyClick(slider, Qt::Key_Left);
}

TEST_F(DeviceSettingsTest, LensRowsTakeTheWebcamsRangesAndItsExposureReachesTheCamera) {
    // Automatic exposure starts switched on, so that the click on its check box below switches it
    // off.
    ASSERT_NO_FATAL_FAILURE(
        startWith(QStringLiteral("VideoSource = '%1', ControlLens = 1, ControlExposureAuto = 1").arg(kWebcam)));
    TPropertyModel* m = grid_->propertyModel();
    // Exposure and focus are the camera's (ranges from the driver); it has no iris.
    const int exposure = row(QStringLiteral("ControlExposure"));
    const int iris = row(QStringLiteral("ControlIris"));
    const int focus = row(QStringLiteral("ControlFocus"));
    EXPECT_TRUE(editor_->vgCamPropsEditing(exposure));
    EXPECT_FALSE(edtest::isGrey(grid_, exposure));
    EXPECT_EQ(m->row(exposure).min, 3);
    EXPECT_EQ(m->row(exposure).max, 2047);
    // A control the camera lacks stays grey even though lens control is on; the switch alone does
    // not make a row editable.
    EXPECT_FALSE(editor_->vgCamPropsEditing(iris));
    EXPECT_TRUE(edtest::isGrey(grid_, iris));
    EXPECT_TRUE(editor_->vgCamPropsEditing(focus));
    EXPECT_EQ(m->row(focus).max, 250);
    EXPECT_EQ(m->row(focus).step, 5);

    // A manual exposure typed in the editor is set on the camera by the filter settings.
    edtest::clickValue(grid_, exposure + 1);  // its "(Auto)" check box: off
    EXPECT_EQ(stored("ControlExposureAuto").toInt(), 0);
    auto* slider = edtest::openControl<QSlider>(grid_, exposure);
    ASSERT_NE(slider, nullptr);
    slider->setFocus();
    // Home goes to the driver's minimum of 3, and seven single steps lead to 10.
    QTest::keyClick(slider, Qt::Key_Home);
    for (int i = 0; i < 7; ++i) QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(stored("ControlExposure").toInt(), 10);
    // The database has the value at once, but the filter settings reach the camera later, so the
    // device is polled.
    EXPECT_TRUE(spinUntil([&] { return webcam_->controlValue("exposure_absolute") == 10; }, 10000))
        << webcam_->controlValue("exposure_absolute");
    EXPECT_EQ(webcam_->controlValue("exposure_auto"), V4L2_EXPOSURE_MANUAL);

    // Switching lens control off gives the camera its automatic exposure back.
    edtest::clickValue(grid_, row(QStringLiteral("ControlLens")));
    EXPECT_TRUE(
        spinUntil([&] { return webcam_->controlValue("exposure_auto") == V4L2_EXPOSURE_APERTURE_PRIORITY; }, 10000));
    EXPECT_TRUE(edtest::isGrey(grid_, exposure));
}

TEST_F(DeviceSettingsTest, ThePicturePageChangesTheCapturingCameraAtOnceCancelRestoresOkKeeps) {
    ASSERT_NO_FATAL_FAILURE(startWith(QStringLiteral("VideoSource = '%1'").arg(kWebcam)));
    ASSERT_TRUE(webcam_->streaming());
    // Values the page cannot produce. If the page lacks a control and the lambda returns early,
    // the checks after it fail.
    int whileOpen = -1, wbWhileOpen = -1;
    bool greyWhileAuto = false;
    QString title;
    EXPECT_TRUE(onDeviceFrame(QStringLiteral("VideoSource"), [&](TPropertyFrame* frame) {
        title = frame->windowTitle() + "|" + frame->findChild<QTabWidget*>()->tabText(0);
        // The page names its widgets "ctl" followed by the V4L2 control id, and the tests find
        // them by that name.
        auto* brightness = frame->findChild<QSlider*>(QStringLiteral("ctl%1").arg(V4L2_CID_BRIGHTNESS));
        auto* wb = frame->findChild<QSlider*>(QStringLiteral("ctl%1").arg(V4L2_CID_WHITE_BALANCE_TEMPERATURE));
        auto* autoWb = frame->findChild<QCheckBox*>(QStringLiteral("ctl%1").arg(V4L2_CID_AUTO_WHITE_BALANCE));
        if (!brightness || !wb || !autoWb) return;
        // Read before the automatic is switched off below, which is what makes the temperature
        // slider usable.
        greyWhileAuto = !wb->isEnabled();
        frame->grab().save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/device-picture-page.png"));
        slideTo(brightness, 140);
        // Read while the page is still open: the change has to reach the camera before any button
        // is pressed.
        whileOpen = webcam_->controlValue("brightness");
        autoWb->click();
        slideTo(wb, 4100);
        wbWhileOpen = webcam_->controlValue("white_balance_temperature");
        frame->findChild<QPushButton*>(QStringLiteral("bCancel"))->click();
    }));
    EXPECT_EQ(title, QStringLiteral("Kavro Video Capture|Regulacja obrazu"));
    EXPECT_TRUE(greyWhileAuto);
    EXPECT_EQ(whileOpen, 140);  // live, while the camera captures
    EXPECT_EQ(wbWhileOpen, 4100);
    // Cancel has to bring back the values from before the page was opened: brightness from 140 to
    // 128, the automatic to on, and the temperature from 4100 to 4000 even though the automatic is
    // on again.
    EXPECT_EQ(webcam_->controlValue("brightness"), 128);
    EXPECT_EQ(webcam_->controlValue("white_balance_automatic"), 1);
    EXPECT_EQ(webcam_->controlValue("white_balance_temperature"), 4000);
    EXPECT_TRUE(webcam_->streaming());

    // The page is opened a second time in the same session, which also shows that cancelling left
    // the device usable.
    EXPECT_TRUE(onDeviceFrame(QStringLiteral("VideoSource"), [&](TPropertyFrame* frame) {
        if (auto* contrast = frame->findChild<QSlider*>(QStringLiteral("ctl%1").arg(V4L2_CID_CONTRAST)))
            slideTo(contrast, 36);
        frame->findChild<QPushButton*>(QStringLiteral("bOK"))->click();
    }));
    EXPECT_EQ(webcam_->controlValue("contrast"), 36);
    EXPECT_EQ(channel()->status().State, 2);  // a local camera is not stopped around its page
}

TEST_F(DeviceSettingsTest, TheSoundCardPageSetsTheCaptureVolume) {
    // The channel still needs a picture source to reach the state startWith() waits for, so the
    // webcam is set beside the microphone.
    ASSERT_NO_FATAL_FAILURE(startWith(
        QStringLiteral("VideoSource = '%1', AudioEnabled = 1, AudioSource = '%2'").arg(kWebcam, kMicrophone)));
    EXPECT_TRUE(onDeviceFrame(QStringLiteral("AudioSource"), [&](TPropertyFrame* frame) {
        if (auto* volume = frame->findChild<QSlider*>(QStringLiteral("ctl%1").arg(AlsaCaptureControls::kVolume)))
            slideTo(volume, 28);
        frame->findChild<QPushButton*>(QStringLiteral("bOK"))->click();
    }));
    EXPECT_EQ(mixer_->volume, 28);
}

TEST_F(DeviceSettingsTest, PalBgChosenInTheEditorIsSetOnTheAnalogGrabber) {
    ASSERT_NO_FATAL_FAILURE(startWith(QStringLiteral("VideoSource = '%1'").arg(kGrabber)));
    // Makes sure the grabber starts on NTSC, so that finding PAL later can only come from the
    // change made here.
    ASSERT_EQ(grabber_->currentStandard(), uint64_t(V4L2_STD_NTSC_M | V4L2_STD_NTSC_M_JP | V4L2_STD_NTSC_M_KR));
    auto* tv = edtest::openControl<QComboBox>(grid_, row(QStringLiteral("AnalogVideoStandard")));
    ASSERT_NE(tv, nullptr);
    ASSERT_TRUE(edtest::chooseByKeys(tv, QStringLiteral("PAL B/G")));
    EXPECT_EQ(stored("AnalogVideoStandard").toInt(), 0x10);
    // The camera is rebuilt 400 ms later with the standard set on its device.
    EXPECT_TRUE(spinUntil([&] { return grabber_->currentStandard() == V4L2_STD_PAL_B; }, 30000))
        << std::hex << grabber_->currentStandard() << "\n"
        << log().toStdString();
    // Checked after the standard, because state 2 could otherwise still be that of the channel
    // before the rebuild.
    EXPECT_TRUE(spinUntil([&] { return channel()->status().State == 2; }, 30000));
}

// A device without a page of its own (the synthetic pattern) still gets the driver's sentence.
TEST_F(DeviceSettingsTest, ADeviceWithoutPagesSaysSo) {
    ASSERT_NO_FATAL_FAILURE(startWith(QStringLiteral("VideoSource = 'Kavro Test Pattern'")));
    // Has to exist before the click so that it catches the message.
    apptest::MessageBoxRecorder boxes;
    // No frame opens, so the empty action is not run and the result is false.
    EXPECT_FALSE(onDeviceFrame(QStringLiteral("VideoSource"), [](TPropertyFrame*) {}));
    // Stops the test on an empty list, since front() below needs an element.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown().front().text,
              QStringLiteral("Sterownik urządzenia nie udostepnia dodatkowych właściwości."));
}

}  // namespace
