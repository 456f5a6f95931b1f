// The camera slots against an installed station: real capture objects on the synthetic devices,
// the network camera module, the event log collected from the journal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/capture/uKvDevices.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uDatabase.h"
#include "app/slots/uCameraSlots.h"
#include "app/slots/uVideoWindow.h"
#include "app/settings/uCameraConfig.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/qt/QtVideoRenderer.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::spinUntil;

// Fixture that wires the slots to a real database, journal and set of channels, with a plain
// widget as the preview box. createSlots() is left to the tests, so they can first write camera
// rows or change the environment.
class CameraSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be set before createSlots() lists the devices. One test raises the number for a
        // while, so the setting is renewed for each test.
        setenv("KAVRO_TEST_DEVICES", "1", 1);
        apptest::useQtVideoRenderers();
        // The station's folders hold the machine hive the modules are registered in.
        station_ = std::make_unique<apptest::InstalledStation>();
        // A fatal failure inside registerModules would leave only that function; the wrapper makes
        // it end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(
            apptest::registerModules({KAVRO_VF_MODULE_PATH, KAVRO_AF_MODULE_PATH, KAVRO_NSF_MODULE_PATH}));
        db_.OpenSettingsDatabase(station_->databasePath());
        journal_.setDatabase(&db_);
        // The sink collects what the journal shows, with its kind, for logged() and for the
        // printout after a failure.
        journal_.setStatusSink([this](const QString& text, int kind) { lines_.push_back({text, kind}); });
        setMainJournal(&journal_);
        box_ = std::make_unique<QWidget>();
        box_->setObjectName(QStringLiteral("pPrev"));
        box_->resize(640, 480);
        // Every camera off until a test switches it on.
        db_.ExecStatement(QStringLiteral("UPDATE CamProps SET Enabled = 0, VideoSource = '', AudioSource = ''"));
        // The statement above goes past the open table, which has to read its rows again.
        db_.CamProps().refresh();
    }

    void TearDown() override {
        if (HasFailure())
            for (const auto& l : lines_) std::fprintf(stderr, "log %d: %s\n", l.kind, qPrintable(l.text));
        // The order matters: the slots refer to the channels and the box, and the panels in the
        // box hold the renderers of the channels. The global journal pointer is cleared before the
        // journal itself is destroyed, and the database closes last.
        slots_.reset();
        box_.reset();
        channels_.reset();
        setMainJournal(nullptr);
        db_.Close();
    }

    void createSlots() {
        // The channels come first because the slots keep working with the object passed here by
        // reference.
        channels_ = std::make_unique<TCameraChannels>();
        slots_ = std::make_unique<TCameraSlots>(&db_, *channels_, box_.get(), lazy_, camChanger_, filterChanger_);
        // Records each position. For the steps between the opening -1 and the closing 2147483647
        // it also turns the event loop, so queued events and timers run in the middle of applying
        // a camera.
        slots_->progressUpdate = [this](double, double position) {
            progressSteps_.push_back(position);
            if (position > -1 && position < 2147483647) {
                QCoreApplication::processEvents();
                QThread::msleep(10);
            }
        };
        slots_->cameraSettingsTabShown = [this] { return tabShown_; };
        slots_->playAlarmSound = [this](const QString& name) { sounds_.append(name); };
        // The callbacks above are set first, so that they are in place for whatever the creation
        // calls.
        slots_->CreateCameraSlots(false, false, false);
    }

    // Sets columns of camera `id` (bound values) and moves the cursor there.
    void setCamera(int id, const QVariantMap& values) {
        // The slot methods work on the row under the cursor, so a call here also chooses the
        // camera for the next Apply call or row tag.
        TSettingsTable& cams = db_.CamProps();
        ASSERT_TRUE(cams.locate(QStringLiteral("Id"), id));
        for (auto it = values.begin(); it != values.end(); ++it) db_.SetFieldValue(cams, it.key(), it.value());
    }
    void selectCamera(int id) { ASSERT_TRUE(db_.CamProps().locate(QStringLiteral("Id"), id)); }
    QVariant column(int id, const QString& name) {
        // Moves the cursor as a side effect: after reading a column of another camera, select the
        // wanted one again before applying settings.
        selectCamera(id);
        return db_.CamProps()[name];
    }
    // What the channel of camera `id` publishes, and a value read from its capture object on the
    // channel's thread (after the commands queued before).
    TChannelStatus status(int id) { return channels_->channel(id)->status(); }
    template <class R>
    R onCapture(int id, const std::function<R(TKvAsfCap&)>& read) {
        // The callers name R themselves, since it cannot be deduced from a lambda passed as
        // std::function.
        return channels_->channel(id)->query<R>(read);
    }

    bool logged(const QString& fragment, int kind = 0) const {
        // Looks for a part of the text; kind 0 accepts a line of whatever kind.
        for (const auto& l : lines_)
            if (l.text.contains(fragment) && (kind == 0 || l.kind == kind)) return true;
        return false;
    }

    // A complete row with video on and the extras off. The empty format and the frame rate 0 leave
    // both to the device. Tests change single entries of the returned map.
    static QVariantMap videoCamera(const QString& device) {
        return {{"Enabled", true},       {"VideoEnabled", true}, {"AudioEnabled", false}, {"VideoSource", device},
                {"VideoPreview", true},  {"VideoFormat", ""},    {"FPS", 0},              {"Storing", false},
                {"Streaming", false},    {"MotionDetection", false}, {"VoiceDetection", false}};
    }

    struct Line {
        QString text;
        int kind;
    };
    std::unique_ptr<apptest::InstalledStation> station_;
    TSettingsDatabase db_;
    TEventJournal journal_;
    std::unique_ptr<QWidget> box_;
    // The slots get these timers from outside, which lets the tests see through isActive() whether
    // work is still waiting.
    QTimer lazy_, camChanger_, filterChanger_;
    std::unique_ptr<TCameraChannels> channels_;
    std::unique_ptr<TCameraSlots> slots_;
    std::vector<Line> lines_;
    QStringList sounds_;
    bool tabShown_ = false;
    std::vector<double> progressSteps_;  // the positions handed to the progress bracket
};

