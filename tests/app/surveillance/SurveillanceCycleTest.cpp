// The detector tick (alarm frames and sounds), the stream-client count, the recording time, and
// the fading and scrolling of the status message.
#include <QLabel>
#include <QPaintEvent>
#include <QTimer>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "SurveillanceTestSupport.h"
#include "app/capture/uKvExceptions.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uStatusLine.h"
#include "app/surveillance/uSurveillanceCycle.h"

namespace {

using survtest::PanelsTest;

TEST(FadeColor, StepsEachColourByteDownToTheFloor) {
    const struct {
        COLORREF colour;
        int step, floor;
        COLORREF expected;
    } cases[] = {
        {0x00FFFF, 15, 0, 0x00F0F0},     {0x0F0F0F, 15, 0, 0x000000},  // floor + step = byte: straight to the floor
        {0x101010, 15, 0, 0x010101},                                   // one above
        {0x0000FF, 15, 0, 0x0000F0},                                   // a zero byte stays at the floor
        {0xEEEEEE, 5, 60, 0xE9E9E9},     {0x4C4CFF, 5, 60, 0x4747FA},
        {0x414141, 5, 60, 0x3C3C3C},      // 60 + 5 = byte: straight to the floor
        {0x3C3C3C, 5, 60, 0x3C3C3C},      // at the floor already
        {0x0A0A0A, 5, 60, 0x3C3C3C},      // below the floor: raised to it
        {0xFF00FFFF, 15, 0, 0xFF00F0F0},  // the high byte is not a colour byte
    };
    for (const auto& c : cases) {
        COLORREF colour = c.colour;
        FadeColor(colour, c.step, c.floor);
        EXPECT_EQ(colour, c.expected) << std::hex << c.colour << " step " << std::dec << c.step << " floor " << c.floor;
    }
}

class CycleTest : public PanelsTest {
protected:
    void SetUp() override {
        PanelsTest::SetUp();
        cycle_.playSound = [this](const QString& name) { played_.push_back({tick_, name}); };
    }
    // Runs n detector ticks.
    void ticks(int n) {
        for (int i = 0; i < n; ++i, ++tick_) cycle_.TimDetectorsTimer();
    }

    struct Played {
        int tick;
        QString name;
    };
    std::vector<Played> played_;
    int tick_ = 0;
    TSurveillanceCycle cycle_{[this] { return panels(); }, [this](int n) { return channelOf(n); },
                              [] { return nullptr; }};
};

TEST_F(CycleTest, YellowFrameShowsDuringDetectionAndFadesOutIn17Ticks) {
    TDisplayPanel* panel = addPanel(1, true);
    panel->VisualColor = 0x00FFFF;
    setDetection(panel, true);
    ticks(3);
    EXPECT_EQ(panel->FrameColor, 0x00FFFFu);
    EXPECT_EQ(panel->drawnFrameColor(), 0x00FFFFu);

    setDetection(panel, false);
    std::vector<COLORREF> seen;
    for (int i = 0; i < 17; ++i) {
        ticks(1);
        EXPECT_EQ(panel->drawnFrameColor(), panel->FrameColor);
        seen.push_back(panel->FrameColor);
    }
    const std::vector<COLORREF> start = {0x00F0F0, 0x00E1E1, 0x00D2D2, 0x00C3C3};
    EXPECT_EQ(std::vector<COLORREF>(seen.begin(), seen.begin() + 4), start);
    EXPECT_EQ(seen[15], 0x000F0Fu);
    EXPECT_EQ(seen[16], 0u);  // gone after 17 ticks, not before
    EXPECT_NE(seen[15], 0u);

    // Detection again: the full colour at once.
    setDetection(panel, true);
    ticks(1);
    EXPECT_EQ(panel->drawnFrameColor(), 0x00FFFFu);
}

// Counts a widget's paint events and the area they covered.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
    void reset() {
        paints = 0;
        painted = QRegion();
    }
    int paints = 0;
    QRegion painted;
};

