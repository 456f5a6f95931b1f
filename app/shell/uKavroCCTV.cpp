#include "uKavroCCTV.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/journal/uEvtLogPage.h"
#include "app/journal/uStatusLine.h"
#include "app/settings/uDatabase.h"
#include "common/KavroCCTVConsts.h"
#include "platform/sys/qt/GlobalHotkey.h"
#include "platform/sys/qt/PowerEvents.h"
#include "uMainRibbon.h"

namespace {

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

TfKavroCCTV::TfKavroCCTV(const StartupOptions& options, QWidget* parent)
    : QMainWindow(parent), options_(options), db_(std::make_unique<TSettingsDatabase>()) {
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setObjectName(QStringLiteral("fKavroCCTV"));
    resize(1024, 768);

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
    lay->addWidget(pc_, 1);
    setCentralWidget(central);

    buildRibbon();
    buildPages();
    buildStatusBar();
    journal_->setStatusSink([this](const QString& text, int kind) { statusLine_->setLine(text, kind); });
    connect(journal_, &TEventJournal::eventLogged, evtPage_, &TEvtLogPage::refresh);
    connect(ribbon_, &QTabWidget::currentChanged, this, &TfKavroCCTV::onRibbonTabChanged);
    // The form declares the ribbon disabled; the lazy camera load enables it.
    ribbon_->setEnabled(false);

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
    for (const auto& t : timers) {
        t.t->setObjectName(QLatin1String(t.name));
        t.t->setInterval(t.ms);
        t.t->setSingleShot(t.single);
    }
    connect(&TimLazyLoad, &QTimer::timeout, this, &TfKavroCCTV::TimLazyLoadTimer);

    hotkey_ = new GlobalHotkey(this);
    connect(hotkey_, &GlobalHotkey::activated, this, &TfKavroCCTV::onHotkey);
    power_ = new PowerEvents(this);
    connect(power_, &PowerEvents::suspending, this, &TfKavroCCTV::onSystemSuspend);
}

TfKavroCCTV::~TfKavroCCTV() {
    if (mainJournal() == journal_) setMainJournal(nullptr);
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TfKavroCCTV::buildRibbon() {
    TMainRibbon* r = ribbon_;
    // "Sterowanie"
    QWidget* preview = r->addRibbonTab(QStringLiteral("rtsPreview"), QStringLiteral("Sterowanie"));
    TRibbonGroup* mode = r->addGroup(preview, QStringLiteral("gModeGroup"), QStringLiteral("Tryby"));
    QToolButton* surv = mode->addButton(QStringLiteral("bModeSurveillance"), QStringLiteral("Monitorowanie"), true);
    mode->addButton(QStringLiteral("bModePlay"), QStringLiteral("Odtwarzanie nagrań"), true);
    surv->setChecked(true);
    TRibbonGroup* cams = r->addGroup(preview, QStringLiteral("barcam"), QStringLiteral("Kamera"));
    for (int i = 1; i <= 9; ++i) cams->addButton(QStringLiteral("bb%1").arg(i), QStringLiteral(" %1 ").arg(i), true);
    cams->addButton(QStringLiteral("bb14"), QStringLiteral("1 - 4"), true);
    cams->addButton(QStringLiteral("bb58"), QStringLiteral("5 - 8"), true);
    cams->addButton(QStringLiteral("bb19"), QStringLiteral("1 - 9"), true);
    TRibbonGroup* cap = r->addGroup(preview, QStringLiteral("gCapture"), QStringLiteral("Przechwytywanie"));
    cap->addControl(new QLabel(QStringLiteral("00:00:00")));
    cap->addButton(QStringLiteral("bStart"), QStringLiteral("Start"));
    cap->addButton(QStringLiteral("bStop"), QStringLiteral("Stop"));
    cap->addButton(QStringLiteral("bSnapshot"), QStringLiteral("Zdjęcie"));
    TRibbonGroup* stats = r->addGroup(preview, QStringLiteral("gStats"), QStringLiteral("Statystyki"));
    stats->addControl(new QLabel(QStringLiteral("Pliki:")));
    stats->addControl(new QLabel(QStringLiteral("Połącz.:")));
    TRibbonGroup* disk = r->addGroup(preview, QStringLiteral("gDisk"), QStringLiteral("Miejsce na dysku"));
    for (int i = 1; i <= 3; ++i) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("pbDisk%1").arg(i));
        bar->setFixedWidth(80);
        disk->addControl(bar);
    }
    TRibbonGroup* play = r->addGroup(preview, QStringLiteral("gPlayback"), QStringLiteral("Odtwarzanie"));
    play->hide();  // only in playback mode
    TRibbonGroup* zoom = r->addGroup(preview, QStringLiteral("gZoom"), QStringLiteral("Powiększenie"));
    zoom->addButton(QStringLiteral("bZoomIn"), QStringLiteral("+"));
    zoom->addButton(QStringLiteral("bZoomOut"), QStringLiteral("-"));
    zoom->addButton(QStringLiteral("bZoomReset"), QStringLiteral("1:1"));