TEST_F(CameraSlotsTest, NineHiddenPanelsShowTheCaptureObjectsOfTheirChannels) {
    createSlots();
    TPanelCursor c;
    int count = 0;
    // The cursor is filled by FirstPanel and moved on by NextPanel until that returns false; the
    // count afterwards proves that the walk ends at nine.
    for (bool ok = slots_->FirstPanel(c); ok; ok = slots_->NextPanel(c)) {
        ++count;
        EXPECT_EQ(c.No, count);
        EXPECT_EQ(c.Panel->objectName(), QStringLiteral("ppn%1").arg(count));
        EXPECT_FALSE(c.Panel->isVisibleTo(box_.get()));
        // New panels stand in a row at 40 x 30 each, so panel 3 starts at 40 x 2 + 1 = 81.
        EXPECT_EQ(c.Panel->geometry(), QRect(40 * (count - 1) + 1, 1, 40, 30));
        TCameraChannel* channel = channels_->channel(count);
        ASSERT_TRUE(channel->hasCapture());
        // The panel shows the channel's renderer; the object lives on the channel's thread.
        EXPECT_EQ(c.Panel->LiveVideo, channel->renderer());
        EXPECT_EQ(c.Panel->shownVideo(), channel->renderer().get());
        EXPECT_EQ(onCapture<int>(count, [](TKvAsfCap& cap) { return cap.CameraNo; }), count);
        EXPECT_EQ(onCapture<int>(count, [](TKvAsfCap& cap) { return cap.MaxClients(); }), 50);
        // The lambda runs on the channel's thread, so both conditions are judged there; only the
        // result comes back to the check.
        EXPECT_TRUE(onCapture<bool>(count, [channel](TKvAsfCap& cap) {
            return cap.OnOwnerThread() && QThread::currentThread() == channel->thread();
        }));
    }
    EXPECT_EQ(count, 9);
    selectCamera(4);
    EXPECT_EQ(&slots_->CurrentChannel(), channels_->channel(4));
    // Creating the slots only starts this timer; the cameras are not set up yet. Other tests call
    // its handler directly instead of waiting.
    EXPECT_TRUE(lazy_.isActive());

    // The device lists are those of the system's listing; the count line names audio first.
    const QStringList video = splitCommaText(ListDevices(CLSID_VideoInputDeviceCategory));
    const QStringList audio = splitCommaText(ListDevices(CLSID_AudioInputDeviceCategory));
    EXPECT_EQ(slots_->videoDevices(), video);
    EXPECT_TRUE(slots_->videoDeviceNames().contains(QStringLiteral("Kavro Test Pattern")));
    EXPECT_TRUE(logged(QStringLiteral("Dostępna liczba urządzeń (audio/wideo): %1/%2").arg(audio.size()).arg(video.size())));

    // Freed slots leave no capture object behind.
    slots_->FreeDisplayPanels();
    EXPECT_FALSE(channels_->channel(4)->hasCapture());
    EXPECT_EQ(slots_->panel(4), nullptr);
    EXPECT_THROW(
        {
            try {
                slots_->CurrentChannel();
            } catch (const EKavroCCTV& e) {
                EXPECT_STREQ(e.what(), "Brak kamery");
                throw;
            }
        },
        EKavroCCTV);
}

