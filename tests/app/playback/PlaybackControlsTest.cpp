// The controls of playback mode in the main window: the ribbon of the mode fits a window 1280
// pixels wide and its buttons work where they are drawn; the fine-seek sliders follow the seek
// precision; the position keys step all players; fast play advances the recordings by the rate it
// names; Esc during the preparation stops it and leaves the mode usable; a player's error event is
// a logged warning; the snapshot from live pictures holds what the camera showed.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <cstdio>

#include "PlaybackModeFixture.h"
#include "app/channel/uCameraChannels.h"
#include "app/notify/uPictureFiles.h"
#include "app/shell/uMainRibbon.h"
#include "app/slots/uCameraSlots.h"

using namespace pbtest;

namespace {

constexpr int64_t S = TKvAsfPla::kSecond;

class PlaybackControlsTest : public PlaybackModeFixture {
protected:
    template <class T>
    T* ribbonItem(const char* name) {
        T* w = window_->ribbon()->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* menuItem(QMenu* menu, const QString& caption) {
        for (QAction* a : menu->actions())
            if (a->text() == caption) return a;
        ADD_FAILURE() << caption.toStdString();
        return nullptr;
    }
    // Moves the bar and waits for the players to follow it.
    void seekTo(int bar) {
        mode_->SeekBar()->setValue(bar);
        ASSERT_TRUE(allAt(int64_t(bar) * S / 10)) << "bar " << bar;
    }
};

TEST_F(PlaybackControlsTest, RibbonOfPlaybackModeFitsA1280PixelWindowAndItsButtonsWork) {
    window_->resize(1280, 800);
    window_->show();
    prepare();
    apptest::spinUntil([] { return false; }, 300);
    const int width = window_->width();
    ASSERT_EQ(width, 1280);
    auto rectIn = [&](QWidget* w) { return QRect(w->mapTo(window_.get(), QPoint(0, 0)), w->size()); };

    // Every group shown in playback mode lies inside the window.
    QWidget* tab = window_->ribbon()->tabByName(QStringLiteral("rtsPreview"));
    ASSERT_EQ(window_->ribbon()->currentWidget(), tab);
    QStringList shown;
    for (TRibbonGroup* g : tab->findChildren<TRibbonGroup*>()) {
        if (!g->isVisible()) continue;
        shown << g->objectName();
        const QRect r = rectIn(g);
        EXPECT_GE(r.left(), 0) << g->objectName().toStdString();
        EXPECT_LE(r.right(), width - 1) << g->objectName().toStdString();
        std::printf("%-8s %4d..%4d\n", qPrintable(g->objectName()), r.left(), r.right());
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("bmPlay")));
    EXPECT_FALSE(shown.contains(QStringLiteral("gCapture")));

    // Every control of "Odtwarzanie": shown whole (not squeezed below what it needs), inside the
    // group and the window, none over another.
    TRibbonGroup* group = ribbonItem<TRibbonGroup>("bmPlay");
    ASSERT_NE(group, nullptr);
    const QRect groupRect = rectIn(group);
    std::vector<std::pair<QString, QRect>> controls;
    for (QWidget* w : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->objectName() == QLatin1String("bmPlayCaption")) continue;
        const std::string name = w->objectName().toStdString();
        EXPECT_TRUE(w->isVisible()) << name;
        const QRect r = rectIn(w);
        EXPECT_TRUE(groupRect.contains(r)) << name;
        EXPECT_LE(r.right(), width - 1) << name;
        EXPECT_GE(r.width(), w->minimumSizeHint().width()) << name;
        EXPECT_GE(r.height(), w->minimumSizeHint().height()) << name;
        for (const auto& [other, o] : controls)
            EXPECT_FALSE(r.intersects(o)) << name << " over " << other.toStdString();
        controls.push_back({w->objectName(), r});
    }
    EXPECT_EQ(controls.size(), 13u);
    // Buttons drawn as icons keep their captions as text and hint.
    for (const char* name : {"dxBarButton5", "dxBarButton4"}) {
        auto* b = ribbonItem<QToolButton>(name);
        EXPECT_FALSE(b->icon().isNull()) << name;
        EXPECT_EQ(b->toolTip(), b->text()) << name;
    }
    EXPECT_EQ(ribbonItem<QToolButton>("dxBarButton4")->text(), QStringLiteral("Następne zdarzenie"));