    // "Widok"
    QWidget* view = r->addRibbonTab(QStringLiteral("rtsView"), QStringLiteral("Widok"));
    TRibbonGroup* win = r->addGroup(view, QStringLiteral("gView"), QStringLiteral("Widok"));
    QToolButton* mini = win->addButton(QStringLiteral("bMini"), QStringLiteral("Tryb kompaktowy"), true);
    QToolButton* stay = win->addButton(QStringLiteral("bStay"), QStringLiteral("Zawsze na wierzchu"), true);
    win->addButton(QStringLiteral("bFull"), QStringLiteral("Pełny ekran"), true);
    connect(mini, &QToolButton::toggled, this, &TfKavroCCTV::setCompactMode);
    connect(stay, &QToolButton::toggled, this, &TfKavroCCTV::setStayOnTop);
    TRibbonGroup* cmds = r->addGroup(view, QStringLiteral("gCommands"), QStringLiteral("Polecenia"));
    connect(cmds->addButton(QStringLiteral("bHide"), QStringLiteral("Ukryj okno programu")), &QToolButton::clicked,
            this, &TfKavroCCTV::bHideClick);

    // "Narzędzia"
    QWidget* tools = r->addRibbonTab(QStringLiteral("rtsOptions"), QStringLiteral("Narzędzia"));
    TRibbonGroup* set = r->addGroup(tools, QStringLiteral("gSettings"), QStringLiteral("Ustawienia"));
    set->addButton(QStringLiteral("bCamSettings"), QStringLiteral("Ustawienia kamer"));
    set->addButton(QStringLiteral("bAppSettings"), QStringLiteral("Ustawienia programu"));
    set->addButton(QStringLiteral("bScheduler"), QStringLiteral("Harmonogram"));
    TRibbonGroup* logs = r->addGroup(tools, QStringLiteral("gLogs"), QStringLiteral("Dzienniki"));
    connect(logs->addButton(QStringLiteral("bEventLog"), QStringLiteral("Dziennik zdarzeń")), &QToolButton::clicked,
            this, &TfKavroCCTV::openEventLog);
    TRibbonGroup* help = r->addGroup(tools, QStringLiteral("gHelp"), QStringLiteral("Pomoc"));
    help->addButton(QStringLiteral("bHelp"), QStringLiteral("Pomoc"));