TEST_F(CameraSlotsTest, TheCameraAppliedSecondLosesASharedLocalDeviceWhileNetworkCamerasMayBeShared) {
    setCamera(1, videoCamera(QStringLiteral("Kavro Test Pattern")));
    setCamera(2, videoCamera(QStringLiteral("Kavro Test Pattern")));
    setCamera(3, videoCamera(QStringLiteral("Kavro Network Camera")));
    setCamera(4, videoCamera(QStringLiteral("Kavro Network Camera")));
    createSlots();
    apptest::MessageBoxRecorder boxes;
    // Runs the handler of the lazy timer at once. It applies the cameras in order, so camera 1
    // gets the device and camera 2 comes too late.
    slots_->TimLazyLoadTimer();

    EXPECT_EQ(status(1).State, 2);
    EXPECT_EQ(status(1).VideoDevice, "Kavro Test Pattern");
    // The loser's device is removed from the stored row too, so the conflict does not come back
    // with the next apply.
    EXPECT_EQ(column(2, QStringLiteral("VideoSource")).toString(), QString());
    EXPECT_TRUE(status(2).VideoDevice.empty());
    EXPECT_TRUE(logged(QStringLiteral("Uruchomienie podglądu")));
    EXPECT_TRUE(logged(QStringLiteral("Ładowanie ustawień")));
    // Tab closed: no question, no warning box.
    EXPECT_TRUE(boxes.shown().empty());
    // Both network cameras keep their device; without an address each only logs the warning.
    EXPECT_EQ(slots_->FindVideoSourceOwner(QStringLiteral("Kavro Network Camera"), 3), -1);
    EXPECT_EQ(status(3).VideoDevice, "Kavro Network Camera");
    EXPECT_EQ(status(4).VideoDevice, "Kavro Network Camera");
    EXPECT_TRUE(logged(QStringLiteral("Kamera IP: "), 3000));
    EXPECT_EQ(slots_->FindVideoSourceOwner(QStringLiteral("Kavro Test Pattern"), 5), 1);
    EXPECT_EQ(slots_->FindVideoSourceOwner(QStringLiteral("Kavro Test Pattern"), 1), -1);
}

