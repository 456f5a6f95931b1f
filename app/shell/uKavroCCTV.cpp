/*
 * Builds the frame of the main window and keeps its modes in step: a ribbon above a stack of
 * pages, a status bar below, the form's timers, and the window events for closing, moving and
 * resizing. Control runs from the ribbon to the pages: a change of tab arrives in
 * onRibbonTabChanged, which picks the page by object name and then reports the old and the new tab
 * to RibbonTabChanging. Object names are therefore part of the logic, not mere labels. The
 * constructor's order matters, because the ribbon, pages and status bar fill the pointers that the
 * later connections use. Compact mode, full screen and stay-on-top each have a flag that several
 * handlers read.
 */
#include "uKavroCCTV.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/journal/uEvtLogPage.h"
#include "app/schedule/uReminder.h"
#include "app/journal/uStatusLine.h"
#include "app/settings/uDatabase.h"
#include "app/ui/uPropertyGrid.h"
#include "common/KavroCCTVConsts.h"
#include "platform/sys/qt/GlobalHotkey.h"
#include "platform/sys/qt/PowerEvents.h"
#include "uMainRibbon.h"
#include "uVirtualKeys.h"

namespace {

// The colour goes into the widget's own palette, and a plain QWidget paints that Window colour
// only with autoFillBackground on. Callers pass any colour: pPrev gets 0x303030, not black.
QWidget* blackPanel(const QString& name, const QColor& colour, QWidget* parent) {
    auto* w = new QWidget(parent);  // owned by parent
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

}  // namespace

// The database object is created in the initialiser list, so it exists before the journal and the
// event-log page receive a pointer to it.
TfKavroCCTV::TfKavroCCTV(const StartupOptions& options, QWidget* parent)
    : QMainWindow(parent), options_(options), db_(std::make_unique<TSettingsDatabase>()) {
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setObjectName(QStringLiteral("fKavroCCTV"));
    resize(1024, 768);

    // The journal gets the database object before InitMainWindow opens a file in it, so at this
    // point only the pointer is handed over.
    journal_ = new TEventJournal(this);
    journal_->setDatabase(db_.get());

    auto* central = new QWidget(this);  // owned by the window
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    ribbon_ = new TMainRibbon(central);
    pc_ = new QStackedWidget(central);
    pc_->setObjectName(QStringLiteral("pc"));
    lay->addWidget(ribbon_);
    // Stretch 1 gives the pages the height the ribbon leaves free, so hiding the ribbon's groups
    // in compact mode enlarges the page area.
    lay->addWidget(pc_, 1);
    setCentralWidget(central);

    reminder_ = std::make_unique<TfReminder>(this);
    buildRibbon();
    buildPages();
    buildStatusBar();
    installViewEventFilter();
    // The sink and the two connections below need statusLine_ and evtPage_, which are null until
    // the build calls above have run.
    journal_->setStatusSink([this](const QString& text, int kind) { statusLine_->setLine(text, kind); });
    connect(journal_, &TEventJournal::eventLogged, evtPage_, &TEvtLogPage::refresh);
    // Connected only after buildRibbon, so adding tabs and selecting the first one there does not
    // reach onRibbonTabChanged while pc_ has no pages. buildRibbon sets currentTab_ itself for
    // that reason.
    connect(ribbon_, &QTabWidget::currentChanged, this, &TfKavroCCTV::onRibbonTabChanged);
    // The form declares the ribbon disabled; the lazy camera load enables it.
    ribbon_->setEnabled(false);

    // The last three timers are single-shot delays: starting a QTimer that is already running
    // restarts it, so several starts of TimCamChanger less than 400 ms apart end in one timeout.
    // The first four repeat until stopped.
    const struct {
        QTimer* t;
        const char* name;
        int ms;
        bool single;
    } timers[] = {
        {&TimSched, "TimSched", 20000, false},
        {&TimDetectors, "TimDetectors", 250, false},
        {&TimVisualRefresh, "TimVisualRefresh", 1000, false},
        {&TimSB, "TimSB", 100, false},
        {&TimLazyLoad, "TimLazyLoad", 200, true},
        {&TimCamChanger, "TimCamChanger", 400, true},
        {&TimFilterChanger, "TimFilterChanger", 100, true},
    };
    // This only names and configures the timers; none is started here.
    for (const auto& t : timers) {
        t.t->setObjectName(QLatin1String(t.name));
        t.t->setInterval(t.ms);
        t.t->setSingleShot(t.single);
    }
    connect(&TimLazyLoad, &QTimer::timeout, this, &TfKavroCCTV::TimLazyLoadTimer);

    // The hotkey object is created and wired here but is given no key combination yet.
    hotkey_ = new GlobalHotkey(this);
    connect(hotkey_, &GlobalHotkey::activated, this, &TfKavroCCTV::onHotkey);
    power_ = new PowerEvents(this);
    connect(power_, &PowerEvents::suspending, this, &TfKavroCCTV::onSystemSuspend);
}

TfKavroCCTV::~TfKavroCCTV() {
    // journal_ is a child of this window and dies with it, so the global pointer must not keep it.
    // The comparison leaves another journal's registration alone.
    if (mainJournal() == journal_) setMainJournal(nullptr);
    // instance() is null when no application object exists any more. Removing the filter here
    // keeps application events out of eventFilter while the members are being destroyed.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// The three actions are created first because the tab "Widok" binds its buttons to them further
// down.
void TfKavroCCTV::buildRibbon() {
    TMainRibbon* r = ribbon_;
    // The window-mode commands are actions: the ribbon buttons and the panels' popup share them.
    aFull_ = new QAction(QStringLiteral("Pełny ekran"), this);
    aFull_->setObjectName(QStringLiteral("aFull"));
    aFull_->setCheckable(true);
    aMini_ = new QAction(QStringLiteral("Tryb kompaktowy"), this);
    aMini_->setObjectName(QStringLiteral("aMini"));
    aMini_->setCheckable(true);
    aStay_ = new QAction(QStringLiteral("Zawsze na wierzchu"), this);
    aStay_->setObjectName(QStringLiteral("aStay"));
    aStay_->setCheckable(true);
    // triggered comes from a user's activation, not from setChecked, so code that only corrects a
    // check mark does not run the command again.
    connect(aFull_, &QAction::triggered, this, [this] { ToggleFullScreen(); });
    connect(aMini_, &QAction::triggered, this, [this](bool on) { setCompactMode(on); });
    connect(aStay_, &QAction::triggered, this, [this](bool on) { setStayOnTop(on); });

    // "Sterowanie"
    QWidget* preview = r->addRibbonTab(QStringLiteral("rtsPreview"), QStringLiteral("Sterowanie"));
    TRibbonGroup* mode = r->addGroup(preview, QStringLiteral("gMode"), QStringLiteral("Tryby"));
    QToolButton* surv =
        mode->addButtonAt(QStringLiteral("bModeSurveillance"), QStringLiteral("Monitorowanie"), true, 0, 0);
    QToolButton* play =
        mode->addButtonAt(QStringLiteral("bModePlay"), QStringLiteral("Odtwarzanie nagrań"), true, 1, 0);
    auto* modes = new QButtonGroup(this);  // owned by this window
    modes->addButton(surv);
    modes->addButton(play);
    surv->setChecked(true);
    // clicked is used rather than toggled, so the setChecked above does not call SetMode while the
    // window is still being built. A click on the button that is already down does call SetMode
    // again with the same mode.
    connect(surv, &QToolButton::clicked, this, [this] { SetMode(0); });
    connect(play, &QToolButton::clicked, this, [this] { SetMode(1); });

    barcam_ = r->addGroup(preview, QStringLiteral("barcam"), QStringLiteral("Kamera"));
    buildViewButtons(barcam_);

    TRibbonGroup* cap = r->addGroup(preview, QStringLiteral("gCapture"), QStringLiteral("Przechwytywanie"));
    auto* recTime = new QLabel(QStringLiteral("00:00:00"));
    recTime->setObjectName(QStringLiteral("lRecordingTime"));
    recTime->setAlignment(Qt::AlignCenter);
    cap->addControlAt(recTime, 0, 0, 2);
    QToolButton* rec = cap->addButtonAt(QStringLiteral("spRec"), QStringLiteral("Start"), true, 1, 0);
    QToolButton* stop = cap->addButtonAt(QStringLiteral("spStop"), QStringLiteral("Stop"), true, 1, 1);
    auto* recGroup = new QButtonGroup(this);  // owned by this window; exactly one is down
    recGroup->addButton(rec);
    recGroup->addButton(stop);
    stop->setChecked(true);
    connect(rec, &QToolButton::clicked, this, [this] {
        // The hook is tested at the moment of the click, since it may be filled long after the
        // ribbon is built and calling an empty std::function throws. The button group has already
        // moved the pressed state by then.
        if (recordingButtonClicked) recordingButtonClicked(true);
    });
    connect(stop, &QToolButton::clicked, this, [this] {
        if (recordingButtonClicked) recordingButtonClicked(false);
    });
    QToolButton* shot = cap->addButtonAt(QStringLiteral("bbSurvShot"), QStringLiteral(" Zdjęcie   "), false, 0, 2);
    shot->setToolTip(QStringLiteral("Wykonaj zdjęcie"));

    TRibbonGroup* stats = r->addGroup(preview, QStringLiteral("gStats"), QStringLiteral("Statystyki"));
    auto* grid = new QWidget;
    auto* gl = new QGridLayout(grid);  // owned by grid
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setHorizontalSpacing(6);
    gl->setVerticalSpacing(0);
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
        const char* value;
    } figures[] = {
        {"lCPULoad", "CPU:", "Użycie procesora", "-"},
        {"lHDDLoad", "Dysk:", "Szybkość zapisu na dysku twardym", "-"},
        {"lNetLoad", "Sieć:", "Szybkość strumieniowania (upload)", "-"},
        {"lRAMUsage", "RAM:", "Użycie pamięci RAM", "-"},
        {"bsRecordingFiles", "Pliki:", "", "0"},
        {"bsRecordingStreams", "Połącz.:", "", "0"},
    };
    int row = 0;
    for (const auto& f : figures) {
        auto* caption = new QLabel(QString::fromUtf8(f.caption), grid);
        // Captions and hints go through fromUtf8 because they hold Polish letters; the object
        // names are plain ASCII, so QLatin1String is enough for them.
        auto* value = new QLabel(QString::fromUtf8(f.value), grid);
        value->setObjectName(QLatin1String(f.name));
        value->setToolTip(QString::fromUtf8(f.hint));
        caption->setToolTip(value->toolTip());
        // The figures fill columns of three rows, each figure taking a caption column and a value
        // column. For "Pliki:" row is 4, which gives grid row 4 % 3 = 1, caption column (4 / 3) *
        // 2 = 2 and value column 3.
        gl->addWidget(caption, row % 3, (row / 3) * 2);
        gl->addWidget(value, row % 3, (row / 3) * 2 + 1);
        ++row;
    }
    stats->addControl(grid);

    TRibbonGroup* disk = r->addGroup(preview, QStringLiteral("gDisk"), QStringLiteral("Miejsce na dysku"));
    auto* bars = new QWidget;
    auto* bl = new QVBoxLayout(bars);  // owned by bars
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(1);
    for (int i = 0; i < 3; ++i) {
        auto* bar = new QProgressBar(bars);
        bar->setObjectName(QStringLiteral("pbdisk%1").arg(i));
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setFormat(QStringLiteral("-"));  // the drive the bar shows, "-" for none
        bar->setFixedSize(90, 16);
        bl->addWidget(bar);
    }
    disk->addControl(bars);

    TRibbonGroup* playback = r->addGroup(preview, QStringLiteral("bmPlay"), QStringLiteral("Odtwarzanie"));
    playback->hide();  // only in playback mode

    TRibbonGroup* zoom = r->addGroup(preview, QStringLiteral("gZoom"), QStringLiteral("Powiększenie"));
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
        int vk;
        int row, column;
    } zoomKeys[] = {
        {"bZoomIn", "+", "Powiększ", VK_ADD, 0, 0},
        {"bZoomOut", "-", "Pomniejsz", VK_SUBTRACT, 0, 1},
        {"bZoomReset", "1:1", "Cały obraz", VK_HOME, 0, 2},
        {"bPanLeft", "←", "W lewo", VK_LEFT, 1, 0},
        {"bPanUp", "↑", "W górę", VK_UP, 1, 1},
        {"bPanDown", "↓", "W dół", VK_DOWN, 1, 2},
        {"bPanRight", "→", "W prawo", VK_RIGHT, 1, 3},
    };
    for (const auto& z : zoomKeys) {
        QToolButton* b = zoom->addButtonAt(QLatin1String(z.name), QString::fromUtf8(z.caption), false, z.row, z.column);
        b->setToolTip(QString::fromUtf8(z.hint));
        b->setProperty("vk", z.vk);
        // Without a focus policy a click leaves the keyboard focus where it was, so the keyboard
        // goes on working on the same widget as before.
        b->setFocusPolicy(Qt::NoFocus);
        // The key code is copied into the lambda, because z refers to a local array that is gone
        // once buildRibbon returns.
        connect(b, &QToolButton::clicked, this, [this, vkCode = z.vk] { ZoomKey(vkCode); });
    }

