// Hide and restore, settings with an immediate effect, the busy protocol, system suspend and the
// network addresses of start-up.
#include <QApplication>
#include <QKeySequence>
#include <QNetworkInterface>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <atomic>
#include <string>

#include "app/capture/uSystemSuspend.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uDatabase.h"
#include "common/KavroCCTVConsts.h"
#include "platform/com/Registry.h"
#include "platform/sys/Autostart.h"
#include "platform/sys/qt/GlobalHotkey.h"
#include "uKavroCCTV.h"
#include "app/ui/uMainMessageBox.h"
#include "uMainRibbon.h"
#include "uRunCommand.h"

namespace {

// Runs window commands that share state and depend on order. The stored HideShortcut value feeds
// the registration of the restore key and its text, and the hide command refuses to run when that
// registration fails. ProgressUpdate serves a whole operation: position -1 opens it, values from 0
// advance it, and this constant, the largest 32-bit int, closes it. On suspend, capture stops and
// a successor process is started before this one quits.
constexpr int kProgressEnd = 2147483647;

const QString kBadShortcut =
    QStringLiteral("Skrót klawiaturowy służący do przywoływania okna programu nie jest prawidłowy.");

}  // namespace

// The old key is dropped first, so after a failure none is registered. The value comes from the
// settings table, so a new shortcut must be stored there before this call.
bool TfKavroCCTV::RegisterRestoreHotkey() {
    hotkey_->unregisterShortcut();
    if (!db_->isOpen()) return false;
    const int shortcut = db_->AppProps().fieldValue(QStringLiteral("HideShortcut")).toInt();
    if (!hotkey_->registerShortcut(shortcut)) {
        if (!hotkey_->errorText().isEmpty()) LogEvent(0, kEvtWarning, hotkey_->errorText());
        return false;
    }
    return true;
}

QString TfKavroCCTV::HideShortcutText(int packed) {
    if (packed == 0) return {};
    // The low byte is the key, and the modifiers are tested separately: 0x70 with kCtrl gives
    // "Ctrl+F1", since 0x70 - 0x6F is 1; 0x87 gives F24, and 0x2E falls through to "#46".
    int key = packed & 0xFF;
    // Windows virtual-key codes of letters and digits are their ASCII codes; F1.. are 0x70...
    QString keyText;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        keyText = QChar(key);
    else if (key >= 0x70 && key <= 0x87)
        keyText = QStringLiteral("F%1").arg(key - 0x6F);
    else
        keyText = QStringLiteral("#%1").arg(key);
    QString out;
    if (packed & GlobalHotkey::kShift) out += QStringLiteral("Shift+");
    if (packed & GlobalHotkey::kCtrl) out += QStringLiteral("Ctrl+");
    if (packed & GlobalHotkey::kAlt) out += QStringLiteral("Alt+");
    return out + keyText;
}

void TfKavroCCTV::bHideClick() {
    if (!RegisterRestoreHotkey()) {
        MainMessageBox(kBadShortcut, mb::kIconError);
        return;
    }
    const int shortcut = db_->AppProps().fieldValue(QStringLiteral("HideShortcut")).toInt();
    MainMessageBox(QStringLiteral("Aby przywołać okno programu, naciśnij klawisze ") + HideShortcutText(shortcut),
                   mb::kIconInformation);
    hide();
}

void TfKavroCCTV::onHotkey() {
    // Qt counts a minimized window as visible, so the key hides it rather than restoring it. The
    // password is asked only on the way back.
    if (isVisible()) {
        // The user is typing a new shortcut into the settings row: the key is not a command.
        if (QWidget* focus = QApplication::focusWidget())
            if (focus->objectName() == QLatin1String("HideShortcut")) return;
        hide();
    } else if (AskAccessPassword()) {
        show();
        raise();
        activateWindow();
    }
}

void TfKavroCCTV::HideOnStartChange(bool hideOnStart) {
    // Failures are ignored: the copy only keeps the splash hidden before the database is read.
    (void)registry::setDword(RegHive::User, kRegKeyKavroCCTV, kRegValueHideOnStart, hideOnStart ? 1 : 0);
}

void TfKavroCCTV::AutostartChange(bool on) {
    if (on)
        (void)autostart::enable(QCoreApplication::applicationFilePath().toStdString());
    else
        (void)autostart::disable();
}

