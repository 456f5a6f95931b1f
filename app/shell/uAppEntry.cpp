#include "uAppEntry.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <memory>

#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDatabaseCheck.h"
#include "app/settings/uDbConnection.h"
#include "app/settings/uDbErrors.h"
#include "common/KavroCCTVConsts.h"
#include "platform/com/Registry.h"
#include "platform/sys/FileLimit.h"
#include "platform/sys/RunMarker.h"
#include "platform/sys/SingleInstance.h"
#include "platform/media/qt/QtVideoRenderer.h"
#include "platform/sys/qt/PowerEvents.h"
#include "platform/wm/AsfWriter.h"
#include "platform/sys/qt/TerminationSignals.h"
#include "uDarkTheme.h"
#include "uKavroCCTV.h"
#include "app/ui/uMainMessageBox.h"
#include "uProgress2.h"

namespace {

// "HideOnStart" of the user hive, read before the database is open; the key is created when
// missing, a missing value reads as 0.
bool hideOnStartInRegistry() {
    (void)registry::createKey(RegHive::User, kRegKeyKavroCCTV);
    return registry::getDword(RegHive::User, kRegKeyKavroCCTV, kRegValueHideOnStart).value_or(0) != 0;
}

struct QuitAfter {
    bool requested = false;    // the deadline has passed
    bool loopRunning = false;  // the main event loop runs
};

// "--quit-after": from the deadline on, every modal box is closed and the main event loop left,
// so an unattended run always ends. The application is never told to quit while no main loop
// runs: a quit request would then stay queued and end the next loop of the process.
// The timers belong to scope, which lives as long as the entry runs.
void armQuitAfter(const StartupOptions& options, QuitAfter* state, QObject* scope) {
    if (!options.quitAfterMs) return;
    QTimer::singleShot(*options.quitAfterMs, scope, [state, scope] {
        state->requested = true;
        auto* t = new QTimer(scope);  // owned by scope
        QObject::connect(t, &QTimer::timeout, scope, [state] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            if (state->loopRunning) QCoreApplication::exit(0);
        });
        t->start(50);
    });
}

// The mark of a running program, beside its database.
QString runMarkerPath(const QString& dbPath) {
    return QFileInfo(dbPath).absolutePath() + QStringLiteral("/KavroCCTV.running");
}

// The successor of an instance that went into system suspend: wait for the resume, then for the
// predecessor to end.
void waitAsSuccessor() {
    PowerEvents::waitForResume();
    while (singleinstance::isHeldElsewhere(kMutexName)) QThread::msleep(1000);
}

}  // namespace

namespace {

// Asks whether to replace the damaged database with its last good copy and does it. False when
// there is no usable copy, nobody to ask (headless: the service manager sees the exit status),
// the user declines, or the copy cannot be put in place.
bool offerBackupRestore(const QString& dbPath) {
    if (!canAskUser() || !settingsBackupUsable(dbPath)) return false;
    const QString backupName = QFileInfo(settingsBackupPath(dbPath)).fileName();
    if (MainMessageBox(QStringLiteral("Czy przywrócić ostatnią poprawną kopię bazy danych (%1) i uruchomić program?")
                           .arg(backupName),
                       mb::kYesNo | mb::kIconQuestion) != mb::kIdYes)
        return false;
    QString error;
    if (restoreSettingsBackup(dbPath, &error)) return true;
    MainMessageBox(error, mb::kIconError);
    return false;
}

}  // namespace

int runKavroCCTV(const StartupOptions& options) {
    QuitAfter quit;
    QObject quitScope;
    armQuitAfter(options, &quit, &quitScope);
    // A termination signal ends the program through its shutdown, as closing the window does.
    TerminationSignals terminate;
    QObject::connect(&terminate, &TerminationSignals::terminationRequested, &quitScope, [&quit] {
        quit.requested = true;
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        if (quit.loopRunning) QCoreApplication::exit(0);
    });

    // Nine recording cameras, their viewers and the database need more than the default soft
    // limit of descriptors; the stream servers keep a reserve below whatever limit holds.
    filelimit::raiseSoftLimit();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) applyDarkTheme(*app);
    // The platform's built-in classes the graphs create: the video renderers of the display
    // panels and the Windows-Media writer and file source.
    registerQtVideoRenderers();
    registerWindowsMediaClasses();
    auto splash = std::make_unique<TfProgress2>();
    if (!options.noSplash && !hideOnStartInRegistry()) splash->show();
    SetStartupProgress(10);

    if (options.suspend) waitAsSuccessor();
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QString::fromUtf8(kAppTitle));

    SingleInstanceLock instance(kMutexName);
    if (!instance.tryAcquire() && instance.errorCode() == EWOULDBLOCK) {
        splash.reset();
        MainMessageBox(QStringLiteral("Program jest już uruchomiony."), mb::kIconInformation);
        return 1;
    }

    const QString dbPath = settingsDatabasePath();
    if (const int err = dbconnection::accessError(dbPath)) {
        splash.reset();
        MainMessageBox(dberrors::cannotOpenDatabase(err), mb::kIconError);
        return 1;
    }

    // A damaged file: its message, then the offer of the last good copy (with a user to answer).
    bool restored = false;
    if (const QString problem = settingsFileProblem(dbPath); !problem.isEmpty()) {
        splash.reset();
        MainMessageBox(problem, mb::kIconError);
        if (!offerBackupRestore(dbPath)) return 1;
        restored = true;
    }

    // Marks the run; a mark left by the last one means it ended without shutting down.
    RunMarker runMarker(runMarkerPath(dbPath).toStdString());
    const bool lastRunUnclean = runMarker.begin();

    SetStartupProgress(20);
    SetStartupProgress(30);
    std::unique_ptr<TfKavroCCTV> window;
    bool loopStarted = false;
    int code = 0;
    try {
        window = std::make_unique<TfKavroCCTV>(options);
        window->setLastRunUnclean(lastRunUnclean);
        // The schedule reminder form comes with the schedule.
        SetStartupProgress(40);
        if (window->InitMainWindow(dbPath) && !quit.requested) {
            if (restored)
                LogEvent(0, kEvtWarning,
                         QStringLiteral("Baza danych była uszkodzona: przywrócono kopię (%1).")
                             .arg(QFileInfo(settingsBackupPath(dbPath)).fileName()));
            loopStarted = true;
            quit.loopRunning = true;
            QApplication::exec();
            quit.loopRunning = false;
        }
        splash.reset();
        window->ShutdownMainWindow();
    } catch (const EDatabaseError& e) {
        splash.reset();
        if (window && loopStarted) window->ShutdownMainWindow();
        MainMessageBox(e.message(), mb::kIconError);
        code = 1;
    } catch (const std::exception& e) {
        splash.reset();
        if (window && loopStarted) window->ShutdownMainWindow();
        MainMessageBox(QString::fromUtf8(e.what()), mb::kIconError);
        code = 1;
    }
    window.reset();
    runMarker.end();  // every file was closed by the shutdown above
    return code;
}
