// The main window's preview against a temporary station: the 4:3 box, the camera views and their
// fall-backs, view keys by tab, full-screen and compact modes, Alt+F4, the panels' popup, the
// surveillance/playback switch, and screenshots of the 2 x 2 and 3 x 3 views.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>

#include "app/settings/uDatabase.h"
#include "app/shell/uDarkTheme.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "app/shell/uPreviewLayout.h"
#include "app/slots/TDisplayPanel.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::MessageBoxRecorder;
using apptest::RawDb;

// The bare colour of the preview box. A pixel of this colour in a screenshot means that no panel
// covers that spot.
const QColor kPrevColour(0x30, 0x30, 0x30);

// Fixture with a station of its own and one main window. The window reads the settings in start(),
// so a test that needs other rows writes them through RawDb before that call.
class ViewTest : public ::testing::Test {
protected:
    // May be called again within a test once the previous window has been shut down and reset,
    // which is how a restart is played through on the same database.
    void start(const StartupOptions& o = {}) {
        window_ = std::make_unique<TfKavroCCTV>(o);
        ASSERT_TRUE(window_->InitMainWindow(station_.databasePath()));
        // Start-up goes on after InitMainWindow while events are processed, and the ribbon stays
        // disabled until it is done. Clicks on a disabled ribbon would do nothing, so no test may
        // begin before this.
        ASSERT_TRUE(apptest::spinUntil([this] { return window_->ribbon()->isEnabled(); }, 5000));
        // The camera slots give pPrev its nine panels; where they are not there, the test makes them.
        for (int n = 1; n <= 9; ++n)
            if (!window_->previewPanel(n)) new TDisplayPanel(n, window_->pPrev());  // owned by pPrev
        // Each test starts from the same window size. The processed events deliver the resize and
        // show, so the first layout of the preview is over when start() returns.
        window_->resize(900, 700);
        window_->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window may already be gone when a test reset it itself. Otherwise it is shut down
        // before it is destroyed, while the station it works on still exists.
        if (window_) window_->ShutdownMainWindow();
        window_.reset();
    }
    QVariant appProp(const char* field) {
        // Opens the database file anew for each call, so the result is what the window has really
        // stored and not what it holds in memory. The field name goes into the SQL text as it is
        // and must be a plain column name.
        RawDb raw(station_.databasePath());
        return raw.scalar(QStringLiteral("SELECT %1 FROM AppProps").arg(QLatin1String(field)));
    }
    QToolButton* button(const QString& name) { return window_->ribbon()->findChild<QToolButton*>(name); }
    // The box at a known size, with the layout held so the window does not move it.
    void fixPreviewBox(QSize size) {
        window_->suspendLayout();
        // The offset of 2 does not show up in the expected cells, because panel geometry is
        // relative to the box.
        window_->pPrev()->setGeometry(QRect(QPoint(2, 2), size));
    }
    QList<int> visiblePanels() {
        QList<int> out;
        for (int n = 1; n <= 9; ++n)
            if (!window_->previewPanel(n)->isHidden()) out << n;
        return out;
    }
    void sendKey(int key, Qt::KeyboardModifiers mods) {
        QWidget* focus = QApplication::focusWidget();
        // The key goes to the focused widget if that belongs to this window, otherwise to the
        // window itself, since another window may hold the focus or none at all. sendEvent
        // delivers it directly, past the matching of QShortcut keys; those shortcuts are tested by
        // firing their activated signal.
        QWidget* target = focus && focus->window() == window_.get() ? focus : window_.get();
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(target, &e);
        QApplication::processEvents();
    }
    // Hands a right press to the window's own handler and returns the popup's title, which is the
    // text of its first action, or an empty string without a popup. The menu is hidden again but
    // stays readable through cameraPopup(), which the callers use to list its items.
    QString rightClick(int panelNo) {
        TDisplayPanel* p = window_->previewPanel(panelNo);
        const QPointF local(10, 10);
        QMouseEvent e(QEvent::MouseButtonPress, local, p->mapToGlobal(local), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
        window_->PreviewPanelMouseDown(p, &e);
        QMenu* menu = window_->cameraPopup();
        if (!menu) return {};
        const QString title = menu->actions().first()->text();
        menu->hide();
        return title;
    }
    // The current camera is the row on which the cursor of CamProps stands, not a separate
    // variable.
    int currentCamera() { return window_->database()->CamProps().fieldValue(QStringLiteral("Id")).toInt(); }

    // Members are destroyed in reverse order, so the window, declared last, goes before the
    // recorder and the station.
    apptest::InstalledStation station_;
    MessageBoxRecorder boxes_;
    std::unique_ptr<TfKavroCCTV> window_;
};

TEST_F(ViewTest, PreviewBoxFollowsThePreviewAreaAtFourToThree) {
    start();
    // The wide and the tall window make different sides of the preview area the limit for the 4:3
    // box.
    for (QSize size : {QSize(900, 700), QSize(1200, 600), QSize(640, 900)}) {
        window_->resize(size);
        QApplication::processEvents();
        // The box is measured against the area that the ribbon and the other parts leave over, not
        // against the window size set above.
        const QSize area = window_->pMain()->size();
        EXPECT_EQ(window_->pPrev()->geometry(), previewBoxRect(area)) << area.width() << "x" << area.height();
    }
    // Held layout: the box stays where it is.
    const QRect before = window_->pPrev()->geometry();
    window_->suspendLayout();
    window_->resize(1000, 500);
    QApplication::processEvents();
    EXPECT_EQ(window_->pPrev()->geometry(), before);
    window_->resumeLayout();
    // Asked for explicitly, so the check does not depend on whether resumeLayout makes up for the
    // missed resize by itself.
    window_->LayoutPreview();
    EXPECT_EQ(window_->pPrev()->geometry(), previewBoxRect(window_->pMain()->size()));
}

TEST_F(ViewTest, ViewButtonsShowTheirPanelsInTheirCellsAndRememberTheView) {
    start();
    fixPreviewBox({400, 300});
    // Cells come from whole-number division of the 400 x 300 box. Two columns give 200 x 150.
    // Three give 400 / 3 = 133 by 100, so the last cell starts at 2 x 133 = 266 and ends one pixel
    // short of the right edge.
    const struct {
        const char* button;
        QList<int> visible;
        int firstCamera;
        QRect firstCell, lastCell;
    } cases[] = {
        {"bb14", {1, 2, 3, 4}, 1, {0, 0, 200, 150}, {200, 150, 200, 150}},
        {"bb58", {5, 6, 7, 8}, 5, {0, 0, 200, 150}, {200, 150, 200, 150}},
        {"bb19", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, {0, 0, 133, 100}, {266, 200, 133, 100}},
        {"bb6", {6}, 6, {0, 0, 400, 300}, {0, 0, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        button(QLatin1String(c.button))->click();
        EXPECT_EQ(visiblePanels(), c.visible);
        EXPECT_EQ(window_->previewPanel(c.visible.first())->geometry(), c.firstCell);
        EXPECT_EQ(window_->previewPanel(c.visible.last())->geometry(), c.lastCell);
        // One click has to agree in four places: the name held by the window, the LastView column
        // in the file, the cursor of CamProps on the first camera of the view, and the pressed
        // button.
        EXPECT_EQ(window_->CurrentViewName(), QLatin1String(c.button));
        EXPECT_EQ(appProp("LastView").toString(), QLatin1String(c.button));
        EXPECT_EQ(currentCamera(), c.firstCamera);
        // The buttons of the group exclude each other: exactly one stays down, also after the
        // change from the view of the row before.
        int down = 0;
        for (QToolButton* b :
             window_->ribbon()->findChild<QWidget*>(QStringLiteral("barcam"))->findChildren<QToolButton*>())
            down += b->isChecked() ? 1 : 0;
        EXPECT_EQ(down, 1);
    }
    // 2 x 2 cell of panel 3 is the lower left quarter.
    button(QStringLiteral("bb14"))->click();
    EXPECT_EQ(window_->previewPanel(3)->geometry(), QRect(0, 150, 200, 150));
    // "  x  ": nothing shown, the current camera stays.
    window_->findChild<QShortcut*>(QStringLiteral("scbb0"))->activated();
    EXPECT_TRUE(visiblePanels().isEmpty());
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb0"));
    EXPECT_EQ(currentCamera(), 1);
}

TEST_F(ViewTest, UnknownViewFallsBackToNineCamerasAndADisabledOneToTheFirstItem) {
    start();
    fixPreviewBox({400, 300});
    // A name that matches no view is treated differently from a known view whose button is
    // disabled: the first gives bb19, the second bb1.
    window_->SelectViewButton(QStringLiteral("bb77"));
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb19"));
    window_->SelectViewButton(QStringLiteral("BB58"));  // names compare without case
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb58"));
    button(QStringLiteral("bb5"))->setEnabled(false);
    window_->SelectViewButton(QStringLiteral("bb5"));
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb1"));
    EXPECT_EQ(visiblePanels(), QList<int>{1});
    // What is stored is the view really shown after the fall-back, not the bb5 that was asked for.
    EXPECT_EQ(appProp("LastView").toString(), QStringLiteral("bb1"));
}

TEST_F(ViewTest, StoredLastViewIsShownAtStartAndAnUnknownOneGivesNineCameras) {
    {
        // The inner block closes this connection before the window opens the same file.
        RawDb raw(station_.databasePath());
        raw.exec(QStringLiteral("UPDATE AppProps SET LastView = 'bb58'"));
    }
    start();
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb58"));
    EXPECT_EQ(visiblePanels(), (QList<int>{5, 6, 7, 8}));
    // The first window has to be gone before LastView is overwritten, because views are stored
    // there while it runs.
    window_->ShutdownMainWindow();
    window_.reset();
    {
        RawDb raw(station_.databasePath());
        // The value is well-formed text but names no view button, so start-up has to take the same
        // fall-back as SelectViewButton.
        raw.exec(QStringLiteral("UPDATE AppProps SET LastView = 'ppn3'"));
    }
    start();
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb19"));
}

TEST_F(ViewTest, CameraSettingsTabAllowsOnlySingleCameraViewsUntilItCloses) {
    start();
    fixPreviewBox({400, 300});
    // Starting from a view that the settings tab does not allow forces the fall-back checked
    // below.
    button(QStringLiteral("bb19"))->click();
    button(QStringLiteral("bCamSettings"))->click();
    EXPECT_EQ(window_->ribbon()->currentTabName(), QStringLiteral("rtsCamSettings"));
    for (const char* multi : {"bb14", "bb58", "bb19"}) EXPECT_FALSE(button(QLatin1String(multi))->isEnabled());
    EXPECT_TRUE(button(QStringLiteral("bb7"))->isEnabled());
    // The stored nine-camera view is disabled here: the first camera is shown alone.
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb1"));
    EXPECT_EQ(visiblePanels(), QList<int>{1});
    EXPECT_TRUE(window_->vgCamProps()->isVisible());
    EXPECT_EQ(window_->vgCamProps()->width(), 300);
    // The grey background belongs to the open settings tab; after closing, the area must be black
    // again.
    EXPECT_EQ(window_->pMain()->palette().color(QPalette::Window), QColor(0x40, 0x40, 0x40));
    // The view buttons are on this tab now.
    QWidget* barcam = window_->ribbon()->findChild<QWidget*>(QStringLiteral("barcam"));
    // There is only one group of view buttons and it moves between the tabs. That is why button()
    // finds the same widgets before and after, and why the parent is checked again once the tab is
    // closed.
    EXPECT_EQ(barcam->parentWidget(), window_->ribbon()->tabByName(QStringLiteral("rtsCamSettings")));
    // A multi-camera key does nothing here.
    window_->findChild<QShortcut*>(QStringLiteral("scbb14"))->activated();
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb1"));

    int committed = 0, refreshed = 0;
    window_->commitCameraEditor = [&] { ++committed; };
    window_->refreshDiskBars = [&] { ++refreshed; };
    // The close button is searched inside its own tab, so a button of the same name on another tab
    // cannot be hit. Closing must commit a value still being edited and refresh the disk bars,
    // each exactly once.
    window_->ribbon()
        ->tabByName(QStringLiteral("rtsCamSettings"))
        ->findChild<QToolButton*>(QStringLiteral("bCloseTab"))
        ->click();
    EXPECT_EQ(committed, 1);
    EXPECT_EQ(refreshed, 1);
    for (const char* multi : {"bb14", "bb58", "bb19"}) EXPECT_TRUE(button(QLatin1String(multi))->isEnabled());
    EXPECT_FALSE(window_->vgCamProps()->isVisible());
    EXPECT_EQ(window_->pMain()->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(barcam->parentWidget(), window_->ribbon()->tabByName(QStringLiteral("rtsPreview")));
    button(QStringLiteral("bb14"))->click();
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb14"));
}

TEST_F(ViewTest, ViewKeysWorkOnlyOnTheControlAndSnapshotTabs) {
    start();
    // A key is switched off by taking the key sequence from its shortcut, which then reads as an
    // empty string; the shortcut object itself remains.
    auto keysOf = [&] {
        QStringList keys;
        for (const char* n : {"scbb0", "scbb1", "scbb9", "scbb14", "scbb58", "scbb19"})
            keys << window_->findChild<QShortcut*>(QLatin1String(n))->key().toString();
        return keys;
    };
    const QStringList active{"0", "1", "9", "D", "F", "A"};
    EXPECT_EQ(keysOf(), active);
    const QStringList none(6, QString());
    // The rows run one after the other on the same window. The preview tab comes again at the end
    // to show that the keys return after a tab that removed them.
    const struct {
        const char* tab;
        bool keys;
    } cases[] = {{"rtsView", false}, {"rtsPreview", true},      {"rtsOptions", false},
                 {"rtsShot", true},  {"rtsAppSettings", false}, {"rtsPreview", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        QWidget* tab = window_->ribbon()->tabByName(QLatin1String(c.tab));
        // A tab with a group is a context tab and has to be opened through openContextTab; an
        // ordinary one is simply made current.
        if (TMainRibbon::tabGroupOf(tab).isEmpty())
            window_->ribbon()->setCurrentWidget(tab);
        else
            window_->ribbon()->openContextTab(QLatin1String(c.tab));
        EXPECT_EQ(keysOf(), c.keys ? active : none);
    }
}

TEST_F(ViewTest, FullScreenHidesTheFrameDisablesCompactAndComesBackToTheSameRectangle) {
    start();
    // A rectangle that differs from the size in start(), so coming back to it proves that it was
    // remembered.
    window_->setGeometry(50, 60, 820, 640);
    QApplication::processEvents();
    const QRect normal = window_->geometry();
    window_->ToggleFullScreen();
    QApplication::processEvents();
    EXPECT_TRUE(window_->fullScreenMode());
    EXPECT_TRUE(window_->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(window_->ribbon()->isVisible());
    EXPECT_FALSE(window_->statusBar()->isVisible());
    EXPECT_FALSE(button(QStringLiteral("bMini"))->isEnabled());
    EXPECT_TRUE(button(QStringLiteral("bFull"))->isChecked());
    window_->aMiniExecute();  // the double click on the ribbon cannot switch compact mode either
    EXPECT_FALSE(window_->compactMode());
    // The area has grown by the hidden ribbon and status bar, and the box must have followed.
    EXPECT_EQ(window_->pPrev()->geometry(), previewBoxRect(window_->pMain()->size()));

    window_->ToggleFullScreen();
    QApplication::processEvents();
    EXPECT_FALSE(window_->fullScreenMode());
    EXPECT_TRUE(window_->ribbon()->isVisible());
    EXPECT_TRUE(window_->statusBar()->isVisible());
    EXPECT_TRUE(button(QStringLiteral("bMini"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("bFull"))->isChecked());
    EXPECT_EQ(window_->geometry(), normal);
}

TEST_F(ViewTest, AltF4InFullScreenLeavesItAndASecondOneCloses) {
    start();
    window_->ToggleFullScreen();
    // The first press is used up by leaving full screen, so the window must still be visible; only
    // the second one reaches the closing. TearDown then shuts down a window that is already
    // closed, which has to work.
    sendKey(Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(window_->fullScreenMode());
    EXPECT_TRUE(window_->isVisible());
    sendKey(Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(ViewTest, AltF4ClosesOnlyWhereTheWindowMayClose) {
    StartupOptions o;
    // The option blocks closing only: the first Alt+F4 must still leave full screen, and the
    // second must change nothing.
    o.noClose = true;
    start(o);
    window_->ToggleFullScreen();
    sendKey(Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(window_->fullScreenMode());
    sendKey(Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(ViewTest, FullScreenKeys) {
    start();
    // The rows form one sequence, with the state after a row being the state before the next. A
    // wrong state at the start of a row ends the test, as the later rows would then mean nothing.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        bool before, after;
    } cases[] = {
        {Qt::Key_F11, Qt::NoModifier, false, true},
        {Qt::Key_Escape, Qt::NoModifier, true, false},
        {Qt::Key_Escape, Qt::NoModifier, false, false},  // Esc enters nothing
        {Qt::Key_Return, Qt::AltModifier, false, true},
        {Qt::Key_Return, Qt::AltModifier, true, false},
        {Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier, false, false},  // Alt not alone
        {Qt::Key_F11, Qt::NoModifier, false, true},
        {Qt::Key_F11, Qt::NoModifier, true, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(window_->fullScreenMode(), c.before);
        sendKey(c.key, c.mods);
        EXPECT_EQ(window_->fullScreenMode(), c.after) << c.key;
    }
    // Alt+Enter only on the page "Monitoring".
    window_->openEventLog();
    // The table ends outside full screen, so a key wrongly accepted on the event log page would
    // show as true here.
    sendKey(Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(window_->fullScreenMode());
}

TEST_F(ViewTest, CompactModeByButtonDoubleClickAndSmallWindow) {
    start();
    button(QStringLiteral("bMini"))->click();
    EXPECT_TRUE(window_->compactMode());
    EXPECT_FALSE(window_->statusBar()->isVisible());
    // The signal is emitted directly in place of a real double click; it toggles the same mode
    // that the button has just switched on.
    emit window_->ribbon()->tabBarDoubleClicked(0);
    EXPECT_FALSE(window_->compactMode());
    EXPECT_TRUE(window_->statusBar()->isVisible());
    window_->resize(440, 320);  // not lower than 310
    QApplication::processEvents();
    EXPECT_FALSE(window_->compactMode());
    // Only the height differs from the step before: 320 keeps the normal mode and 300 falls below
    // the limit, which switches compact mode on without a click.
    window_->resize(440, 300);
    QApplication::processEvents();
    EXPECT_TRUE(window_->compactMode());
}

TEST_F(ViewTest, RightClickTitlesThePopupByThePreferenceOfTheCamerasSettings) {
    {
        RawDb raw(station_.databasePath());
        // Clears the rows of all cameras first, so that the statements below set only what their
        // case needs; cameras 5 and 8 stay unconfigured.
        raw.exec(QStringLiteral("UPDATE CamProps SET TimeCode = 0, Description = '', VideoSource = '', IPCamURL = ''"));
        raw.exec(QStringLiteral("UPDATE CamProps SET TimeCode = 1, Description = 'Brama' WHERE Id = 2"));
        raw.exec(QStringLiteral("UPDATE CamProps SET Description = 'Ukryty', VideoSource = 'USB Cam' WHERE Id = 3"));
        raw.exec(
            QStringLiteral("UPDATE CamProps SET TimeCode = 1, VideoSource = 'Kavro Network Camera', "
                           "IPCamURL = 'http://10.0.0.5/img.jpg' WHERE Id = 4"));
        raw.exec(QStringLiteral("UPDATE CamProps SET VideoSource = 'Kavro Network Camera' WHERE Id = 6"));
        raw.exec(QStringLiteral("UPDATE CamProps SET TimeCode = 1, IPCamURL = 'http://x' WHERE Id = 7"));
    }
    start();
    // The title takes the first that applies: a description that is set while the time stamp is
    // on, the address of a network camera, the device name, and last the text for an unconfigured
    // camera. Camera 4 has the time stamp on but an empty description, so it goes on to its
    // address.
    const struct {
        int cam;
        const char* title;
    } cases[] = {
        {5, "Kamera 5 (Nieskonfigurowana)"},
        {2, "Kamera 2 (Brama)"},                    // description with the time stamp on
        {3, "Kamera 3 (USB Cam)"},                  // description without the time stamp: the device
        {4, "Kamera 4 (http://10.0.0.5/img.jpg)"},  // network camera: its address
        {6, "Kamera 6 (Kavro Network Camera)"},     // network camera without an address
        {7, "Kamera 7 (Nieskonfigurowana)"},        // an address without the network camera
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rightClick(c.cam), QString::fromUtf8(c.title));
        // The right click also selects: the cursor moves to the camera and its button name is kept
        // for the popup's commands, so camera 5 gives bb5.
        EXPECT_EQ(currentCamera(), c.cam);
        EXPECT_EQ(window_->SelectedCameraButton, QStringLiteral("bb%1").arg(c.cam));
    }
    QStringList items;
    // Separators have an empty text and are skipped. The title is left out of the comparison below
    // because it depends on the camera clicked last.
    for (QAction* a : window_->cameraPopup()->actions())
        if (!a->text().isEmpty()) items << a->text();
    EXPECT_EQ(items.mid(1), (QStringList{"Skonfiguruj", "Pełny ekran", "Aplikacja", "Pełny ekran", "Tryb kompaktowy",
                                         "Zawsze na wierzchu"}));

    // In full screen: the title, "Zamknij pełny ekran" and the twelve views.
    window_->ToggleFullScreen();
    EXPECT_EQ(rightClick(5), QStringLiteral("Kamera 5 (Nieskonfigurowana)"));
    items.clear();
    for (QAction* a : window_->cameraPopup()->actions())
        if (!a->text().isEmpty()) items << a->text();
    // 1 title, 1 command to leave full screen, then 9 single views and 3 multi-camera views make
    // 14.
    ASSERT_EQ(items.size(), 14);
    EXPECT_EQ(items[1], QStringLiteral("Zamknij pełny ekran"));
    EXPECT_EQ(items[2], QStringLiteral("1"));
    EXPECT_EQ(items[13], QStringLiteral("1 - 9"));

    // Only on the tab "Sterowanie".
    window_->ToggleFullScreen();
    window_->ribbon()->setCurrentWidget(window_->ribbon()->tabByName(QStringLiteral("rtsView")));
    // Emptied first, because the name left by the click on camera 5 would hide whether this click
    // selected anything.
    window_->SelectedCameraButton.clear();
    rightClick(8);
    EXPECT_TRUE(window_->SelectedCameraButton.isEmpty());
}

TEST_F(ViewTest, ConfigureShowsTheCameraAloneInTheSettingsTabAndPopupFullScreenToo) {
    start();
    fixPreviewBox({400, 300});
    button(QStringLiteral("bb19"))->click();
    // The click selects camera 7; the action triggered next has no camera of its own and works on
    // that selection.
    rightClick(7);
    window_->findChild<QAction*>(QStringLiteral("bbCamSettings"))->trigger();
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb7"));
    EXPECT_EQ(visiblePanels(), QList<int>{7});
    EXPECT_EQ(window_->ribbon()->currentTabName(), QStringLiteral("rtsCamSettings"));

    // The settings tab has to close first, since a right click selects a camera only on the tab
    // "Sterowanie".
    window_->ribbon()->closeContextTab();
    rightClick(3);
    window_->findChild<QAction*>(QStringLiteral("bbCamFull"))->trigger();
    EXPECT_TRUE(window_->fullScreenMode());
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb3"));
    // A view chosen from the full-screen popup.
    rightClick(3);
    // Searched from the popup, because the views in it carry the same names as the buttons of the
    // ribbon.
    window_->cameraPopup()->findChild<QAction*>(QStringLiteral("bb58"))->trigger();
    EXPECT_EQ(window_->CurrentViewName(), QStringLiteral("bb58"));
    window_->findChild<QAction*>(QStringLiteral("bbCamFullClose"))->trigger();
    EXPECT_FALSE(window_->fullScreenMode());
}

TEST_F(ViewTest, DoubleClickOnAPanelTogglesFullScreen) {
    start();
    TDisplayPanel* p = window_->previewPanel(1);
    window_->PreviewPanelDblClick(p);
    EXPECT_TRUE(window_->fullScreenMode());
    window_->PreviewPanelDblClick(p);
    EXPECT_FALSE(window_->fullScreenMode());
}

TEST_F(ViewTest, ModeSwitchShowsTheGroupsOfTheMode) {
    start();
    std::vector<int> modes;
    window_->modeChanged = [&](int m) { modes.push_back(m); };
    // isVisibleTo also gives false when a parent between the group and the ribbon is hidden, so
    // the tab that holds the group has to be the current one when this is asked.
    auto visible = [&](const char* name) {
        return window_->ribbon()->findChild<QWidget*>(QLatin1String(name))->isVisibleTo(window_->ribbon());
    };
    // Leaves the preview tab and opens the camera settings, so that the switch to playback has to
    // bring the first back and close the second.
    window_->ribbon()->setCurrentWidget(window_->ribbon()->tabByName(QStringLiteral("rtsView")));
    button(QStringLiteral("bCamSettings"))->click();
    button(QStringLiteral("bModePlay"))->click();
    EXPECT_EQ(window_->mode(), 1);
    EXPECT_EQ(window_->ribbon()->currentTabName(), QStringLiteral("rtsPreview"));
    EXPECT_TRUE(visible("bmPlay"));
    EXPECT_FALSE(visible("gCapture"));
    EXPECT_FALSE(visible("gStats"));
    EXPECT_FALSE(visible("gDisk"));
    EXPECT_FALSE(button(QStringLiteral("bCamSettings"))->isEnabled());
    // The popup's action is a second way to the same settings and has to be disabled along with
    // the button.
    EXPECT_FALSE(window_->findChild<QAction*>(QStringLiteral("bbCamSettings"))->isEnabled());
    EXPECT_TRUE(window_->ribbon()->visibleContextTab().isEmpty());  // the camera settings tab went

    button(QStringLiteral("bModeSurveillance"))->click();
    EXPECT_EQ(window_->mode(), 0);
    EXPECT_FALSE(visible("bmPlay"));
    EXPECT_TRUE(visible("gCapture"));
    EXPECT_TRUE(visible("gDisk"));
    EXPECT_TRUE(button(QStringLiteral("bCamSettings"))->isEnabled());
    // One call for each switch, with the new mode: 1 for playback, 0 for surveillance.
    EXPECT_EQ(modes, (std::vector<int>{1, 0}));
}

TEST_F(ViewTest, RibbonControlsOfThePreviewTab) {
    start();
    EXPECT_TRUE(button(QStringLiteral("spStop"))->isChecked());
    EXPECT_FALSE(button(QStringLiteral("spRec"))->isChecked());
    std::vector<bool> clicks;
    // The two buttons exclude each other and share one callback, which gets true from spRec and
    // false from spStop; the button that merely pops up must not report a click of its own.
    window_->recordingButtonClicked = [&](bool on) { clicks.push_back(on); };
    button(QStringLiteral("spRec"))->click();
    EXPECT_TRUE(button(QStringLiteral("spRec"))->isChecked());
    EXPECT_FALSE(button(QStringLiteral("spStop"))->isChecked());
    button(QStringLiteral("spStop"))->click();
    EXPECT_EQ(clicks, (std::vector<bool>{true, false}));
    // Before the first measurement the fields show a dash, not a zero that could be taken for a
    // reading.
    for (const char* n : {"lCPULoad", "lRAMUsage", "lHDDLoad", "lNetLoad"})
        EXPECT_EQ(window_->ribbon()->findChild<QLabel*>(QLatin1String(n))->text(), QStringLiteral("-")) << n;
    EXPECT_EQ(window_->ribbon()->findChild<QLabel*>(QStringLiteral("lRecordingTime"))->text(),
              QStringLiteral("00:00:00"));
    for (const char* n : {"pbdisk0", "pbdisk1", "pbdisk2"})
        EXPECT_EQ(window_->ribbon()->findChild<QProgressBar*>(QLatin1String(n))->text(), QStringLiteral("-")) << n;
    QList<int> codes;
    for (QToolButton* b : window_->ribbon()->findChild<QWidget*>(QStringLiteral("gZoom"))->findChildren<QToolButton*>())
        codes << b->property("vk").toInt();
    // The list also fixes the order of the buttons in the group, with 40 before 39.
    EXPECT_EQ(codes, (QList<int>{107, 109, 36, 37, 38, 40, 39}));
    EXPECT_NE(window_->ribbon()
                  ->tabByName(QStringLiteral("rtsCamSettings"))
                  ->findChild<QWidget*>(QStringLiteral("gDetection")),
              nullptr);
}

// The pictures prove the grids: in 3 x 3 the box's last pixel column (400 = 3 x 133 + 1) stays in
// the box's colour, in 2 x 2 it is the border of panels 2 and 4; every visible cell is covered.
TEST_F(ViewTest, ScreenshotsOfTheTwoByTwoAndThreeByThreeViews) {
    start();
    fixPreviewBox({400, 300});
    auto shoot = [&](const char* view, const char* file) {
        button(QLatin1String(view))->click();
        QApplication::processEvents();
        QImage img = window_->pPrev()->grab().toImage();
        img.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/") + QLatin1String(file));
        // A display with a scale factor gives a larger picture; brought back to 400 x 300, its
        // pixels match the cell coordinates used below.
        return img.scaled(400, 300);
    };
    const QImage four = shoot("bb14", "preview-2x2.png");
    const QImage nine = shoot("bb19", "preview-3x3.png");
    int nineGap = 0, fourGap = 0;
    // Three columns of 133 cover x = 0 to 398, so column 399 keeps the box's colour over all 300
    // rows. Two columns of 200 reach to the edge, so there it must not appear once.
    for (int y = 0; y < 300; ++y) {
        nineGap += nine.pixelColor(399, y) == kPrevColour ? 1 : 0;
        fourGap += four.pixelColor(399, y) == kPrevColour ? 1 : 0;
    }
    EXPECT_EQ(nineGap, 300);
    EXPECT_EQ(fourGap, 0);
    for (const TViewCell& c : cameraViewCells(1, 9, 3, {400, 300})) {
        // Five pixels inside the corner, clear of the panel's border, so the sample comes from the
        // surface of the panel.
        const QPoint inner = c.rect.topLeft() + QPoint(5, 5);
        EXPECT_NE(nine.pixelColor(inner), kPrevColour) << c.panel;
    }
    for (const TViewCell& c : cameraViewCells(1, 4, 2, {400, 300}))
        EXPECT_NE(four.pixelColor(c.rect.topLeft() + QPoint(5, 5)), kPrevColour) << c.panel;
    EXPECT_NE(four, nine);
    // Saved for looking at only; nothing is compared with it.
    window_->grab().save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/main-window-preview.png"));
}

}  // namespace

namespace {

// The theme is applied to the application object that the other tests share, so style, palette and
// sheet are kept beforehand and put back at the end.
TEST(DarkTheme, PaletteIsDarkWithLightTextAndReadableDisabledText) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // The name is kept rather than the pointer, because setStyle deletes the style it replaces.
    const QString style = app->style()->name();
    const QPalette palette = app->palette();
    const QString sheet = app->styleSheet();
    applyDarkTheme(*app);
    const QPalette dark = app->palette();
    // Lightness runs from 0 to 255, so the limits ask for the darkest quarter for surfaces and the
    // lightest quarter for text.
    EXPECT_LT(dark.color(QPalette::Window).lightness(), 64);
    EXPECT_LT(dark.color(QPalette::Base).lightness(), 64);
    EXPECT_GT(dark.color(QPalette::WindowText).lightness(), 192);
    EXPECT_GT(dark.color(QPalette::Text).lightness(), 192);
    // Disabled texts stay readable but dimmer than enabled ones.
    EXPECT_LT(dark.color(QPalette::Disabled, QPalette::Text).lightness(), dark.color(QPalette::Text).lightness());
    EXPECT_GT(dark.color(QPalette::Disabled, QPalette::Text).lightness(), dark.color(QPalette::Window).lightness());
    EXPECT_FALSE(app->styleSheet().isEmpty());
    app->setStyleSheet(sheet);
    app->setStyle(style);
    // Comes last, since changing the style can set the palette back to the style's own colours.
    app->setPalette(palette);
}

}  // namespace