// The alarm frame repaints the panel's one-pixel border alone, and only when its colour changes,
// not on every detector tick while detection lasts; the video window inside is left alone.
TEST_F(CycleTest, AlarmFrameRepaintsOnlyTheBorderWhenItsColourChanges) {
    TDisplayPanel* panel = addPanel(1, true);
    panel->setGeometry(0, 0, 200, 150);
    QWidget video(panel);  // stands for the video window, inside the border
    video.setAttribute(Qt::WA_OpaquePaintEvent);
    video.setGeometry(1, 1, 198, 148);
    video.show();
    preview_.resize(200, 150);
    preview_.show();
    PaintWatch panelPaints(panel), videoPaints(&video);
    ASSERT_TRUE(survtest::spinUntil([&] { return videoPaints.paints > 0 && panelPaints.paints > 0; }, 5000));
    QCoreApplication::processEvents();
    const QRegion border = QRegion(0, 0, 200, 150).subtracted(QRegion(1, 1, 198, 148));
    // One detector tick that repaints the border alone, in colour.
    auto tickPaintsTheBorder = [&](COLORREF colour) {
        panelPaints.reset();
        videoPaints.reset();
        ticks(1);
        ASSERT_TRUE(survtest::spinUntil([&] { return panelPaints.paints > 0; }, 5000));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(panelPaints.painted, border);
        EXPECT_EQ(videoPaints.paints, 0);
        EXPECT_EQ(panel->drawnFrameColor(), colour);
    };

    panel->VisualColor = 0x00FFFF;
    setDetection(panel, true);
    ASSERT_NO_FATAL_FAILURE(tickPaintsTheBorder(0x00FFFF));

    // The same colour while detection lasts: nothing to paint.
    panelPaints.reset();
    ticks(4);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(panelPaints.paints, 0);
    EXPECT_EQ(videoPaints.paints, 0);

    // Fading: the border again, in the next colour.
    setDetection(panel, false);
    ASSERT_NO_FATAL_FAILURE(tickPaintsTheBorder(0x00F0F0));

    // A repaint of the whole panel clears the border; the next tick draws it again.
    panel->repaint();
    EXPECT_EQ(panel->drawnFrameColor(), 0u);
    panelPaints.reset();
    setDetection(panel, true);
    ticks(1);
    ASSERT_TRUE(survtest::spinUntil([&] { return panelPaints.paints > 0; }, 5000));
    EXPECT_EQ(panel->drawnFrameColor(), 0x00FFFFu);
}

TEST_F(CycleTest, NoVisualAlarmDrawsNoFrame) {
    TDisplayPanel* panel = addPanel(1, true);
    setDetection(panel, true);
    ticks(4);
    EXPECT_EQ(panel->FrameColor, 0u);
    EXPECT_EQ(panel->drawnFrameColor(), 0u);
}

TEST_F(CycleTest, SoundRepeatsEvery21TicksWhileDetectionLasts) {
    TDisplayPanel* panel = addPanel(2, true);
    panel->SoundName = QStringLiteral("SystemAsterisk");
    setDetection(panel, true);
    ticks(48);  // 12 s of detection at 250 ms
    setDetection(panel, false);
    ticks(30);
    ASSERT_EQ(played_.size(), 3u);
    EXPECT_EQ(played_[0].tick, 0);
    EXPECT_EQ(played_[1].tick, 21);  // 5.25 s
    EXPECT_EQ(played_[2].tick, 42);  // 10.5 s
    for (const Played& p : played_) EXPECT_EQ(p.name, QStringLiteral("SystemAsterisk"));
    EXPECT_EQ(panel->SoundCountdown, 0);
}

TEST_F(CycleTest, NoSoundNameNoSound) {
    TDisplayPanel* panel = addPanel(2, true);
    panel->VisualColor = 0x0000FF;
    setDetection(panel, true);
    ticks(30);
    EXPECT_TRUE(played_.empty());
    EXPECT_EQ(panel->SoundCountdown, 0);
}

TEST_F(CycleTest, HiddenPanelPlaysItsSoundButDrawsNoFrame) {
    TDisplayPanel* shown = addPanel(1, true);
    TDisplayPanel* hidden = addPanel(2, false);
    for (TDisplayPanel* p : {shown, hidden}) {
        p->VisualColor = 0x00FFFF;
        p->SoundName = QStringLiteral("dźwięk %1").arg(p->number());
        setDetection(p, true);
    }
    ticks(1);
    ASSERT_EQ(played_.size(), 2u);
    EXPECT_EQ(played_[0].name, QStringLiteral("dźwięk 1"));
    EXPECT_EQ(played_[1].name, QStringLiteral("dźwięk 2"));
    EXPECT_EQ(shown->drawnFrameColor(), 0x00FFFFu);
    EXPECT_EQ(hidden->FrameColor, 0u);
    EXPECT_EQ(hidden->drawnFrameColor(), 0u);

    // A frame left over when the panel was hidden neither fades nor draws until it shows again.
    hidden->FrameColor = 0x00FFFF;
    setDetection(hidden, false);
    ticks(5);
    EXPECT_EQ(hidden->FrameColor, 0x00FFFFu);
    EXPECT_EQ(hidden->drawnFrameColor(), 0u);
    hidden->show();
    ticks(1);
    EXPECT_EQ(hidden->FrameColor, 0x00F0F0u);
    EXPECT_EQ(hidden->drawnFrameColor(), 0x00F0F0u);
}

