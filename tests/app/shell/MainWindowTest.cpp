// The main window initialised against a temporary station: frame, geometry, close rules, busy
// protocol, immediate settings, and a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QProgressBar>
#include <QSet>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QThread>
#include <QToolButton>

#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/journal/uEvtLogPage.h"
#include "app/journal/uStatusLine.h"
#include "app/settings/uDatabase.h"
#include "app/shell/uAppException.h"
#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "common/KavroCCTVConsts.h"
#include "platform/com/Registry.h"
#include "platform/sys/Autostart.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

using apptest::MessageBoxRecorder;
using apptest::RawDb;

// Runs the real main window against a temporary station database and checks what it shows, stores
// and logs. Most of the flow goes through start(), which builds the window, initialises it and
// pumps events until the delayed camera load enables the ribbon. Settings and log rows a test
// needs must be written before start(), because the window picks them up while initialising.
// Results are read from the widgets or, through a separate RawDb connection, from the database
// itself. Stored values are checked only after shutdown, which is when the window writes them.
class MainWindowTest : public ::testing::Test {
protected:
    // The ASSERTs return from this helper only, so the calling test carries on after a failure
    // here. A test that starts twice must reset window_ first: the assignment builds the new
    // window before it destroys the old one.
    void start(const StartupOptions& o = {}) {
        window_ = std::make_unique<TfKavroCCTV>(o);
        ASSERT_TRUE(window_->InitMainWindow(station_.databasePath()));
        // The ribbon is enabled by the lazy camera load once the window is up.
        ASSERT_TRUE(apptest::spinUntil([this] { return window_->ribbon()->isEnabled(); }, 5000));
    }
    // window_ is null in tests that never start one or have already released it. It can also be a
    // window that was shut down but kept, as in the no-close test, so ShutdownMainWindow has to
    // tolerate a second call.
    void TearDown() override {
        if (window_) window_->ShutdownMainWindow();
        window_.reset();
    }
    // The field is spliced into the statement because SQL cannot bind a column name, so pass
    // literals only. A new connection per call reads what is in the database, not what the window
    // holds in memory.
    QVariant appProp(const char* field) {
        RawDb raw(station_.databasePath());
        return raw.scalar(QStringLiteral("SELECT %1 FROM AppProps").arg(QLatin1String(field)));
    }
    // Takes the SET list as SQL text. There is no WHERE, so the update reaches all rows of
    // AppProps.
    void setAppProps(const QString& assignments) {
        RawDb raw(station_.databasePath());
        raw.exec(QStringLiteral("UPDATE AppProps SET ") + assignments);
    }
    // The captions come in child order, so the comparisons also pin the order of the groups. The
    // tab must exist, since the lookup result is used directly.
    QStringList groupCaptions(const char* tab) {
        QStringList out;
        for (TRibbonGroup* g : window_->ribbon()->tabByName(QLatin1String(tab))->findChildren<TRibbonGroup*>())
            out << g->caption();
        return out;
    }
    // Searches the whole ribbon, including tabs that are not in front. An unknown name gives null,
    // which callers dereference without a check.
    QToolButton* button(const char* name) { return window_->ribbon()->findChild<QToolButton*>(QLatin1String(name)); }

    // Declared before window_, so it is destroyed after it and the database outlives the window.
    apptest::InstalledStation station_;
    MessageBoxRecorder boxes_;
    std::unique_ptr<TfKavroCCTV> window_;
};