TEST_F(CameraSlotsTest, WithTheSettingsTabOpenTheUserIsAskedAndTheCameraStaysStopped) {
    setCamera(1, videoCamera(QStringLiteral("Kavro Test Pattern")));
    setCamera(2, videoCamera(QStringLiteral("Kavro Test Pattern")));
    setCamera(3, videoCamera(QStringLiteral("Kavro Network Camera")));
    createSlots();
    // With the tab shown, the same conflicts that are otherwise only logged are brought to the
    // user in message boxes.
    tabShown_ = true;
    int settingsOpened = 0;
    slots_->showVideoDeviceSettings = [&] { ++settingsOpened; };
    // The recorder answers every box with OK, which for the network camera means that its settings
    // are to be opened.
    apptest::MessageBoxRecorder boxes(mb::kIdOk);
    selectCamera(1);
    slots_->ApplyCameraSettings(false);
    selectCamera(2);
    slots_->ApplyCameraSettings(false);
    selectCamera(3);
    slots_->ApplyCameraSettings(false);

    // Camera 1 raises no box, camera 2 the one about the shared device and camera 3 the one about
    // the missing configuration.
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text,
              QStringLiteral("Wybrane urządzenie wideo jest już wykorzystywane w profilu Kamera 1."));
    EXPECT_EQ(boxes.shown()[1].text,
              QStringLiteral("Kamera IP nie jest skonfigurowana.\r\nKliknij OK, aby teraz skonfigurować kamerę."));
    // Both boxes were answered with OK, but the first is only a notice; just the second one leads
    // to the settings.
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(status(3).State, 0);
    EXPECT_EQ(status(1).State, 2);
}

TEST_F(CameraSlotsTest, ARejectedFormatFallsBackToTheDeviceDefaultAndABadFrameRateIsReset) {
    // Both values are impossible for the device. Neither may keep the camera from starting, and
    // both columns go back to their defaults in the database.
    QVariantMap cam = videoCamera(QStringLiteral("Kavro Test Pattern"));
    cam["VideoFormat"] = QStringLiteral("1234x567 (Domyślny)");
    cam["FPS"] = 1000;
    setCamera(5, cam);
    createSlots();
    selectCamera(5);
    slots_->ApplyCameraSettings(true);
    EXPECT_EQ(status(5).State, 2);
    EXPECT_EQ(column(5, QStringLiteral("VideoFormat")).toString(), QString());
    EXPECT_EQ(column(5, QStringLiteral("FPS")).toDouble(), 0);
    EXPECT_TRUE(logged(QStringLiteral("Nie można ustawić parametru FPS: "), 3000));
    // The bracket of ten steps begins and ends; in between it shows the steps the camera reached.
    ASSERT_GE(progressSteps_.size(), 2u);
    EXPECT_EQ(progressSteps_.front(), -1);
    EXPECT_EQ(progressSteps_.back(), 2147483647);
    // Leaves out the first and the last entry, which are the bracket itself. Not all steps need to
    // occur, but no others may.
    for (size_t i = 1; i + 1 < progressSteps_.size(); ++i)
        EXPECT_TRUE(progressSteps_[i] == 0 || progressSteps_[i] == 2 || progressSteps_[i] == 6) << progressSteps_[i];
}

TEST_F(CameraSlotsTest, SeveralTagZeroChangesWithin400msRestartTheCameraOnce) {
    setCamera(1, videoCamera(QStringLiteral("Kavro Test Pattern")));
    createSlots();
    selectCamera(1);
    slots_->ApplyCameraSettings(true);
    ASSERT_EQ(status(1).State, 2);
    // Taken after the first start, so that only builds caused by the changes below are counted.
    const int builds = onCapture<int>(1, [](TKvAsfCap& cap) { return cap.BuildCount(); });
    // The changes come about 50 ms apart, well inside the 400 ms, so each one starts the wait anew
    // and the restart falls after the last.
    for (int i = 0; i < 3; ++i) {
        slots_->RowTagChanged(0);
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    ASSERT_TRUE(spinUntil([&] { return !camChanger_.isActive(); }, 3000));
    QCoreApplication::processEvents();
    // The query is queued behind the restart on the channel's thread, so the count already
    // includes it.
    EXPECT_EQ(onCapture<int>(1, [](TKvAsfCap& cap) { return cap.BuildCount(); }), builds + 1);
    EXPECT_EQ(status(1).State, 2);
}

// One row of camera settings and the filter values expected from it. A threshold of -1 means that
// the detection is off.
struct FilterCase {
    bool timeCode;
    int posX, posY;
    bool motion, voice;
    int expectX, expectY, expectMotion, expectSound;
    bool expectRecordOnDetection;
};

// Takes the database from the camera fixture; no slots are created, because the values are worked
// out from the row alone.
class FilterSettingsTest : public CameraSlotsTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterSettingsTest, OverlayPositionAndThresholds) {
    const FilterCase& c = GetParam();
    // The levels 40 and 70 are the same in all rows, so a threshold of -1 can only come from the
    // switch being off.
    setCamera(1, {{"TimeCode", c.timeCode},
                  {"TimeCodePosX", c.posX},
                  {"TimeCodePosY", c.posY},
                  {"MotionDetection", c.motion},
                  {"MotionDetectionLevel", 40},
                  {"VoiceDetection", c.voice},
                  {"VoiceDetectionLevel", 70}});
    const TFilterSettings f = filterSettingsOf(readCameraConfig(db_.CamProps()));
    EXPECT_EQ(f.TextX, c.expectX);
    EXPECT_EQ(f.TextY, c.expectY);
    EXPECT_EQ(f.MotionThreshold, c.expectMotion);
    EXPECT_EQ(f.SoundThreshold, c.expectSound);
    EXPECT_EQ(f.RecordOnDetection, c.expectRecordOnDetection);
}