    // Clicks where the buttons are drawn reach them.
    auto click = [&](const char* name) { QTest::mouseClick(ribbonItem<QToolButton>(name), Qt::LeftButton); };
    click("dxBarButton4");  // from 0: camera 1's recording starts at 2 s
    EXPECT_TRUE(allAt(2 * S + 50001, S / 20));
    click("bPlayStart");
    EXPECT_TRUE(mode_->StartDown());
    EXPECT_TRUE(apptest::spinUntil([&] { return mode_->Player(5)->State() == 2; }, 5000));
    click("bPlayStop");
    EXPECT_FALSE(mode_->StartDown());
    EXPECT_EQ(mode_->Player(5)->State(), 1);
}

TEST_F(PlaybackControlsTest, FineSeekSlidersFollowThePrecision) {
    // Two days of timeline, the bar in the middle.
    prepare(day(0, 0), day(0, 0).addDays(2));
    const int middle = 864000;
    seekTo(middle);
    auto* prec = ribbonItem<QToolButton>("rgPlaySeekPrec");
    auto* fine = ribbonItem<QToolButton>("bPlaySeekPrec");
    QSlider* sliders[4] = {window_->findChild<QSlider*>(QStringLiteral("fine864000")),
                           window_->findChild<QSlider*>(QStringLiteral("fine36000")),
                           window_->findChild<QSlider*>(QStringLiteral("fine600")),
                           window_->findChild<QSlider*>(QStringLiteral("fine10"))};
    for (QSlider* s : sliders) ASSERT_NE(s, nullptr);
    // A slider is enabled when the window holds more than one of its units.
    const struct {
        const char* precision;
        int window;
        bool days, hours, minutes, seconds;
    } rows[] = {
        {"Najmniejsza (Pełny zakres)", 1728000, true, true, true, true},
        {"Mała (Doba)", 864000, false, true, true, true},
        {"Średnia (Godzina)", 36000, false, false, true, true},
        {"Wysoka (Minuta)", 600, false, false, false, true},
        {"Najwyższa (10 sekund)", 100, false, false, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.precision);
        mode_->StartClick();
        menuItem(prec->menu(), QString::fromUtf8(r.precision))->trigger();
        EXPECT_FALSE(mode_->StartDown());  // choosing a precision presses " Stop "
        EXPECT_EQ(mode_->SeekBar()->maximum() - mode_->SeekBar()->minimum(), r.window);
        EXPECT_EQ(mode_->SeekBar()->value(), middle);
        for (QSlider* s : sliders) {  // left over from before: opening resets them
            QSignalBlocker quiet(s);
            s->setValue(7);
        }
        mode_->StartClick();
        emit fine->menu()->aboutToShow();
        EXPECT_FALSE(mode_->StartDown());
        const bool expected[4] = {r.days, r.hours, r.minutes, r.seconds};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sliders[i]->isEnabled(), expected[i]) << sliders[i]->objectName().toStdString();
            EXPECT_EQ(sliders[i]->value(), 0);
        }
        EXPECT_EQ(mode_->SeekBar()->value(), middle);
    }
    // The bar is the base plus every slider times its unit; the next tick seeks all players.
    menuItem(prec->menu(), QStringLiteral("Mała (Doba)"))->trigger();
    emit fine->menu()->aboutToShow();
    sliders[1]->setValue(-2);
    sliders[2]->setValue(5);
    sliders[3]->setValue(-3);
    const int bar = middle - 2 * 36000 + 5 * 600 - 3 * 10;
    EXPECT_EQ(mode_->SeekBar()->value(), bar);
    EXPECT_TRUE(allAt(int64_t(bar) * S / 10));
    sliders[2]->setValue(0);
    EXPECT_EQ(mode_->SeekBar()->value(), bar - 5 * 600);
}