    // Contextual tabs, each in its own tab group, each ending with "Zamknij".
    auto closeGroup = [this](QWidget* tab) {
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
    QToolButton* kindButtons[3] = {
        filt->addButton(QStringLiteral("bbFilterEvtInf"), eventKindCaption(kEvtInformation), true),
        filt->addButton(QStringLiteral("bbFilterEvtWar"), eventKindCaption(kEvtWarning), true),
        filt->addButton(QStringLiteral("bbFilterEvtErr"), eventKindCaption(kEvtError), true),
    };
    QToolButton* filter = filt->addButton(QStringLiteral("bbFilterEvt"), QStringLiteral("Filtruj"));
    closeGroup(evt);

    QWidget* camSet =
        r->addRibbonTab(QStringLiteral("rtsCamSettings"), QStringLiteral("Ustawienia kamer"), QStringLiteral("Kamery"));
    r->addGroup(camSet, QStringLiteral("barcamSettings"), QStringLiteral("Kamera"));
    TRibbonGroup* prof = r->addGroup(camSet, QStringLiteral("gProfile"), QStringLiteral("Profil"));
    prof->addButton(QStringLiteral("bbProfReset"), QStringLiteral("Resetuj"));
    prof->addButton(QStringLiteral("bbProfCopy"), QStringLiteral("Kopiuj"));
    prof->addButton(QStringLiteral("bbProfPaste"), QStringLiteral("Wstaw"));
    r->addGroup(camSet, QStringLiteral("gDetection"), QStringLiteral("Detekcja"));
    closeGroup(camSet);
    closeGroup(r->addRibbonTab(QStringLiteral("rtsAppSettings"), QStringLiteral("Ustawienia programu"),
                               QStringLiteral("Ustawienia")));
    closeGroup(r->addRibbonTab(QStringLiteral("rtsScheduler"), QStringLiteral("Przechwytywanie"),
                               QStringLiteral("Harmonogram")));
    closeGroup(r->addRibbonTab(QStringLiteral("rtsShot"), QStringLiteral("Zdjęcie"), QStringLiteral("Zdjęcie")));

    // The event-log commands act on the event-log page (built next).
    connect(clear, &QToolButton::clicked, this, [this] { evtPage_->clearLog(); });
    connect(save, &QToolButton::clicked, this, [this] { evtPage_->saveLog(); });
    connect(filter, &QToolButton::clicked, this, [this] { evtPage_->openFilterBuilder(); });
    // One group of which at most one button is down; all may be up.
    const int kinds[3] = {kEvtInformation, kEvtWarning, kEvtError};
    for (int i = 0; i < 3; ++i) {
        connect(kindButtons[i], &QToolButton::toggled, this, [this, kindButtons, kinds, i](bool down) {
            if (down)
                for (int j = 0; j < 3; ++j)
                    if (j != i) {
                        const QSignalBlocker block(kindButtons[j]);
                        kindButtons[j]->setChecked(false);
                    }
            evtPage_->setKindButton(down ? kinds[i] : 0);
        });
    }
    r->setCurrentIndex(0);
}

void TfKavroCCTV::buildPages() {
    // "Monitoring": the preview area pMain (black) with the preview box pPrev (0x303030); the
    // display panels and the camera editor join it with the camera slots.
    QWidget* monitoring = blackPanel(QStringLiteral("tsPreview"), Qt::black, pc_);
    auto* lay = new QVBoxLayout(monitoring);
    lay->setContentsMargins(0, 0, 0, 0);
    QWidget* pMain = blackPanel(QStringLiteral("pMain"), Qt::black, monitoring);
    lay->addWidget(pMain);
    QWidget* pPrev = blackPanel(QStringLiteral("pPrev"), QColor(0x30, 0x30, 0x30), pMain);
    pPrev->setGeometry(2, 2, 400, 300);
    pc_->addWidget(monitoring);

    evtPage_ = new TEvtLogPage(pc_);
    evtPage_->setDatabase(db_.get());
    pc_->addWidget(evtPage_);
    auto* appSettings = new QWidget(pc_);
    appSettings->setObjectName(QStringLiteral("tsAppSettings"));
    pc_->addWidget(appSettings);
    auto* scheduler = new QWidget(pc_);
    scheduler->setObjectName(QStringLiteral("tsScheduler"));
    pc_->addWidget(scheduler);
}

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

void TfKavroCCTV::openEventLog() { ribbon_->openContextTab(QStringLiteral("rtsEventLog")); }

void TfKavroCCTV::onRibbonTabChanged(int index) {
    const QString name = ribbon_->widget(index) ? ribbon_->widget(index)->objectName() : QString();
    QString page = QStringLiteral("tsPreview");
    if (name == QLatin1String("rtsEventLog")) page = QStringLiteral("tsEventlog");
    if (name == QLatin1String("rtsAppSettings")) page = QStringLiteral("tsAppSettings");
    if (name == QLatin1String("rtsScheduler")) page = QStringLiteral("tsScheduler");
    if (QWidget* w = pc_->findChild<QWidget*>(page, Qt::FindDirectChildrenOnly)) pc_->setCurrentWidget(w);
}

void TfKavroCCTV::setCompactMode(bool on) {
    compact_ = on;
    if (auto* b = ribbon_->findChild<QToolButton*>(QStringLiteral("bMini"))) {
        const QSignalBlocker block(b);
        b->setChecked(on);
    }
    ribbon_->setGroupsVisible(!on);
    statusBar()->setVisible(!on);
}

void TfKavroCCTV::setStayOnTop(bool on) {
    stayOnTop_ = on;
    if (auto* b = ribbon_->findChild<QToolButton*>(QStringLiteral("bStay"))) {
        const QSignalBlocker block(b);
        b->setChecked(on);
    }
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window on a flag change
    if (visible) show();
}

// "NOCLOSE": every request to close is refused.
void TfKavroCCTV::closeEvent(QCloseEvent* e) {
    if (options_.noClose && !shutDown_) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

// "NOMOVE": the window manager moves the window itself; a move is undone at once, which keeps the
// left and top edges where they were.
void TfKavroCCTV::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    if (!pinPosition_ || restoringPosition_ || !isVisible()) return;
    if (pos() != pinnedPos_) {
        restoringPosition_ = true;
        move(pinnedPos_);
        restoringPosition_ = false;
    }
}

bool TfKavroCCTV::eventFilter(QObject* watched, QEvent* e) {
    if (inProgress_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        escPressed_ = true;
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}