// Without the time stamp the position is 0, 0. With it, each coordinate is at least 1: 0 and -5
// become 1 while 7 stays. Either detection alone is enough to turn on recording on detection.
INSTANTIATE_TEST_SUITE_P(Rows, FilterSettingsTest,
                         ::testing::Values(FilterCase{false, 50, 60, false, false, 0, 0, -1, -1, false},
                                           FilterCase{true, 0, 0, true, false, 1, 1, 40, -1, true},
                                           FilterCase{true, 50, 60, false, true, 50, 60, -1, 70, true},
                                           FilterCase{true, -5, 7, true, true, 1, 7, 40, 70, true}));

TEST_F(CameraSlotsTest, RecordingSettingsReachTheCaptureObjectAndThePanel) {
    setCamera(6, {{"DetSignalVisual", true},
                  {"DetSignalVisualColor", 0x00FFFF},
                  {"DetSignalAudio", true},
                  {"DetSignalAudioSound", "SystemExclamation"},
                  {"RecordingOutput", "/tmp/nagrania"}});
    TSettingsTable& app = db_.AppProps();
    db_.SetFieldValue(app, QStringLiteral("SizeLimitEnabled"), true);
    db_.SetFieldValue(app, QStringLiteral("SizeLimit"), 9999);
    db_.SetFieldValue(app, QStringLiteral("TimeLimitEnabled"), false);
    createSlots();
    selectCamera(6);
    slots_->ApplyRecordingSettings(false);
    // Reads both limits in one query, so they belong to the same moment.
    auto limits = [this] {
        return onCapture<std::pair<int64_t, int32_t>>(6, [](TKvAsfCap& cap) {
            return std::pair{cap.SizeLimit(), cap.TimeLimit()};
        });
    };
    // The stored limit counts megabytes: 9999 x 1024 x 1024 = 10484711424 bytes, which needs 64
    // bits. A limit that is switched off arrives as 0.
    EXPECT_EQ(limits(), (std::pair<int64_t, int32_t>{10484711424LL, 0}));
    // Folders are stored with their separator.
    EXPECT_EQ(onCapture<std::string>(6, [](TKvAsfCap& cap) { return cap.OutputFolder(); }), "/tmp/nagrania/");
    EXPECT_FALSE(onCapture<bool>(6, [](TKvAsfCap& cap) { return cap.ProfileText().empty(); }));
    TDisplayPanel* p = slots_->panel(6);
    EXPECT_EQ(p->VisualColor, 0x00FFFFu);
    EXPECT_EQ(p->FrameColor, 0x00FFFFu);
    EXPECT_EQ(p->SoundName, QStringLiteral("SystemExclamation"));
    // The call that is not quiet plays the chosen sound once, so the list must not grow in the
    // quiet call below.
    EXPECT_EQ(sounds_, QStringList{QStringLiteral("SystemExclamation")});

    // Quiet: no preview sound; time limit in seconds.
    db_.SetFieldValue(app, QStringLiteral("SizeLimitEnabled"), false);
    db_.SetFieldValue(app, QStringLiteral("TimeLimitEnabled"), true);
    db_.SetFieldValue(app, QStringLiteral("TimeLimit"), 15);
    selectCamera(6);
    slots_->ApplyRecordingSettings(true);
    // 15 minutes x 60 = 900 seconds, and the size limit is back to 0 although its old number is
    // still stored.
    EXPECT_EQ(limits(), (std::pair<int64_t, int32_t>{0, 900}));
    EXPECT_EQ(sounds_.size(), 1);
}

