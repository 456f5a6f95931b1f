// Start-up and shutdown of the main window, and the access password.
#include <QApplication>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>

#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/journal/uEvtLogPage.h"
#include "app/recording/uRecordingRepair.h"
#include "app/settings/uAccessPassword.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"
#include "app/settings/uRecordingOutput.h"
#include "platform/sys/Folders.h"
#include "platform/sys/qt/PowerEvents.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"
#include "uPasswordBox.h"
#include "uProgress2.h"

namespace {
const QString kDeinitPrefix = QStringLiteral("Deinit\n\r");
}

bool TfKavroCCTV::InitMainWindow(const QString& databasePath) {
    // The application-wide handler of unhandled errors is TKavroApplication::notify; Qt's random
    // generator seeds itself.
    (void)QRandomGenerator::global();
    setMainJournal(journal_);
    db_->OpenSettingsDatabase(databasePath);
    if (options_.suspend) LogEvent(0, kEvtInformation, QStringLiteral("Wyjście ze stanu wstrzymania"));
    LogEvent(0, kEvtInformation, QStringLiteral("Uruchamianie programu..."));

    SetStartupProgress(50);
    InitUserInterface();
    SetStartupProgress(60);
    SetStartupProgress(70);
    CreateCameraSlots();
    SetStartupProgress(90);
    if (lastRunUnclean_) StartRecordingRepair();
    SelectViewButton(db_->AppProps().fieldValue(QStringLiteral("LastView")).toString());
    RefreshDiskBars();
    TimSched.start();
    TimDetectors.start();
    TimVisualRefresh.start();
    power_->start();
    initialised_ = true;

    TSettingsTable& app = db_->AppProps();
    const int shortcut = app.fieldValue(QStringLiteral("HideShortcut")).toInt();
    const bool startHidden =
        app.fieldValue(QStringLiteral("HideOnStart")).toBool() && shortcut != 0 && RegisterRestoreHotkey();
    bool accepted = true;
    if (!startHidden) {
        if (AskAccessPassword())
            show();
        else
            accepted = false;
    }
    if (TfProgress2* splash = TfProgress2::instance()) splash->hide();
    return accepted;
}

void TRecordingRepairDeleter::operator()(TRecordingRepair* object) const { delete object; }

void TfKavroCCTV::StartRecordingRepair() {
    LogEvent(0, kEvtWarning, QStringLiteral("Poprzednie uruchomienie programu nie zakończyło się prawidłowo."));
    QStringList folders;
    QSqlQuery& q = db_->OpenQuery(QStringLiteral("SELECT DISTINCT RecordingOutput FROM CamProps"));
    while (q.next()) folders << q.value(0).toString();
    repair_.reset(new TRecordingRepair());
    repair_->start(folders);
}

void TfKavroCCTV::InitUserInterface() {
    ribbon_->setCurrentWidget(ribbon_->tabByName(QStringLiteral("rtsPreview")));
    pc_->setCurrentIndex(0);
    SetBusyCursorResource();
    AttachCameraEditorButtons();
    LoadAlarmSoundNames();
    CopySnapshotMenus();
    // New camera rows record where kavro-setup points the installed ones.
    folders::ensureFolder(defaultRecordingFolder().toStdString());
    db_->SeedEmptyTables(defaultRecordingFolder());
    journal_->trimLogs();
    db_->ExecStatement(QStringLiteral("UPDATE \"CamProps\" SET \"FeAsf\" = 0"));
    ReadLocalAddresses();

    if (options_.noMenu) {
        setCompactMode(true);
        ribbon_->setTabHeadersVisible(false);
    }
    applyStoredGeometry();
    pinPosition_ = options_.noMove;
    pinnedPos_ = pos();
    CreatePerformanceMeter();
    evtPage_->enableDataLink();
    ApplyGlassFrame(db_->AppProps().fieldValue(QStringLiteral("ENABLEAERO")).toBool());
}