    // "Widok"
    QWidget* view = r->addRibbonTab(QStringLiteral("rtsView"), QStringLiteral("Widok"));
    TRibbonGroup* win = r->addGroup(view, QStringLiteral("gView"), QStringLiteral("Widok"));
    // A default action gives the button its text, check mark and enabled state, which is why the
    // caption passed here is empty.
    win->addButton(QStringLiteral("bMini"), QString())->setDefaultAction(aMini_);
    win->addButton(QStringLiteral("bStay"), QString())->setDefaultAction(aStay_);
    win->addButton(QStringLiteral("bFull"), QString())->setDefaultAction(aFull_);
    TRibbonGroup* cmds = r->addGroup(view, QStringLiteral("gCommands"), QStringLiteral("Polecenia"));
    connect(cmds->addButton(QStringLiteral("bHide"), QStringLiteral("Ukryj okno programu")), &QToolButton::clicked,
            this, &TfKavroCCTV::bHideClick);

    // "Narzędzia"
    QWidget* tools = r->addRibbonTab(QStringLiteral("rtsOptions"), QStringLiteral("Narzędzia"));
    TRibbonGroup* set = r->addGroup(tools, QStringLiteral("gSettings"), QStringLiteral("Ustawienia"));
    connect(set->addButton(QStringLiteral("bCamSettings"), QStringLiteral("Ustawienia kamer")), &QToolButton::clicked,
            this, &TfKavroCCTV::bCamSettingsClick);
    connect(set->addButton(QStringLiteral("bAppSettings"), QStringLiteral("Ustawienia programu")),
            &QToolButton::clicked, this, &TfKavroCCTV::bAppSettingsClick);
    connect(set->addButton(QStringLiteral("bScheduler"), QStringLiteral("Harmonogram przechwytywania")),
            &QToolButton::clicked, this, [this] { ribbon_->openContextTab(QStringLiteral("rtsScheduler")); });
    TRibbonGroup* logs = r->addGroup(tools, QStringLiteral("gLogs"), QStringLiteral("Dzienniki"));
    connect(logs->addButton(QStringLiteral("bEventLog"), QStringLiteral("Dziennik zdarzeń")), &QToolButton::clicked,
            this, &TfKavroCCTV::openEventLog);
    TRibbonGroup* help = r->addGroup(tools, QStringLiteral("gHelp"), QStringLiteral("Pomoc"));
    buildHelpMenu(help->addButton(QStringLiteral("bHelp"), QStringLiteral("Pomoc")));