// The calls of one operation form a sequence: the start disables the ribbon and the pages and the
// end value enables them again, so that value is due after an abort too.
void TfKavroCCTV::ProgressUpdate(double max, double position) {
    if (position == -1) {
        aborted_ = false;
        escPressed_ = false;
        inProgress_ = true;
        qApp->installEventFilter(this);
        pbProgress_->show();
        QApplication::setOverrideCursor(Qt::BusyCursor);
        ribbon_->setEnabled(false);
        pc_->setEnabled(false);
        pbProgress_->setRange(0, 1);
        pbProgress_->setValue(0);
    } else if (position >= 0 && position < kProgressEnd) {
        // With max 200, position 50 shows 25%. A max of 0 would turn the bar into Qt's busy
        // indicator.
        pbProgress_->setRange(0, int(max));
        pbProgress_->setValue(int(position));
        // Delivers waiting key presses to the event filter before escPressed_ is read, while the
        // operation holds the GUI thread.
        QApplication::processEvents();
        if (escPressed_) {
            escPressed_ = false;
            if (MainMessageBox(QStringLiteral("Czy anulować bieżącą operację?"),
                               mb::kYesNo | mb::kIconQuestion | mb::kDefButton2) == mb::kIdYes) {
                aborted_ = true;
                // The throw unwinds the caller's operation; aborted_ stays set so that the end
                // call can log the interruption.
                throw EAbort();
            }
        }
        QThread::msleep(10);
    } else if (position >= kProgressEnd) {
        pbProgress_->setRange(0, 1);
        pbProgress_->setValue(1);
        // Qt stacks override cursors, so an end call without a start must not pop one it did not
        // push.
        if (inProgress_) QApplication::restoreOverrideCursor();
        inProgress_ = false;
        qApp->removeEventFilter(this);
        pc_->setEnabled(true);
        ribbon_->setEnabled(true);
        pbProgress_->hide();
        if (aborted_) LogEvent(0, kEvtWarning, QStringLiteral("Operacja przerwana przez użytkownika."));
    }
    QApplication::processEvents();
}

// The :: picks the global function; the bare name would find this method and recurse.
bool TfKavroCCTV::systemSuspending() { return ::systemSuspending(); }

QString TfKavroCCTV::successorCommandLine(const QString& programPath, bool captureWasOn) {
    return QLatin1Char('"') + programPath + QLatin1Char('"') +
           (captureWasOn ? QStringLiteral(" /SUSPEND /RESTARTWRITE") : QStringLiteral(" /SUSPEND"));
}

void TfKavroCCTV::onSystemSuspend() {
    setSystemSuspending(true);  // never cleared: the process ends right after
    LogEvent(0, kEvtInformation, QStringLiteral("Wejście w stan wstrzymania."));
    // Read before capture is switched off, since it decides whether the successor gets
    // /RESTARTWRITE.
    const bool captureWasOn = CaptureIsOn();
    if (captureWasOn) SwitchCaptureOff();
    try {
        RunCommand(successorCommandLine(QCoreApplication::applicationFilePath(), captureWasOn), 0, -1);
    } catch (const std::exception& e) {
        LogEvent(0, kEvtError, QString::fromUtf8(e.what()));
    }
    close();
    QCoreApplication::quit();
}

void TfKavroCCTV::ReadLocalAddresses() {
    LogEvent(0, kEvtInformation, QStringLiteral("Pobieranie adresu sieciowego..."));
    QStringList addresses;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) addresses << a.toString();
    // Having interfaces but no usable address, as with loopback alone, does not count as a
    // failure: the code goes on with an empty list.
    if (addresses.isEmpty() && QNetworkInterface::allInterfaces().isEmpty()) {
        LogEvent(0, kEvtError, QStringLiteral("Nie można odczytać adresów sieciowych tego komputera."));
        LogEvent(0, kEvtWarning, QStringLiteral("Opcje sieciowe nie są dostępne."));
        LogEvent(0, kEvtInformation, QStringLiteral("Skonfiguruj połączenia sieciowe."));
        return;
    }
    localAddresses_ = addresses.join(QLatin1Char(','));
    LogEvent(0, kEvtInformation, QStringLiteral("Adresy IP tego komputera: ") + localAddresses_);
    // The loop below appends, so without this a second call would repeat the addresses.
    streamUrlTemplate_.clear();
    for (const QString& a : addresses) streamUrlTemplate_ += QStringLiteral("mms://") + a + QStringLiteral(":[PORT]");
}