void TfKavroCCTV::applyStoredGeometry() {
    TSettingsTable& app = db_->AppProps();
    const int x = app.fieldValue(QStringLiteral("PosX")).toInt();
    const int y = app.fieldValue(QStringLiteral("PosY")).toInt();
    const int w = app.fieldValue(QStringLiteral("PosW")).toInt();
    const int h = app.fieldValue(QStringLiteral("PosH")).toInt();
    if (x >= 0 && w != 0) setGeometry(x, y, w, h);
    if (app.fieldValue(QStringLiteral("COMPACTSTYLE")).toBool() && !compact_) setCompactMode(true);
    if (app.fieldValue(QStringLiteral("STAYONTOP")).toBool()) setStayOnTop(true);
    // A maximised window is stored with a negative left edge, so it comes back maximised.
    if (x < 0) setWindowState(windowState() | Qt::WindowMaximized);
    if (options_.noResize) {
        setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
        setWindowFlag(Qt::WindowMinimizeButtonHint, false);
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        if (x >= 0 && w != 0) setGeometry(x, y, w, h);
        setFixedSize(size());
    }
}

bool TfKavroCCTV::AskAccessPassword() {
    TSettingsTable& app = db_->AppProps();
    if (!app.fieldValue(QStringLiteral("PwdProtectionEnabled")).toBool()) return true;
    const QByteArray stored = app.fieldValue(QStringLiteral("PwdProtection")).toByteArray();
    for (;;) {
        QString text;
        if (!PasswordBox(QStringLiteral("Kavro CCTV - Dostęp zablokowany"), QStringLiteral("Wprowadź hasło dostępu:"),
                         text))
            return false;
        if (verifyAccessPassword(text, stored)) return true;
    }
}

void TfKavroCCTV::ShutdownMainWindow() {
    if (shutDown_) return;
    shutDown_ = true;
    hide();
    auto splash = std::make_unique<TfProgress2>();
    splash->LStatus()->setText(QStringLiteral("Zamykanie programu..."));
    SetStartupProgress(0);
    if (!options_.noSplash) splash->show();
    LogEvent(0, kEvtInformation, QStringLiteral("Zamykanie programu..."));
    repair_.reset();  // stops after the file in hand
    SwitchCaptureOff();
    SetStartupProgress(20);
    LogTrace(0, kDeinitPrefix + callStackText());
    ReleaseUserInterface();
    SetStartupProgress(80);
    LogEvent(0, kEvtInformation, QStringLiteral("Zamknięcie programu"));
    splash.reset();
    setMainJournal(nullptr);
    evtPage_->disableDataLink();
    db_->Close();
}

void TfKavroCCTV::ReleaseUserInterface() {
    CloseInformationWindow();
    pc_->setCurrentIndex(0);
    LeavePlaybackMode();
    ribbon_->closeContextTab();
    for (QTimer* t :
         {&TimSched, &TimDetectors, &TimVisualRefresh, &TimSB, &TimLazyLoad, &TimCamChanger, &TimFilterChanger})
        t->stop();
    FreeDisplayPanels();
    FreePerformanceMeter();
    if (initialised_) storeGeometry();
}

void TfKavroCCTV::storeGeometry() {
    if (!db_->isOpen()) return;
    TSettingsTable& app = db_->AppProps();
    if (!app.hasCurrent()) return;
    // The geometry of the frame as the user sees it. A maximised window keeps its normal size and
    // is marked by a negative left edge.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const bool maximised = isMaximized();
    db_->SetFieldValue(app, QStringLiteral("PosX"), maximised ? -1 : geometry().x());
    db_->SetFieldValue(app, QStringLiteral("PosY"), maximised ? normal.y() : geometry().y());
    db_->SetFieldValue(app, QStringLiteral("PosW"), maximised ? normal.width() : width());
    db_->SetFieldValue(app, QStringLiteral("PosH"), maximised ? normal.height() : height());
    db_->SetFieldValue(app, QStringLiteral("STAYONTOP"), stayOnTop_);
    db_->SetFieldValue(app, QStringLiteral("COMPACTSTYLE"), compact_);
}