    // Contextual tabs, each in its own tab group, each ending with "Zamknij".
    auto closeGroup = [this](QWidget* tab) {
        // The group is named after its tab, such as "rtsEventLogClose", but the button is called
        // "bCloseTab" on every contextual tab. A search for that button by name has to start from
        // one tab or group, not from the ribbon.
        TRibbonGroup* g =
            ribbon_->addGroup(tab, tab->objectName() + QStringLiteral("Close"), QStringLiteral("Zamknij"));
        connect(g->addButton(QStringLiteral("bCloseTab"), QStringLiteral("Zamknij zakładkę")), &QToolButton::clicked,
                ribbon_, &TMainRibbon::closeContextTab);
    };
    QWidget* evt =
        r->addRibbonTab(QStringLiteral("rtsEventLog"), QStringLiteral("Dziennik zdarzeń"), QStringLiteral("Zdarzenia"));
    TRibbonGroup* edit = r->addGroup(evt, QStringLiteral("gEvtEdit"), QStringLiteral("Edycja"));
    QToolButton* clear = edit->addButton(QStringLiteral("bbClearEvt"), QStringLiteral("Wyczyść"));
    QToolButton* save = edit->addButton(QStringLiteral("bbSaveEvt"), QStringLiteral("Zapisz"));
    TRibbonGroup* filt = r->addGroup(evt, QStringLiteral("gEvtFilter"), QStringLiteral("Filtrowanie"));
    // The order must match the array kinds below: index i ties a button to the event kind it
    // selects.
    QToolButton* kindButtons[3] = {
        filt->addButton(QStringLiteral("bbFilterEvtInf"), eventKindCaption(kEvtInformation), true),
        filt->addButton(QStringLiteral("bbFilterEvtWar"), eventKindCaption(kEvtWarning), true),
        filt->addButton(QStringLiteral("bbFilterEvtErr"), eventKindCaption(kEvtError), true),
    };
    QToolButton* filter = filt->addButton(QStringLiteral("bbFilterEvt"), QStringLiteral("Filtruj"));
    closeGroup(evt);