TEST_F(PlaybackControlsTest, PositionKeysStepAllPlayers) {
    window_->show();
    window_->activateWindow();
    prepare();
    seekTo(600);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step;  // bar steps of 0.1 s
    } keys[] = {
        {Qt::Key_F, Qt::ControlModifier, 10},   // "Sekundę później"
        {Qt::Key_P, Qt::ControlModifier, -10},  // "Sekundę wcześniej"
        {Qt::Key_F, Qt::ShiftModifier, 600},    // "Minutę później"
        {Qt::Key_P, Qt::ShiftModifier, -600},   // "Minutę wcześniej"
        {Qt::Key_P, Qt::ControlModifier, -10},
    };
    int bar = 600;
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(int(k.modifiers) | k.key).toString().toStdString());
        QTest::keyClick(window_.get(), k.key, k.modifiers);
        bar += k.step;
        EXPECT_EQ(mode_->SeekBar()->value(), bar);
        EXPECT_TRUE(allAt(int64_t(bar) * S / 10));
    }
    // The hour steps have no keys: "Godzinę wcześniej" from 59 s stops at the start of the range.
    window_->findChild<QAction*>(QStringLiteral("bPlayStep-3600"))->trigger();
    EXPECT_EQ(mode_->SeekBar()->value(), 0);
    EXPECT_TRUE(allAt(0));
}

TEST_F(PlaybackControlsTest, FastPlayAdvancesByTheRateItNames) {
    // Camera N's files lie at 2N..2N+30 s of a 10-minute range; fast play runs through recordings
    // and filler alike. Wide bounds: this is a functional check, not a measure of speed.
    prepare(day(10, 0), day(10, 10));
    const struct {
        const char* action;
        double rate;
    } rates[] = {{"bbPlayRateNormal", 1}, {"bbPlayRate2", 2}, {"bbPlayRate10", 10}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.action);
        seekTo(0);
        window_->findChild<QAction*>(QLatin1String(r.action))->trigger();
        mode_->StartClick();
        ASSERT_TRUE(apptest::spinUntil([&] { return mode_->Player(1)->GetPosition() > S / 2; }, 10000));
        const int64_t from = mode_->Player(1)->GetPosition();
        QElapsedTimer wall;
        wall.start();
        apptest::spinUntil([] { return false; }, 6000);
        const int64_t to = mode_->Player(1)->GetPosition();
        const double seconds = double(wall.elapsed()) / 1000;
        std::vector<int64_t> at;
        for (int cam = 1; cam <= 9; ++cam) at.push_back(mode_->Player(cam)->GetPosition());
        mode_->StopClick();
        const double ratio = double(to - from) / S / seconds;
        std::printf("%s: %.1f s of recording in %.1f s of wall time (%.2fx)\n", r.action, double(to - from) / S,
                    seconds, ratio);
        EXPECT_GT(ratio, r.rate * 0.6);
        EXPECT_LT(ratio, r.rate * 1.5 + 0.5);
        // The nine stay on one time axis (a jump may be between one player and the next).
        const auto [lo, hi] = std::minmax_element(at.begin(), at.end());
        EXPECT_LT(*hi - *lo, int64_t(r.rate) * S / 2 + S / 2);
        EXPECT_TRUE(apptest::spinUntil(
            [&] {
                for (int cam = 2; cam <= 9; ++cam)
                    if (std::llabs(mode_->Player(cam)->GetPosition() - mode_->Player(1)->GetPosition()) > S / 5)
                        return false;
                return true;
            },
            5000));
    }
    window_->findChild<QAction*>(QStringLiteral("bbPlayRateNormal"))->trigger();
    EXPECT_FALSE(mode_->TimFastForward.isActive());
}