TEST_F(MainWindowTest, RibbonHasTheMainTabsAndItsGroupsAndContextTabsOpenTheirPages) {
    start();
    EXPECT_EQ(window_->ribbon()->visibleTabCaptions(),
              (QStringList{QStringLiteral("Sterowanie"), QStringLiteral("Widok"), QStringLiteral("Narzędzia")}));
    EXPECT_EQ(groupCaptions("rtsPreview"),
              (QStringList{QStringLiteral("Tryby"), QStringLiteral("Kamera"), QStringLiteral("Przechwytywanie"),
                           QStringLiteral("Statystyki"), QStringLiteral("Miejsce na dysku"),
                           QStringLiteral("Odtwarzanie"), QStringLiteral("Powiększenie")}));
    EXPECT_EQ(groupCaptions("rtsView"), (QStringList{QStringLiteral("Widok"), QStringLiteral("Polecenia")}));
    EXPECT_EQ(groupCaptions("rtsOptions"),
              (QStringList{QStringLiteral("Ustawienia"), QStringLiteral("Dzienniki"), QStringLiteral("Pomoc")}));
    EXPECT_EQ(groupCaptions("rtsEventLog"),
              (QStringList{QStringLiteral("Edycja"), QStringLiteral("Filtrowanie"), QStringLiteral("Zamknij")}));
    EXPECT_EQ(TMainRibbon::tabGroupOf(window_->ribbon()->tabByName(QStringLiteral("rtsEventLog"))),
              QStringLiteral("Zdarzenia"));
    EXPECT_EQ(window_->ribbon()->currentTabName(), QStringLiteral("rtsPreview"));
    EXPECT_EQ(window_->pc()->currentWidget()->objectName(), QStringLiteral("tsPreview"));
    EXPECT_FALSE(window_->pbProgress()->isVisible());

    // The click on the status line opens the event log; "Zamknij zakładkę" closes it.
    emit window_->statusLine()->clicked();
    // The context tab is appended behind the three fixed ones, so it is the last caption; closing
    // it brings the count back to three.
    EXPECT_EQ(window_->ribbon()->visibleTabCaptions().last(), QStringLiteral("Dziennik zdarzeń"));
    EXPECT_EQ(window_->pc()->currentWidget()->objectName(), QStringLiteral("tsEventlog"));
    window_->ribbon()
        ->tabByName(QStringLiteral("rtsEventLog"))
        ->findChild<QToolButton*>(QStringLiteral("bCloseTab"))
        ->click();
    EXPECT_EQ(window_->ribbon()->visibleTabCaptions().size(), 3);
    EXPECT_EQ(window_->pc()->currentWidget()->objectName(), QStringLiteral("tsPreview"));
}