TEST_F(CameraSlotsTest, RunOnAllPanelsCountsEveryWorkerAndLogsTheirErrors) {
    createSlots();
    // Atomic because the operation runs on worker threads, several of which may count at the same
    // time.
    std::atomic<int> ran{0};
    slots_->panelOperation = [&](TDisplayPanel* panel, int operation, const QVariantList& args) {
        ++ran;
        EXPECT_EQ(operation, 2);
        EXPECT_EQ(args.size(), 11);
        // One failing panel must not stop the others: all nine are still counted below.
        if (panel->number() == 3) throw std::runtime_error("Awaria panelu");
    };
    QVariantList args;
    for (int i = 0; i < 11; ++i) args.append(i);
    slots_->RunOnAllPanels(2, args);
    // Read right after the call, so RunOnAllPanels may return only when the workers are finished.
    EXPECT_EQ(ran.load(), 9);
    // The workers' errors reach the log through the event loop, possibly after the call has
    // returned, so events are processed until the line is there.
    spinUntil([&] { return logged(QStringLiteral("Awaria panelu")); }, 2000);
    EXPECT_TRUE(logged(QStringLiteral("Awaria panelu"), 5000));
}

TEST_F(CameraSlotsTest, EnabledCamerasAreCounted) {
    createSlots();
    EXPECT_EQ(slots_->CountEnabledCameras(), 0);
    // Written after the slots were created, so the count has to come from the present rows and not
    // from a number kept at creation.
    setCamera(2, {{"Enabled", true}});
    setCamera(7, {{"Enabled", true}});
    EXPECT_EQ(slots_->CountEnabledCameras(), 2);
    // No USB camera among the synthetic devices.
    EXPECT_FALSE(slots_->IsUsbVideoDevice(QStringLiteral("Kavro Test Pattern")));
    EXPECT_EQ(slots_->CountUsbVideoCameras(), 0);
}

}  // namespace

namespace {
// Several moving patterns (KAVRO_TEST_DEVICES=<count>) are told apart by their numbered names, and
// each runs its own camera.
TEST_F(CameraSlotsTest, NumberedTestPatternsRunCamerasOfTheirOwn) {
    // The number has to be raised both while createSlots() lists the devices and while the lazy
    // load opens them; in between it is set back.
    setenv("KAVRO_TEST_DEVICES", "4", 1);
    setCamera(1, videoCamera(QStringLiteral("Kavro Test Pattern")));
    setCamera(2, videoCamera(QStringLiteral("Kavro Test Pattern #No.3")));
    createSlots();
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    // The number is 1 again here, yet all names are present, because the slots keep the list taken
    // at creation. Four moving patterns are the plain name and No.2 to No.4; the still one comes
    // in addition.
    QStringList patterns = slots_->videoDeviceNames().filter(QStringLiteral("Pattern"));
    EXPECT_EQ(patterns, (QStringList{"Kavro Test Pattern", "Kavro Still Pattern", "Kavro Test Pattern #No.2",
                                     "Kavro Test Pattern #No.3", "Kavro Test Pattern #No.4"}));
    setenv("KAVRO_TEST_DEVICES", "4", 1);
    slots_->TimLazyLoadTimer();
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    EXPECT_EQ(status(1).State, 2);
    EXPECT_EQ(status(2).State, 2);
    EXPECT_EQ(status(2).VideoDevice, "Kavro Test Pattern #No.3");
}
}  // namespace