TEST_F(PlaybackControlsTest, EscDuringPreparationStopsItAndTheModeStaysUsable) {
    TCameraSlots* cameraSlots = window_->cameraSlots();
    ASSERT_NE(cameraSlots, nullptr);
    // The workers are held until the wait has been cancelled, so that every one of them meets the
    // request; Esc arrives while the window waits.
    const TPanelOperation operation = cameraSlots->panelOperation;
    const std::function<void()> cancelled = cameraSlots->panelOperationsCancelled;
    ASSERT_TRUE(operation && cancelled);
    struct Restore {  // the window's own operations again, also when an assertion ends the test
        TCameraSlots* owner;
        TPanelOperation operation;
        std::function<void()> cancelled;
        void now() const {
            owner->panelOperation = operation;
            owner->panelOperationsCancelled = cancelled;
        }
        ~Restore() { now(); }
    } restore{cameraSlots, operation, cancelled};
    std::atomic<bool> released{false};
    std::atomic<int> held{0};
    cameraSlots->panelOperation = [&](TDisplayPanel* panel, int op, const QVariantList& args) {
        ++held;
        for (int i = 0; i < 3000 && !released; ++i) QThread::msleep(10);
        operation(panel, op, args);
    };
    cameraSlots->panelOperationsCancelled = [&] {
        cancelled();
        released = true;
    };
    boxes_.setAnswer(mb::kIdYes);
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (held == 9 && boxes_.shown().empty())
            QCoreApplication::postEvent(window_.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    esc.start(100);
    mode_->StartEdit()->setDateTime(day(10, 0));
    mode_->StopEdit()->setDateTime(day(10, 2));
    window_->SetMode(1);
    ASSERT_TRUE(apptest::spinUntil([&] { return mode_->PrepareCount() == 1; }, 60000));
    esc.stop();
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, QStringLiteral("Czy anulować bieżącą operację?"));
    EXPECT_TRUE(released);
    // Stopped before any file: no player opened, one line for the cancelled operation, no errors.
    for (int cam = 1; cam <= 9; ++cam) {
        EXPECT_FALSE(mode_->Player(cam)->Opened()) << cam;
        EXPECT_EQ(mode_->Player(cam)->PlayList().Count(), 0) << cam;
    }
    const QStringList lines = log(true);
    EXPECT_EQ(lines.filter(QStringLiteral("Operacja przerwana przez użytkownika.")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("|5000|")).size(), 0) << lines.join('\n').toStdString();
    // The mode goes on: its clock runs, the ribbon answers, a range change prepares all nine.
    EXPECT_TRUE(mode_->TimPlaRefresh.isActive());
    EXPECT_TRUE(window_->ribbon()->isEnabled());
    mode_->StartClick();
    mode_->StopClick();
    restore.now();
    prepare(day(10, 0), day(10, 3));
    EXPECT_EQ(mode_->PrepareCount(), 2);
    seekTo(251);
    expectAllShow(251 * S / 10);
}

TEST_F(PlaybackControlsTest, ErrorEventsOfAPlayerAreLoggedWarnings) {
    prepare();
    seekTo(100);  // camera 3's recording, 4 s into it
    TKvAsfPla* player = mode_->Player(3);
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(player->Graph().as(sink), S_OK);
    const struct {
        long code;
        const char* text;
    } events[] = {
        {EC_USERABORT, "EC_USERABORT - The user has terminated playback."},
        {EC_ERRORABORT, "EC_ERRORABORT - An operation was aborted because of an error."},
        {EC_STREAM_ERROR_STOPPED, "EC_STREAM_ERROR_STOPPED - A stream has stopped because of an error."},
        {EC_STREAM_ERROR_STILLPLAYING,
         "EC_STREAM_ERROR_STILLPLAYING - A stream error occurred, the stream is still playing."},
        {EC_ERROR_STILLPLAYING,
         "EC_ERROR_STILLPLAYING - A command could not be carried out, the graph is still playing."},
        {EC_VMR_RECONNECTION_FAILED,
         "EC_VMR_RECONNECTION_FAILED - The video renderer could not reconnect to the decoder."},
        {EC_SNDDEV_OUT_ERROR, "EC_SNDDEV_OUT_ERROR - An audio output device error occurred."},
    };
    // The events come from the graph, as a filter sends them, and reach the player through its
    // notify window.
    for (const auto& e : events) ASSERT_EQ(sink->Notify(e.code, LONG_PTR(0x8004020B), 0), S_OK) << e.text;
    ASSERT_EQ(sink->Notify(EC_PAUSED, 0, 0), S_OK);  // not a warning
    const QString file = QString::fromStdString(files_[3]);
    QStringList warnings;
    apptest::spinUntil(
        [&] {
            warnings = log(true).filter(QStringLiteral("|3000|"));
            return warnings.size() >= int(std::size(events));
        },
        10000);
    apptest::spinUntil([] { return false; }, 300);
    warnings = log(true).filter(QStringLiteral("|3000|"));
    ASSERT_EQ(warnings.size(), int(std::size(events))) << warnings.join('\n').toStdString();
    for (size_t i = 0; i < std::size(events); ++i)
        EXPECT_EQ(warnings[int(i)],
                  QStringLiteral("3|3000|%1 (0x8004020B). Plik: %2").arg(QString::fromLatin1(events[i].text), file));
    EXPECT_TRUE(boxes_.shown().empty());
}