// Initialises the window by hand, because start() returns only once the ribbon is enabled and
// would skip the state tested here.
TEST_F(MainWindowTest, RibbonStaysDisabledUntilTheCamerasHaveLoaded) {
    window_ = std::make_unique<TfKavroCCTV>();
    ASSERT_TRUE(window_->InitMainWindow(station_.databasePath()));
    EXPECT_FALSE(window_->ribbon()->isEnabled());
    EXPECT_TRUE(window_->TimLazyLoad.isActive());
    EXPECT_EQ(window_->TimLazyLoad.interval(), 200);
    // At least 10 ms per round gives the load 5 seconds or more. The 200 ms timer can fire only
    // inside processEvents, so sleeping alone would never enable the ribbon.
    for (int i = 0; i < 500 && !window_->ribbon()->isEnabled(); ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_TRUE(window_->ribbon()->isEnabled());
}

TEST_F(MainWindowTest, KindButtonsAreOneGroupWithAtMostOneDown) {
    {
        // The inner block closes this connection before the window opens the same database.
        RawDb raw(station_.databasePath());
        raw.fillEvtLog(90);
    }
    start();
    TEvtLogModel* model = window_->eventLogPage()->model();
    // The unfiltered row count, which must come back when the last button is released.
    const int all = model->rowCount();
    button("bbFilterEvtWar")->click();
    // Without this check an empty model would pass the loop below without comparing a row.
    ASSERT_GT(model->rowCount(), 0);
    for (int r = 0; r < model->rowCount(); ++r) EXPECT_EQ(model->row(r).kind, kEvtWarning);
    button("bbFilterEvtInf")->click();
    EXPECT_FALSE(button("bbFilterEvtWar")->isChecked());
    for (int r = 0; r < model->rowCount(); ++r) EXPECT_EQ(model->row(r).kind, kEvtInformation);
    button("bbFilterEvtInf")->click();  // up again: no button down, all rows
    EXPECT_EQ(model->rowCount(), all);
}

// Camera 0 stands for no camera and gets no prefix, while camera 3 turns "Informacja" into "Kamera
// 3 - Informacja". The colour follows the kind alone.
TEST_F(MainWindowTest, StatusLineShowsTheLastLineInItsKindsColour) {
    start();
    const struct {
        int cam, kind;
        QColor colour;
        const char* text;
    } cases[] = {
        {0, kEvtInformation, QColor(0xEE, 0xEE, 0xEE), "Informacja"},
        {3, kEvtWarning, QColor(0xFF, 0xFF, 0x3C), "Kamera 3 - Informacja"},
        {9, kEvtError, QColor(0xFF, 0x4C, 0x4C), "Kamera 9 - Informacja"},
    };
    for (const auto& c : cases) {
        // No events are processed between logging and checking, so the status line has to be
        // updated within this call.
        LogEvent(c.cam, c.kind, QStringLiteral("Informacja"));
        EXPECT_EQ(window_->statusLine()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(window_->statusLine()->textColor(), c.colour);
        EXPECT_EQ(window_->statusLine()->kind(), c.kind);
    }
}

TEST_F(MainWindowTest, GeometryIsStoredAtShutdownAndRestoredAtStart) {
    setAppProps(QStringLiteral("PosX = 40, PosY = 50, PosW = 900, PosH = 640, COMPACTSTYLE = 1"));
    start();
    EXPECT_EQ(window_->geometry(), QRect(40, 50, 900, 640));
    EXPECT_TRUE(window_->compactMode());
    EXPECT_FALSE(window_->statusBar()->isVisible() && window_->isVisible());
    // The new values all differ from the stored ones, so a shutdown that wrote nothing could not
    // pass.
    window_->setGeometry(110, 120, 800, 600);
    window_->setCompactMode(false);
    window_->setStayOnTop(true);
    window_->ShutdownMainWindow();
    window_.reset();
    EXPECT_EQ(appProp("PosX").toInt(), 110);
    EXPECT_EQ(appProp("PosY").toInt(), 120);
    EXPECT_EQ(appProp("PosW").toInt(), 800);
    EXPECT_EQ(appProp("PosH").toInt(), 600);
    EXPECT_EQ(appProp("STAYONTOP").toInt(), 1);
    EXPECT_EQ(appProp("COMPACTSTYLE").toInt(), 0);
}

// The sign of PosX carries the maximised state: -8 maximises the window whatever the other values
// are. A width of 0 means no usable size was stored, and the window keeps 1024 x 768.
TEST_F(MainWindowTest, NegativePosXMaximisesAndZeroWidthKeepsTheDesignSize) {
    setAppProps(QStringLiteral("PosX = -8, PosY = 10, PosW = 700, PosH = 500"));
    start();
    EXPECT_TRUE(window_->windowState() & Qt::WindowMaximized);
    window_->ShutdownMainWindow();
    window_.reset();
    EXPECT_LT(appProp("PosX").toInt(), 0);  // comes back maximised next time

    // The shutdown above left a negative PosX, which would maximise the second window too, so it
    // is overwritten with 30 first.
    setAppProps(QStringLiteral("PosX = 30, PosY = 10, PosW = 0, PosH = 0"));
    start();
    EXPECT_FALSE(window_->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(window_->size(), QSize(1024, 768));
}

TEST_F(MainWindowTest, NoCloseRefusesEveryCloseRequest) {
    StartupOptions o;
    o.noClose = true;
    start(o);
    window_->show();
    EXPECT_FALSE(window_->close());
    EXPECT_TRUE(window_->isVisible());
    // A QCloseEvent starts out accepted, so finding it not accepted proves that the window refused
    // it.
    QCloseEvent e;  // what Alt+F4 and the close button send
    QApplication::sendEvent(window_.get(), &e);
    EXPECT_FALSE(e.isAccepted());
    window_->ShutdownMainWindow();  // shutdown itself still ends the window
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindowTest, NoMoveKeepsTheWindowWhereItIs) {
    setAppProps(QStringLiteral("PosX = 60, PosY = 70, PosW = 800, PosH = 600"));
    StartupOptions o;
    o.noMove = true;
    start(o);
    window_->show();
    // Lets the first placement finish, so that the move below is a separate, later one.
    QApplication::processEvents();
    window_->move(QPoint(160, 120));
    // Gives the window the chance to react to the move event. The test accepts either way of
    // staying put, refusing the move or undoing it.
    QApplication::processEvents();
    EXPECT_EQ(window_->pos(), QPoint(60, 70));  // the stored position
}

// The counterpart of the no-close test: it shows that the refusal there comes from the option.
TEST_F(MainWindowTest, WithoutNoCloseTheWindowCloses) {
    start();
    window_->show();
    EXPECT_TRUE(window_->close());
}

TEST_F(MainWindowTest, NoMenuHidesTabHeadersAndGroups) {
    StartupOptions o;
    o.noMenu = true;
    start(o);
    // The window must be shown, because children of a hidden window are never visible and the
    // checks below would prove nothing.
    window_->show();
    QApplication::processEvents();
    EXPECT_TRUE(window_->compactMode());
    EXPECT_FALSE(window_->ribbon()->tabBar()->isVisible());
    EXPECT_FALSE(window_->statusBar()->isVisible());
}

// The arguments form a small protocol: (0, -1) opens the busy state and locks ribbon and pages,
// (10, 1) sets maximum and position, and (0, 2147483647) closes it. An Esc waiting in the queue is
// noticed during a step and leads to one question; "No" continues, "Yes" logs a warning and throws
// EAbort.
TEST_F(MainWindowTest, ProgressUpdateAsksOncePerStepWithEscAndCancelsOnYes) {
    start();
    window_->show();
    window_->ProgressUpdate(0, -1);
    EXPECT_TRUE(window_->pbProgress()->isVisibleTo(window_.get()));
    EXPECT_FALSE(window_->ribbon()->isEnabled());
    EXPECT_FALSE(window_->pc()->isEnabled());

    // Posted, not sent: the key stays in the event queue until ProgressUpdate itself processes
    // events, as it would during a long operation. The queue takes ownership of the event.
    auto pressEsc = [&] {
        QApplication::postEvent(window_.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    boxes_.setAnswer(mb::kIdNo);
    pressEsc();
    EXPECT_NO_THROW(window_->ProgressUpdate(10, 1));
    // Fatal, because the next lines read element 0.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, QStringLiteral("Czy anulować bieżącą operację?"));
    EXPECT_EQ(boxes_.shown()[0].flags, mb::kYesNo | mb::kIconQuestion | mb::kDefButton2);
    EXPECT_EQ(window_->pbProgress()->maximum(), 10);
    EXPECT_EQ(window_->pbProgress()->value(), 1);
    EXPECT_NO_THROW(window_->ProgressUpdate(10, 2));  // no Esc: no question
    EXPECT_EQ(boxes_.shown().size(), 1u);

    boxes_.setAnswer(mb::kIdYes);
    pressEsc();
    EXPECT_THROW(window_->ProgressUpdate(10, 3), EAbort);
    EXPECT_TRUE(window_->progressAborted());
    // The closing call is made after the abort as well; it is what hides the bar and unlocks the
    // pages.
    window_->ProgressUpdate(0, 2147483647);
    EXPECT_FALSE(window_->pbProgress()->isVisibleTo(window_.get()));
    EXPECT_TRUE(window_->pc()->isEnabled());
    RawDb raw(station_.databasePath());
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT TypeE FROM EvtLog WHERE Text = ?"),
                         {QStringLiteral("Operacja przerwana przez użytkownika.")})
                  .toInt(),
              kEvtWarning);
}

// Needs no window, since both switches are static and write straight to the registry and the
// autostart entry. Each goes on before off, so the off state is a real change and not just the
// initial value.
TEST_F(MainWindowTest, HideOnStartAndAutostartTakeEffectAtOnce) {
    TfKavroCCTV::HideOnStartChange(true);
    EXPECT_EQ(registry::getDword(RegHive::User, kRegKeyKavroCCTV, kRegValueHideOnStart), 1u);
    TfKavroCCTV::HideOnStartChange(false);
    EXPECT_EQ(registry::getDword(RegHive::User, kRegKeyKavroCCTV, kRegValueHideOnStart), 0u);

    TfKavroCCTV::AutostartChange(true);
    EXPECT_EQ(autostart::registeredProgram(), QCoreApplication::applicationFilePath().toStdString());
    TfKavroCCTV::AutostartChange(false);
    EXPECT_FALSE(autostart::isEnabled());
}

// A hidden window comes back through its shortcut, so hiding without a valid one is refused with a
// message. The test sets no shortcut and relies on the station's initial settings having none
// usable.
TEST_F(MainWindowTest, HideWithoutAUsableShortcutShowsTheErrorAndStaysVisible) {
    start();
    window_->show();
    button("bHide")->click();
    ASSERT_FALSE(boxes_.shown().empty());
    EXPECT_EQ(boxes_.shown().back().text,
              QStringLiteral("Skrót klawiaturowy służący do przywoływania okna programu nie jest prawidłowy."));
    EXPECT_TRUE(window_->isVisible());
}

// The same rule at startup. The test does not call show(), so the window can be visible only
// because initialisation showed it.
TEST_F(MainWindowTest, HideOnStartWithoutShortcutShowsTheWindowAnyway) {
    setAppProps(QStringLiteral("HideOnStart = 1, HideShortcut = 0"));
    start();
    EXPECT_TRUE(window_->isVisible());
}

// A shortcut is one number with the key code in the low bits and modifier flags above it: 0x2000 |
// 0x71 reads "Shift+F2", and 0 gives an empty text. The successor's path is quoted even without
// spaces, and the second argument adds /RESTARTWRITE.
TEST_F(MainWindowTest, ShortcutTextAndSuccessorCommandLine) {
    EXPECT_EQ(TfKavroCCTV::HideShortcutText(0x4000 | 0x8000 | 'K'), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(TfKavroCCTV::HideShortcutText(0x2000 | 0x71), QStringLiteral("Shift+F2"));
    EXPECT_EQ(TfKavroCCTV::HideShortcutText(0), QString());
    EXPECT_EQ(TfKavroCCTV::successorCommandLine(QStringLiteral("/opt/k k/KavroCCTV"), true),
              QStringLiteral("\"/opt/k k/KavroCCTV\" /SUSPEND /RESTARTWRITE"));
    EXPECT_EQ(TfKavroCCTV::successorCommandLine(QStringLiteral("/opt/KavroCCTV"), false),
              QStringLiteral("\"/opt/KavroCCTV\" /SUSPEND"));
}

TEST_F(MainWindowTest, UnhandledErrorsAreLoggedWithTheirCallStack) {
    start();
    HandleAppException(QStringLiteral("Coś poszło nie tak"));
    RawDb raw(station_.databasePath());
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT TypeE FROM EvtLog WHERE Text = 'Coś poszło nie tak'")).toInt(),
              kEvtError);
    // Descending rowid puts the newest entry first. Only the start is compared, up to the first
    // stack frame, because the frames themselves vary.
    EXPECT_TRUE(raw.scalar(QStringLiteral("SELECT Caption FROM DbgLog ORDER BY rowid DESC"))
                    .toString()
                    .startsWith(QStringLiteral("HandleException\n\r#0 ")));
}

// The picture proves the frame: ribbon on top with the event-log tab, the grid with its rows in
// the middle, the dark status bar with the last line in its kind's colour at the bottom.
TEST_F(MainWindowTest, ScreenshotShowsRibbonEventLogAndStatusBar) {
    {
        RawDb raw(station_.databasePath());
        raw.fillEvtLog(200);
    }
    start();
    window_->resize(1024, 600);
    window_->show();
    window_->openEventLog();
    // Logged after seeding and opening the page, so it is both the status bar's last line and the
    // row that lifts the count above 200.
    LogEvent(5, kEvtError, QStringLiteral("Brak sygnału wideo"));
    QApplication::processEvents();
    const QImage shot = window_->grab().toImage();
    shot.save(QStringLiteral(KAVRO_SCREENSHOT_DIR "/main-window-event-log.png"));
    ASSERT_EQ(shot.size(), window_->size() * window_->devicePixelRatio());

    const QRect sb = window_->statusBar()->geometry();
    int red = 0;
    for (int y = sb.top(); y <= sb.bottom(); ++y)
        for (int x = sb.left(); x < sb.left() + sb.width() / 2; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The error colour is (255, 76, 76) and passes; the warning colour (255, 255, 60) and
            // the information grey (238, 238, 238) fail on green. The margins also admit glyph
            // edges slightly blended with the dark background.
            if (c.red() > 200 && c.green() < 140 && c.blue() < 140) ++red;  // the error colour's text
        }
    EXPECT_GT(red, 10);
    // A point at the far right, away from the text, shows the plain bar background.
    EXPECT_EQ(shot.pixelColor(sb.right() - 2, sb.center().y()), QColor(0x20, 0x20, 0x20));

    // The grid shows rows: text pixels inside the page, not only its background.
    const QRect grid(window_->eventLogPage()->mapTo(window_.get(), QPoint(0, 0)), window_->eventLogPage()->size());
    // An empty page would yield a single colour or two; text with its smoothed edges yields more.
    // The 30 pixel inset keeps the page's border out of the sample.
    QSet<QRgb> colours;
    for (int y = grid.top() + 30; y < grid.top() + 120; ++y)
        for (int x = grid.left() + 30; x < grid.left() + 400; ++x) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 2);
    EXPECT_GT(window_->eventLogPage()->model()->rowCount(), 200);
}

}  // namespace