    // "Ustawienia kamer": the group "Kamera" moves here while the tab is active (RibbonTabChanging).
    QWidget* camSet =
        r->addRibbonTab(QStringLiteral("rtsCamSettings"), QStringLiteral("Ustawienia kamer"), QStringLiteral("Kamery"));
    TRibbonGroup* prof = r->addGroup(camSet, QStringLiteral("gProfile"), QStringLiteral("Profil"));
    prof->addButton(QStringLiteral("bbProfReset"), QStringLiteral("Resetuj"));
    prof->addButton(QStringLiteral("bbProfCopy"), QStringLiteral("Kopiuj"));
    prof->addButton(QStringLiteral("bbProfPaste"), QStringLiteral("Wstaw"));
    r->addGroup(camSet, QStringLiteral("gDetection"), QStringLiteral("Detekcja"));
    closeGroup(camSet);
    closeGroup(r->addRibbonTab(QStringLiteral("rtsAppSettings"), QStringLiteral("Ustawienia programu"),
                               QStringLiteral("Ustawienia")));
    QWidget* sched =
        r->addRibbonTab(QStringLiteral("rtsScheduler"), QStringLiteral("Przechwytywanie"), QStringLiteral("Harmonogram"));
    buildSchedulerRibbon(sched);
    closeGroup(sched);
    closeGroup(r->addRibbonTab(QStringLiteral("rtsShot"), QStringLiteral("Zdjęcie"), QStringLiteral("Zdjęcie")));