namespace {
// Tag 1 re-sends the filter settings after 100 ms of quiet, tag 2 pushes the recording settings at
// once, tag 3 and negative tags leave the camera alone.
TEST_F(CameraSlotsTest, RowTagsApplyTheirPartOfTheSettings) {
    setCamera(1, videoCamera(QStringLiteral("Kavro Test Pattern")));
    createSlots();
    selectCamera(1);
    slots_->ApplyCameraSettings(true);
    ASSERT_EQ(status(1).State, 2);
    auto recordOnDetection = [this] {
        return onCapture<bool>(1, [](TKvAsfCap& cap) { return cap.RecordOnDetection(); });
    };
    auto builds = [this] { return onCapture<int>(1, [](TKvAsfCap& cap) { return cap.BuildCount(); }); };
    // The reference for the end of the test: none of the tags used below may rebuild the camera.
    const int built = builds();

    setCamera(1, {{"MotionDetection", true}});
    slots_->RowTagChanged(1);
    EXPECT_FALSE(recordOnDetection());  // not before the timer
    ASSERT_TRUE(spinUntil(recordOnDetection, 2000));

    setCamera(1, {{"RecordingOutput", "/tmp/inny"}});
    slots_->RowTagChanged(2);
    // No waiting is needed: the settings are sent during the call and the query runs after them on
    // the same thread.
    EXPECT_EQ(onCapture<std::string>(1, [](TKvAsfCap& cap) { return cap.OutputFolder(); }), "/tmp/inny/");

    // Changed in the row only. If tag 3 or -1 sent the filter settings, recording on detection
    // would turn off, so the value still being true after 150 ms shows that nothing was sent.
    setCamera(1, {{"MotionDetection", false}});
    for (int tag : {3, -1}) slots_->RowTagChanged(tag);
    QCoreApplication::processEvents();
    QThread::msleep(150);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recordOnDetection());
    EXPECT_FALSE(filterChanger_.isActive());
    EXPECT_FALSE(camChanger_.isActive());
    EXPECT_EQ(builds(), built);
}
}  // namespace

namespace {
// The GUI thread places the channel's video window inside the panel's border, letterboxed; a camera
// without preview shows none.
TEST_F(CameraSlotsTest, ThePanelLetterboxesTheLivePictureAndHidesItWithoutPreview) {
    setCamera(1, videoCamera(QStringLiteral("Kavro Test Pattern")));
    createSlots();
    TDisplayPanel* p = slots_->panel(1);
    box_->show();
    p->show();
    // The outer size includes the border: 402 - 2 = 400. A square area leaves bars above and below
    // a wide picture.
    p->resize(402, 402);  // a client area of 400 x 400 inside the one-pixel border
    // 400 wide at 4:3 is 300 high; the 100 left over give 50 above, plus 1 for the border, so y =
    // 51.
    EXPECT_EQ(videoWindowRect(p->LiveVideo.get()), QRect(1, 51, 400, 300));  // no video yet: 4:3
    p->setAspectRatio(16.0 / 9.0);
    // 400 x 9 / 16 = 225 high, which leaves 175. Half of that is 87.5 and goes up to 88, plus 1
    // for the border makes 89.
    EXPECT_EQ(videoWindowRect(p->LiveVideo.get()), QRect(1, 89, 400, 225));
    // Takes the ratio set by hand away again, so that the next one comes from the camera's
    // settings.
    p->setAspectRatio(0);

    setCamera(1, {{"AspectRatio", 1.0}});
    slots_->ApplyCameraSettings(true);
    ASSERT_EQ(status(1).State, 2);
    // A stored ratio of 1 fills the square area completely, without bars.
    EXPECT_EQ(videoWindowRect(p->LiveVideo.get()), QRect(1, 1, 400, 400));
    // Starts with the opposite of the expected value, so a call that wrote nothing would be
    // noticed.
    long visible = OAFALSE;
    ASSERT_EQ(p->LiveVideo.as<IVideoWindow>()->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OATRUE);

    setCamera(1, {{"VideoPreview", false}});
    slots_->ApplyCameraSettings(true);
    EXPECT_EQ(status(1).State, 2);
    // Without preview the camera keeps running and the panel keeps its renderer; only the shown
    // picture is taken away and the video window made invisible.
    EXPECT_EQ(p->shownVideo(), nullptr);
    ASSERT_EQ(p->LiveVideo.as<IVideoWindow>()->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OAFALSE);
}
}  // namespace
