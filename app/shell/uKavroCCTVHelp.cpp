// The main window's load meters, its information window and the help menu of the ribbon's
// "Pomoc" button: support request, manual, product pages and "O programie...".
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSqlQuery>
#include <QTabBar>
#include <QToolButton>

#include "app/settings/uDatabase.h"
#include "app/support/PerfMon.h"
#include "app/support/UInfoWindow.h"
#include "app/support/USupport.h"
#include "app/support/uHelpMenu.h"
#include "app/support/uLoadMeterText.h"
#include "app/support/uSupportDialogs.h"
#include "platform/sys/Folders.h"
#include "uKavroCCTV.h"
#include "uMainRibbon.h"
#include "uRunCommand.h"

// Feeds the load meter labels, gathers the facts for a support request and fills the help menu.
// The meter lives from CreatePerformanceMeter to FreePerformanceMeter, and RefreshLoadMeters does
// nothing without it. The menu entries look up the backup path, help file and version at the
// click, not when the menu is built. The deleter stands where PerfMon.h makes TPerfMon a complete
// type, which delete needs to run the destructor.
void TPerfMonDeleter::operator()(TPerfMon* object) const { delete object; }

void TfKavroCCTV::CreatePerformanceMeter() {
    // The labels were laid out showing "-"; they get room for their widest figure.
    for (const char* name : {"lCPULoad", "lRAMUsage", "lHDDLoad", "lNetLoad"})
        if (auto* label = findChild<QLabel*>(QLatin1String(name)))
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("99999 kB/s")));
    // An earlier meter is deleted only after the new one has been built.
    perfMon_.reset(new TPerfMon(1));
}

void TfKavroCCTV::FreePerformanceMeter() { perfMon_.reset(); }

// Without the :: this method would call itself.
void TfKavroCCTV::CloseInformationWindow() { ::CloseInformationWindow(); }

void TfKavroCCTV::RefreshLoadMeters() {
    // With no meter, or before its first measurement, the labels keep the text they have.
    if (!perfMon_ || perfMon_->Measurements() == 0) return;
    // Spares the formatting and the label look-ups while the figures are out of sight.
    if (!isVisible() || isMinimized() || !ribbon_ || !ribbon_->groupsVisible() || ribbon_->tabBar()->isHidden())
        return;
    const TLoadMeterTexts t = loadMeterTexts(*perfMon_);
    const struct {
        const char* name;
        const QString& text;
    } labels[] = {{"lCPULoad", t.cpu}, {"lRAMUsage", t.ram}, {"lHDDLoad", t.disk}, {"lNetLoad", t.net}};
    // The table refers to the strings inside t, so t must outlive this loop. A label that is not
    // found is skipped.
    for (const auto& l : labels)
        if (auto* label = findChild<QLabel*>(QLatin1String(l.name))) label->setText(l.text);
}

TReportContext TfKavroCCTV::ReportContext() const {
    TReportContext c;
    c.caption = windowTitle();
    c.executable = QCoreApplication::applicationFilePath();
    c.version = FileVersionText(c.executable);
    c.drives << QString::fromStdString(folders::commonDataFolder());
    if (db_ && db_->isOpen()) {
        QSqlQuery q(db_->connection());
        // DISTINCT lists a shared folder once: four cameras recording to two folders add two
        // entries. If the query fails, the list keeps just the common data folder.
        if (q.exec(QStringLiteral("SELECT DISTINCT \"RecordingOutput\" FROM \"CamProps\"")))
            while (q.next())
                if (!q.value(0).toString().isEmpty()) c.drives << q.value(0).toString();
    }
    return c;
}

QString TfKavroCCTV::HelpFile() const { return HelpFilePath(QCoreApplication::applicationDirPath()); }

void TfKavroCCTV::buildHelpMenu(QToolButton* button) {
    auto* menu = new QMenu(button);  // owned by the button
    menu->setObjectName(QStringLiteral("pmHelp"));
    auto add = [menu](const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    // Passing this as the context ends the connection with the window, so the lambda cannot run on
    // a destroyed one.
    connect(add("Pomoctechniczna1", QStringLiteral("Zgłoszenie pomocy technicznej")), &QAction::triggered, this, [this] {
        // Without a database the path is empty and the request receives just a pair of quotes.
        const QString backup = db_ ? settingsBackupPath(db_->databasePath()) : QString();
        ShowSupportRequest(true, true, true, QLatin1Char('"') + backup + QLatin1Char('"'), ReportContext(), this);
    });
    connect(add("pomoc", QStringLiteral("Plik pomocy")), &QAction::triggered, this, [this] { OpenHelpFile(HelpFile()); });
    menu->addSeparator();
    connect(add("Stronaprogramu1", QStringLiteral("Wyświetl stronę programu")), &QAction::triggered, this,
            [] { OpenWithDesktop(QString::fromLatin1(kHomePage)); });
    connect(add("Zgoproblem1", QStringLiteral("Sprawdź aktualizacje")), &QAction::triggered, this,
            [] { OpenWithDesktop(QString::fromLatin1(kDownloadPage)); });
    menu->addSeparator();
    connect(add("Oprogramie1", QStringLiteral("Informacje o programie")), &QAction::triggered, this, [this] {
        ShowAboutWindow(windowTitle(), FileVersionText(QCoreApplication::applicationFilePath()), this);
    });
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
}