    // The event-log commands act on the event-log page (built next).
    connect(clear, &QToolButton::clicked, this, [this] { evtPage_->clearLog(); });
    connect(save, &QToolButton::clicked, this, [this] { evtPage_->saveLog(); });
    connect(filter, &QToolButton::clicked, this, [this] { evtPage_->openFilterBuilder(); });
    // One group of which at most one button is down; all may be up.
    const int kinds[3] = {kEvtInformation, kEvtWarning, kEvtError};
    for (int i = 0; i < 3; ++i) {
        // Both arrays are captured by value, as the locals end with this function. With
        // "information" down, a click on "warning" raises "information" silently and passes
        // kEvtWarning to the page; a second click on "warning" arrives with down false and passes
        // 0.
        connect(kindButtons[i], &QToolButton::toggled, this, [this, kindButtons, kinds, i](bool down) {
            if (down)
                for (int j = 0; j < 3; ++j)
                    if (j != i) {
                        // Without the blocker the raised button would emit toggled(false) itself
                        // and call setKindButton(0) in the middle of the switch.
                        const QSignalBlocker block(kindButtons[j]);
                        kindButtons[j]->setChecked(false);
                    }
            evtPage_->setKindButton(down ? kinds[i] : 0);
        });
    }
    // A double click on the tab headers switches compact mode.
    connect(r, &QTabWidget::tabBarDoubleClicked, this, [this] { aMiniExecute(); });
    r->setCurrentIndex(0);
    // The tab signal is not connected yet, so the starting tab is recorded by hand. The first real
    // change then reports the right previous tab to RibbonTabChanging.
    currentTab_ = r->currentTabName();
}