TEST_F(CycleTest, FailingSoundRaisesOrIsReportedAndWaitsTheFullPause) {
    TDisplayPanel* first = addPanel(1, true);
    TDisplayPanel* second = addPanel(2, true);
    for (TDisplayPanel* p : {first, second}) {
        p->SoundName = QStringLiteral("x");
        p->VisualColor = 0x00FF00;
        setDetection(p, true);
    }
    int calls = 0;
    cycle_.playSound = [&](const QString&) {
        ++calls;
        throw EDirectShowException(HRESULT_FILE_NOT_FOUND, "brak dźwięku");
    };
    // Without a report hook the error leaves the tick (the application's handler logs it).
    EXPECT_THROW(cycle_.TimDetectorsTimer(), EDirectShowException);
    EXPECT_EQ(first->SoundCountdown, TSurveillanceCycle::kSoundCountdown);

    // With one, the tick goes on to the other panels.
    QStringList reported;
    cycle_.soundFailed = [&](const QString& text) { reported << text; };
    calls = 0;
    cycle_.TimDetectorsTimer();
    EXPECT_EQ(calls, 1);  // the first panel waits out its countdown
    EXPECT_EQ(reported, QStringList{QStringLiteral("brak dźwięku")});
    EXPECT_EQ(second->SoundCountdown, TSurveillanceCycle::kSoundCountdown);
    EXPECT_EQ(first->SoundCountdown, TSurveillanceCycle::kSoundCountdown - 1);
    EXPECT_EQ(second->drawnFrameColor(), 0x00FF00u);
}

TEST_F(CycleTest, DefaultSoundPlayerRaisesThePlatformErrorWhenNothingCanPlay) {
    const std::string emptyTheme = folders_.root() + "/no-theme";
    setenv("KAVRO_SOUND_THEME_DIR", emptyTheme.c_str(), 1);
    TSurveillanceCycle cycle([this] { return panels(); }, [this](int n) { return channelOf(n); }, [] { return nullptr; });
    TDisplayPanel* panel = addPanel(1, true);
    panel->SoundName = QString::fromStdString(folders_.root() + "/brak.wav");
    setDetection(panel, true);
    QStringList reported;
    cycle.soundFailed = [&](const QString& text) { reported << text; };
    cycle.TimDetectorsTimer();
    EXPECT_THROW(PlayAlarmSound(QStringLiteral("/nonexistent/brak.wav")), EDirectShowException);
    unsetenv("KAVRO_SOUND_THEME_DIR");
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("brak.wav"))) << reported[0].toStdString();
}

TEST_F(CycleTest, CountStreamClientsSumsEveryCaptureObject) {
    connectClients(addPanel(1, true), 2);
    connectClients(addPanel(2, false), 0);
    connectClients(addPanel(3, true), 5);
    TDisplayPanel* noCapture = addPanel(4, true);
    connectClients(noCapture, 9);
    channelOf(noCapture->number())->Free();
    EXPECT_EQ(cycle_.CountStreamClients(), 7);
    connectClients(panels_[0], 48);  // 50 on the first camera
    EXPECT_EQ(cycle_.CountStreamClients(), 55);
}

TEST(RecordingTime, CountsSinceTheStartAndWrapsAt24Hours) {
    const QDateTime start(QDate(2026, 3, 1), QTime(22, 30, 0));
    const struct {
        bool capturing;
        qint64 afterMs;
        const char* text;
    } cases[] = {
        {false, 3661000, "00:00:00"}, {true, 0, "00:00:00"},        {true, 999, "00:00:00"},
        {true, 3661000, "01:01:01"},  {true, 86399000, "23:59:59"}, {true, 86400000, "00:00:00"},
        {true, 90002000, "01:00:02"}, {true, -5000, "00:00:00"},  // a clock set back
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSurveillanceCycle::recordingTimeText(c.capturing, start, start.addMSecs(c.afterMs)),
                  QString::fromLatin1(c.text))
            << c.afterMs;
}

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override { cycle_.setStatusLine(&line_, &timSB_); }

    TStatusLine line_;
    QTimer timSB_;
    TSurveillanceCycle cycle_{[] { return std::vector<TDisplayPanel*>(); }, [](int) { return nullptr; },
                              [] { return nullptr; }};
};