// Camera 1 shows the moving test pattern live.
class LiveSnapshotTest : public PlaybackModeFixture {
protected:
    void configureStation(apptest::RawDb& db) override {
        ASSERT_NO_FATAL_FAILURE(apptest::registerModules({KAVRO_VF_MODULE_PATH}));
        db.exec(QStringLiteral(
            "UPDATE CamProps SET Enabled = 1, VideoEnabled = 1, AudioEnabled = 0, "
            "VideoSource = 'Kavro Test Pattern', VideoPreview = 1, Storing = 0, MotionDetection = 0 WHERE Id = 1"));
    }
    // The counter of the moving pattern in a live picture of any size.
    static int liveFrame(const QImage& picture) {
        return picture.isNull() ? -1
                                : frameNumber(picture.scaled(kW, kH, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
};

TEST_F(LiveSnapshotTest, HoldsTheLivePictureOfARunningCamera) {
    TDisplayPanel* panel = window_->cameraSlots()->panel(1);
    ASSERT_NE(panel, nullptr);
    TCameraChannel* channel = window_->cameraSlots()->channels().channel(1);
    ASSERT_TRUE(apptest::spinUntil(
        [&] { return channel->status().State == 2 && liveFrame(shownPicture(panel->LiveVideo.get())) > 0; }, 20000));
    const int before = liveFrame(shownPicture(panel->LiveVideo.get()));
    window_->ribbon()->findChild<QToolButton*>(QStringLiteral("bbSurvShot"))->click();
    const int after = liveFrame(shownPicture(panel->LiveVideo.get()));

    // Camera 1's viewer holds the picture, from the program's private folder, and shows it.
    TKvAsfSimplePla* shot = mode_->ShotViewer(1);
    ASSERT_EQ(shot->State(), 1);
    const QFileInfo file(QString::fromStdString(shot->FileName()));
    EXPECT_EQ(file.absolutePath(), QDir(privatePictureFolder()).absolutePath());
    const QImage saved(file.absoluteFilePath());
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), shownPicture(panel->LiveVideo.get()).size());
    const int frame = liveFrame(saved);
    EXPECT_GE(frame, before);
    EXPECT_LE(frame, after);
    std::printf("live frames %d..%d, the snapshot holds frame %d\n", before, after, frame);
    ASSERT_TRUE(apptest::spinUntil([&] { return !shownPicture(shot).isNull(); }, 10000));
    // The viewer decodes the picture file itself: the same frame, colours within the codecs' rounding.
    EXPECT_EQ(liveFrame(shownPicture(shot)), frame);
    EXPECT_LT(pictureDifference(shownPicture(shot), saved), 6.0);
    EXPECT_EQ(window_->ribbon()->visibleContextTab(), QStringLiteral("rtsShot"));
    EXPECT_EQ(panel->shownVideo(), shot->Renderer().get());
    // The cameras that show nothing live keep their viewers empty.
    for (int cam = 2; cam <= 9; ++cam) EXPECT_EQ(mode_->ShotViewer(cam)->State(), 0) << cam;
    const QStringList lines = log();
    EXPECT_TRUE(lines.contains(QStringLiteral("Wykonywanie zdjęć (S)...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Zdjęcia wykonane")));
}

}  // namespace