// Each page must be a direct child of pc_ and carry the object name that onRibbonTabChanged looks
// for. "tsPreview" has to be added first, because resizeEvent recognises the preview page by index
// 0. buildRibbon must have run before, since the popups share its actions.
void TfKavroCCTV::buildPages() {
    // "Monitoring": the preview area pMain (black) with the preview box pPrev (0x303030), and the
    // camera editor docked at the right. The display panels join pPrev with the camera slots.
    QWidget* monitoring = blackPanel(QStringLiteral("tsPreview"), Qt::black, pc_);
    auto* lay = new QHBoxLayout(monitoring);  // owned by the page
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    pMain_ = blackPanel(QStringLiteral("pMain"), Qt::black, monitoring);
    lay->addWidget(pMain_, 1);
    pPrev_ = blackPanel(QStringLiteral("pPrev"), QColor(0x30, 0x30, 0x30), pMain_);
    // pPrev_ is in no layout, so it needs an explicit starting rectangle; LayoutPreview computes
    // its real place within pMain_.
    pPrev_->setGeometry(2, 2, 400, 300);
    // The camera settings editor belongs to the settings editors; here it is the place it docks.
    vgCamProps_ = new TPropertyGrid(monitoring);  // owned by the page
    vgCamProps_->setObjectName(QStringLiteral("vgCamProps"));
    vgCamProps_->setFixedWidth(300);
    lay->addWidget(vgCamProps_);
    // A hidden widget takes no room in a layout, so pMain_ has the full width until the editor is
    // shown and then gives up 300 pixels.
    vgCamProps_->hide();
    pc_->addWidget(monitoring);

    evtPage_ = new TEvtLogPage(pc_);
    evtPage_->setDatabase(db_.get());
    pc_->addWidget(evtPage_);
    auto* appSettings = new QWidget(pc_);
    appSettings->setObjectName(QStringLiteral("tsAppSettings"));
    auto* appLay = new QVBoxLayout(appSettings);  // owned by the page
    appLay->setContentsMargins(0, 0, 0, 0);
    auto* vgAppProps = new TPropertyGrid(appSettings);  // owned by the page
    vgAppProps->setObjectName(QStringLiteral("vgAppProps"));
    appLay->addWidget(vgAppProps);
    pc_->addWidget(appSettings);
    auto* scheduler = new QWidget(pc_);
    scheduler->setObjectName(QStringLiteral("tsScheduler"));
    buildSchedulerPage(scheduler);
    pc_->addWidget(scheduler);
    buildPopups();
}

// The status line has stretch 1 and the progress bar is a permanent widget at the right. While the
// bar is hidden its 200 pixels belong to the line.
void TfKavroCCTV::buildStatusBar() {
    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("sb"));
    sb->setCursor(Qt::PointingHandCursor);
    sb->setAutoFillBackground(true);
    // The kinds' colours are light: they are made for a dark bar.
    QPalette pal = sb->palette();
    pal.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    sb->setPalette(pal);
    statusLine_ = new TStatusLine(sb);
    sb->addWidget(statusLine_, 1);
    pbProgress_ = new QProgressBar(sb);
    pbProgress_->setObjectName(QStringLiteral("pbProgress"));
    pbProgress_->setFixedWidth(200);
    pbProgress_->setTextVisible(false);
    sb->addPermanentWidget(pbProgress_);
    pbProgress_->hide();  // panel 1: only during a ProgressUpdate bracket
    connect(statusLine_, &TStatusLine::clicked, this, &TfKavroCCTV::openEventLog);
}

// Only the tab is chosen here; the page follows through the tab change in onRibbonTabChanged.
void TfKavroCCTV::openEventLog() { ribbon_->openContextTab(QStringLiteral("rtsEventLog")); }

void TfKavroCCTV::onRibbonTabChanged(int index) {
    // QTabWidget reports index -1 when it has no tabs; widget() is then null and the name stays
    // empty.
    const QString name = ribbon_->widget(index) ? ribbon_->widget(index)->objectName() : QString();
    const QString previous = currentTab_;
    // The new name is stored before anything else is called, so code reached from here already
    // sees the new tab in currentTab_, while previous keeps the old one.
    currentTab_ = name;
    // Tabs without a page of their own fall back to the preview page: "Widok", "Narzędzia" and
    // "Ustawienia kamer" all keep the picture on screen.
    QString page = QStringLiteral("tsPreview");
    if (name == QLatin1String("rtsEventLog")) page = QStringLiteral("tsEventlog");
    if (name == QLatin1String("rtsAppSettings")) page = QStringLiteral("tsAppSettings");
    if (name == QLatin1String("rtsScheduler")) {
        page = QStringLiteral("tsScheduler");
        SchedulerPageShown();
    }
    // The search is limited to direct children, so a nested widget of the same name cannot be
    // passed to setCurrentWidget, which accepts only pages of the stack. When no page has the
    // name, the current one stays.
    if (QWidget* w = pc_->findChild<QWidget*>(page, Qt::FindDirectChildrenOnly)) pc_->setCurrentWidget(w);
    // Runs last, when the page has already been switched, and is skipped if the tab is still the
    // same, so a repeated signal does not count as leaving it.
    if (previous != name) RibbonTabChanging(previous, name);
}