TEST_F(StatusTest, MessageFadesAndStartsScrollingAfterItsColourSaysSo) {
    const struct {
        int kind;
        COLORREF colour;
        int secondsToScroll;  // visual refresh ticks until TimSB is armed
    } cases[] = {
        {kEvtInformation, 0xEEEEEE, 24},
        {kEvtWarning, 0x3CFFFF, 27},
        {kEvtError, 0x4C4CFF, 27},
    };
    for (const auto& c : cases) {
        timSB_.stop();
        line_.setLine(QStringLiteral("Kamera 1 - Detekcja ruchu."), c.kind);
        ASSERT_EQ(line_.textColorRef(), c.colour);
        int seconds = 0;
        while (!timSB_.isActive() && seconds < 100) {
            cycle_.TimVisualRefreshTimer();
            ++seconds;
        }
        EXPECT_EQ(seconds, c.secondsToScroll) << c.kind;
        EXPECT_LE(int(line_.textColorRef() & 0xFF), TSurveillanceCycle::kStatusScrollRed);
        EXPECT_EQ(timSB_.interval(), 100);
    }
}

TEST_F(StatusTest, FullyFadedMessageIsCleared) {
    line_.setLine(QStringLiteral("Uruchomienie podglądu"), kEvtInformation);
    ASSERT_TRUE(line_.hasIcon());
    int seconds = 0;
    while (!line_.text().isEmpty() && seconds < 100) {
        cycle_.FadeStatusMessage();
        ++seconds;
    }
    // 0xEE fades to 63 after 35 steps and to the floor 60 at the 36th, which leaves nothing above it.
    EXPECT_EQ(seconds, 36);
    EXPECT_FALSE(line_.hasIcon());
    // Nothing to fade: the colour stays.
    const COLORREF colour = line_.textColorRef();
    cycle_.FadeStatusMessage();
    EXPECT_EQ(line_.textColorRef(), colour);
}

TEST_F(StatusTest, ScrollRemovesOneCharacterPerTickAndClearsTheIconAtTheEnd) {
    line_.setLine(QStringLiteral("Żółw"), kEvtWarning);
    timSB_.start();
    const char* const expected[] = {"ółw", "łw", "w"};
    for (const char* text : expected) {
        cycle_.TimSBTimer();
        EXPECT_EQ(line_.text(), QString::fromUtf8(text));
        EXPECT_TRUE(timSB_.isActive());
        EXPECT_TRUE(line_.hasIcon());
    }
    cycle_.TimSBTimer();
    EXPECT_TRUE(line_.text().isEmpty());
    EXPECT_FALSE(timSB_.isActive());
    EXPECT_FALSE(line_.hasIcon());
    EXPECT_EQ(line_.kind(), kEvtWarning);
}

TEST_F(StatusTest, ScrollKeepsAtMost512Characters) {
    line_.setLine(QString(600, QLatin1Char('x')) + QStringLiteral("END"), kEvtInformation);
    cycle_.TimSBTimer();
    EXPECT_EQ(line_.text().size(), 512);
    EXPECT_FALSE(line_.text().endsWith(QStringLiteral("END")));
}

TEST_F(StatusTest, VisualRefreshRunsItsStepsInOrder) {
    QStringList steps;
    QLabel time, streams;
    cycle_.lRecordingTime = &time;
    cycle_.bsRecordingStreams = &streams;
    cycle_.refreshDiskBars = [&] { steps << QStringLiteral("disk"); };
    cycle_.refreshLoadMeters = [&] { steps << QStringLiteral("load"); };
    cycle_.refreshPlaybackRange = [&] {
        steps << QStringLiteral("playback:%1").arg(line_.textColorRef() == 0xE9E9E9 ? "faded" : "not faded");
    };
    line_.setLine(QStringLiteral("tekst"), kEvtInformation);
    cycle_.TimVisualRefreshTimer();
    EXPECT_EQ(steps, (QStringList{"disk", "load", "playback:faded"}));
    EXPECT_EQ(time.text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(streams.text(), QStringLiteral("0"));

    // While capturing, the time since the start: at least the hour set back here.
    cycle_.isCapturing = [] { return true; };
    cycle_.recordingTimeStart = [] { return QDateTime::currentDateTime().addSecs(-3600); };
    cycle_.TimVisualRefreshTimer();
    EXPECT_TRUE(time.text().startsWith(QStringLiteral("01:00:"))) << time.text().toStdString();
}

}  // namespace
