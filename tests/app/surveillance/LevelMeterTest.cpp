// The level meters and sensitivity sliders of the "Detekcja" group, alone and fed by the detector
// tick from a capture object running the synthetic test devices.
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <tuple>

#include "SurveillanceTestSupport.h"
#include "app/surveillance/uDetectionGroup.h"
#include "app/surveillance/uSurveillanceCycle.h"

namespace {

using survtest::PanelsTest;
using survtest::spinUntil;

// Checks the level meters and sensitivity sliders first as plain widgets, through pixels and
// clamped values, and then fed by a running capture. RunningCaptureTest ties a TSurveillanceCycle
// to one panel, its camera channel and the meters of a detection group. Each call of
// TimDetectorsTimer carries the current camera's levels to the meters and sliders, provided the
// camera runs and the settings tab is shown. No timer does this here, so the tests must call it
// themselves until the first levels arrive.
TEST(LevelMeter, BarAboveTheOverloadValueIsRed) {
    TLevelMeter meter;
    meter.resize(TLevelMeter::kMax + 2, 20);  // one pixel column per level inside the border
    meter.setPosition(200);
    meter.setOverloadValue(100);
    meter.setText(QStringLiteral("200"));
    const QImage image = meter.grab().toImage();
    const int y = 1;  // the top row inside the border: clear of the text
    // Column 0 is the border, so a level lies one pixel further right: level 50 is read at x = 51.
    auto colourAt = [&](int level) { return image.pixelColor(1 + level, y); };
    EXPECT_EQ(colourAt(50), TLevelMeter::kBarColor);
    // Levels 99 and 101 lie on either side of the overload value 100. The bar itself ends at 200,
    // so 199 is still red while 230 shows the empty background.
    EXPECT_EQ(colourAt(99), TLevelMeter::kBarColor);
    EXPECT_EQ(colourAt(101), TLevelMeter::kOverloadColor);
    EXPECT_EQ(colourAt(199), TLevelMeter::kOverloadColor);
    EXPECT_EQ(colourAt(230), meter.palette().color(QPalette::Base));

    // Below the threshold nothing is red.
    meter.setOverloadValue(250);
    const QImage below = meter.grab().toImage();
    EXPECT_EQ(below.pixelColor(1 + 199, y), TLevelMeter::kBarColor);
    EXPECT_EQ(below.pixelColor(1 + 240, y), meter.palette().color(QPalette::Base));
}

TEST(LevelMeter, ValuesAreClampedToTheScale) {
    TLevelMeter meter;
    TLevelSlider slider;
    const struct { int in, out; } cases[] = {{-5, 0}, {0, 0}, {128, 128}, {255, 255}, {300, 255}};
    for (const auto& c : cases) {
        meter.setPosition(c.in);
        meter.setOverloadValue(c.in);
        slider.setSelEnd(c.in);
        EXPECT_EQ(meter.position(), c.out) << c.in;
        EXPECT_EQ(meter.overloadValue(), c.out) << c.in;
        // The slider differs from the meter below zero: -5 becomes -1, which stands for no
        // selection, while the meter gives 0. At 300 both stop at 255.
        EXPECT_EQ(slider.selEnd(), c.in < 0 ? -1 : c.out) << c.in;
    }
}

TEST(DetectionGroup, HoldsTwoMetersAndTwoSensitivitySliders) {
    QWidget parent;
    const TDetectionMeters m = buildDetectionGroup(&parent);
    ASSERT_NE(m.contents, nullptr);
    // The contents widget belongs to the parent, which deletes it and its children, so the
    // pointers in m are valid for as long as the parent lives.
    EXPECT_EQ(m.contents->parent(), &parent);
    // Searching by object name shows that each returned pointer is the widget carrying that name,
    // so the two meters cannot be swapped unnoticed.
    EXPECT_EQ(parent.findChild<TLevelMeter*>(QStringLiteral("pbMotionLevel")), m.pbMotionLevel);
    EXPECT_EQ(parent.findChild<TLevelMeter*>(QStringLiteral("pbVoiceLevel")), m.pbVoiceLevel);
    EXPECT_EQ(parent.findChild<TLevelSlider*>(QStringLiteral("tbMotionLevel")), m.tbMotionLevel);
    EXPECT_EQ(parent.findChild<TLevelSlider*>(QStringLiteral("tbVoiceLevel")), m.tbVoiceLevel);
    int captions = 0;
    for (QLabel* label : parent.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Czułość")) ++captions;
    EXPECT_EQ(captions, 2);
    for (TLevelSlider* s : {m.tbMotionLevel, m.tbVoiceLevel}) {
        EXPECT_EQ(s->minimum(), 0);
        EXPECT_EQ(s->maximum(), 255);
        EXPECT_EQ(s->tickInterval(), 26);
        EXPECT_EQ(s->orientation(), Qt::Horizontal);
    }
    EXPECT_EQ(m.tbMotionLevel->toolTip(), QStringLiteral("Wysoka - Niska"));
}

class RunningCaptureTest : public PanelsTest {
protected:
    void SetUp() override {
        PanelsTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone; without this check
        // the setup would go on with half-made fixtures.
        if (HasFatalFailure()) return;
        panel_ = addPanel(1, true);
        channel_ = channelOf(1);
        meters_ = buildDetectionGroup(&group_);
        cycle_.setDetectionMeters(meters_);
        cycle_.playSound = [](const QString&) {};
        // Read again at each tick, so a test can switch the tab away by changing tabShown_.
        cycle_.cameraSettingsTabShown = [this] { return tabShown_; };
        // These two supply the overload values shown on the meters. The detectors get their own
        // thresholds from setThresholds, and the tests pass the same numbers where they compare
        // them.
        cycle_.motionDetectionLevel = [] { return 40; };
        cycle_.voiceDetectionLevel = [] { return 30; };
    }
    // What ApplyFilterSettings hands the detectors.
    void setThresholds(int motion, int sound) {
        // The lambda captures the arguments by reference, so it has to finish before call returns.
        // A failed ASSERT inside it leaves the lambda, not the test.
        channel_->call([&](TKvAsfCap& cap) {
            const TShortString font = makeShortString("DejaVu Sans");
            const TShortString caption = makeShortString("");
            ASSERT_EQ(cap.GetVideoDetector()->SetParams(motion, 0, 0, &font, 12, 0xFFFFFF, 0, &caption), S_OK);
            // Without an audio device the sound threshold is not used, so the -1 passed by the
            // soundless test never reaches a detector.
            if (!cap.AudioDevice().empty()) {
                ASSERT_EQ(cap.GetAudioDetector()->SetThreshold(sound), S_OK);
            }
        });
    }
    // Opens the devices (empty = none) and starts the camera on its channel.
    void start(const char* video, const char* audio, bool run = true) {
        channel_->call([&](TKvAsfCap& cap) {
            cap.SetVideoDevice(video);
            cap.SetAudioDevice(audio);
            // The devices are named before the state changes, since the camera starts with those
            // set at that moment.
            if (run) cap.SetState(2);
        });
        if (run) {
            ASSERT_EQ(channel_->status().State, 2);
        }
    }
    void TearDown() override {
        // Stops the camera while the fixture's members still exist. channel_ is null when SetUp
        // gave up early.
        if (channel_) channel_->call([](TKvAsfCap& cap) { cap.SetState(0); });
    }

    TDisplayPanel* panel_ = nullptr;
    TCameraChannel* channel_ = nullptr;
    QWidget group_;
    TDetectionMeters meters_;
    bool tabShown_ = true;
    // Declared last, so it is destroyed before the group and the meters it writes to. Its lambdas
    // read channel_ when called, which is why the cycle can be built before SetUp finds the
    // channel.
    TSurveillanceCycle cycle_{[this] { return panels(); }, [this](int n) { return channelOf(n); },
                              [this] { return channel_; }};
};

TEST_F(RunningCaptureTest, MetersShowTheDetectorLevelsOfTheCurrentCamera) {
    // The devices are named but the camera is not started, so a tick must leave the meter at 0 and
    // the slider at its unselected -1.
    start("Kavro Test Pattern", "Kavro Test Tone", false);
    // Stopped: no level is asked for.
    cycle_.TimDetectorsTimer();
    EXPECT_EQ(meters_.pbMotionLevel->position(), 0);
    EXPECT_EQ(meters_.tbMotionLevel->selEnd(), -1);

    start("Kavro Test Pattern", "Kavro Test Tone");
    setThresholds(40, 30);
    // The moving pattern gives motion within a few frames; the tone sits near half of full scale.
    ASSERT_TRUE(spinUntil(
        [&] {
            cycle_.TimDetectorsTimer();
            return meters_.pbMotionLevel->position() > 0 && meters_.pbVoiceLevel->position() > 0;
        },
        20000));
    // Motion and sound go through the same checks: text, position and slider mark must agree, and
    // the overload value must come from the matching threshold callback.
    for (auto [meter, slider, threshold] : {std::tuple{meters_.pbMotionLevel, meters_.tbMotionLevel, 40},
                                            std::tuple{meters_.pbVoiceLevel, meters_.tbVoiceLevel, 30}}) {
        EXPECT_EQ(meter->text(), QString::number(meter->position()));
        EXPECT_EQ(slider->selEnd(), meter->position());
        EXPECT_EQ(meter->overloadValue(), threshold);
    }
    EXPECT_GE(meters_.pbVoiceLevel->position(), 60);
    EXPECT_LE(meters_.pbVoiceLevel->position(), 64);

    // The detectors answer the same level the meters show (the tone's level is steady).
    int32_t sound = 0;
    ASSERT_EQ(channel_->status().AudioDetector->GetSoundLevel(&sound), S_OK);
    // The tone goes on between the last tick and this reading, so a difference of 2 is allowed.
    EXPECT_NEAR(sound, meters_.pbVoiceLevel->position(), 2);

    // Another tab: the meters keep what they show.
    tabShown_ = false;
    // The 7 is a marker put in by hand: a tick that still wrote to the hidden meter would replace
    // it with a measured level.
    meters_.pbMotionLevel->setPosition(7);
    meters_.pbMotionLevel->setText(QStringLiteral("7"));
    for (int i = 0; i < 5; ++i) {
        cycle_.TimDetectorsTimer();
        // The condition is never true, so this simply lets 30 ms pass between ticks and gives new
        // frames time to arrive.
        survtest::spinUntil([] { return false; }, 30);
    }
    EXPECT_EQ(meters_.pbMotionLevel->position(), 7);
    EXPECT_EQ(meters_.pbMotionLevel->text(), QStringLiteral("7"));
}

TEST_F(RunningCaptureTest, CameraWithoutSoundLeavesTheSoundMeterAlone) {
    start("Kavro Test Pattern", "");
    setThresholds(40, -1);
    // Another marker. Waiting below for a motion level proves that ticks do update the meters, so
    // an unchanged 5 means the sound part was skipped.
    meters_.pbVoiceLevel->setPosition(5);
    ASSERT_TRUE(spinUntil(
        [&] {
            cycle_.TimDetectorsTimer();
            return meters_.pbMotionLevel->position() > 0;
        },
        20000));
    EXPECT_EQ(meters_.pbVoiceLevel->position(), 5);
    EXPECT_EQ(meters_.tbVoiceLevel->selEnd(), -1);
}

}  // namespace