// Reached from the action, the double click on the tabs and resizeEvent, so the check mark is set
// here and not left to the action.
void TfKavroCCTV::setCompactMode(bool on) {
    compact_ = on;
    {
        const QSignalBlocker block(aMini_);
        aMini_->setChecked(on);
    }
    ribbon_->setGroupsVisible(!on);
    // The bar needs both modes off: leaving compact mode during full screen shows the ribbon
    // groups again but keeps the status bar hidden.
    statusBar()->setVisible(!on && !fullScreen_);
}

// Toggled by "Tryb kompaktowy" and a double click on the ribbon.
void TfKavroCCTV::aMiniExecute() {
    // A double click bypasses the action, so its enabled state is checked here; otherwise compact
    // mode could be switched while the command is disabled.
    if (aMini_->isEnabled()) setCompactMode(!compact_);
}

void TfKavroCCTV::setStayOnTop(bool on) {
    stayOnTop_ = on;
    {
        const QSignalBlocker block(aStay_);
        aStay_->setChecked(on);
    }
    // The check mark is already corrected at this point. Leaving early spares a window that has
    // the right flag from being hidden and shown again.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on) return;
    const bool visible = isVisible();
    // The geometry is taken before the flag changes, because the window system may place the
    // window elsewhere when it is shown again.
    const QRect frame = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window on a flag change
    if (visible) {
        setGeometry(frame);
        // The attribute is set only around show(), so that the window returns without taking the
        // focus from another program; later calls of show() activate it as usual. A window that
        // was hidden stays hidden and only keeps the flag.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

// FormResize: a window made small on the preview page goes compact by itself.
void TfKavroCCTV::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // Both sides must be below their limits: 440 x 300 goes compact, 440 x 320 does not. It works
    // one way only, since enlarging the window again does not leave compact mode. Testing compact_
    // first keeps further resizes from repeating the switch.
    if (!compact_ && !fullScreen_ && width() < 450 && height() < 310 && pc_->currentIndex() == 0) setCompactMode(true);
}

// "NOCLOSE": every request to close is refused.
void TfKavroCCTV::closeEvent(QCloseEvent* e) {
    // shutDown_ lifts the refusal, so the program can still close its own window at the end. This
    // test comes before the full-screen one, so with noClose set Alt+F4 does not leave full screen
    // either.
    if (options_.noClose && !shutDown_) {
        e->ignore();
        return;
    }
    // Alt+F4 from the window manager while in full screen leaves full screen instead.
    if (fullScreen_ && e->spontaneous() && !shutDown_) {
        ToggleFullScreen();
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

// "NOMOVE": the window manager moves the window itself; a move is undone at once, which keeps the
// left and top edges where they were.
void TfKavroCCTV::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    // Moves before the window is visible are let through, so that start-up can still position it.
    if (!pinPosition_ || restoringPosition_ || !isVisible()) return;
    // pos() and move() both count the window frame, so the comparison and the correction use the
    // same coordinates. geometry() would differ by the frame's size.
    if (pos() != pinnedPos_) {
        // move() can deliver another move event before it returns; the flag makes that nested call
        // leave at the test above instead of recursing.
        restoringPosition_ = true;
        move(pinnedPos_);
        restoringPosition_ = false;
    }
}

// During a ProgressUpdate bracket Esc is only noted in escPressed_, and returning true keeps it
// from the widget that has the focus. The operation is not interrupted from within the filter.
// Outside a bracket Esc passes on as usual.
bool TfKavroCCTV::eventFilter(QObject* watched, QEvent* e) {
    // The event type must be tested before the cast, since only key events are QKeyEvent objects.
    if (inProgress_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        escPressed_ = true;
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}
