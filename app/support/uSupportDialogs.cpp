/*
 * Shows message boxes and runs desktop programs for the support windows. An installed handler
 * replaces the boxes entirely.
 */
#include "uSupportDialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QThread>

#include "app/ui/uMainMessageBox.h"

namespace {
SupportBoxHandler& handlerSlot() {
    static SupportBoxHandler handler;
    return handler;
}
}  // namespace

// Returns the handler that was set before, so the caller can put it back; an empty one restores
// the real boxes.
SupportBoxHandler setSupportBoxHandler(SupportBoxHandler handler) {
    SupportBoxHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

int SupportMessageBox(const QString& title, const QString& text, int flags, QWidget* parent) {
    if (handlerSlot()) return handlerSlot()(title, text, flags);
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    // The icon is taken from bits 4 to 7 of flags and the button set from bits 0 to 3.
    switch (flags & 0xF0) {
    case mb::kIconError: box.setIcon(QMessageBox::Critical); break;
    case mb::kIconQuestion: box.setIcon(QMessageBox::Question); break;
    case mb::kIconWarning: box.setIcon(QMessageBox::Warning); break;
    case mb::kIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    if ((flags & 0xF) == mb::kYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton((flags & mb::kDefButton2) ? QMessageBox::No : QMessageBox::Yes);
        // Anything but Yes counts as No, closing the box included.
        return box.exec() == QMessageBox::Yes ? mb::kIdYes : mb::kIdNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return mb::kIdOk;
}

bool OpenWithDesktop(const QString& target) {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

// Returns the exit code, or -1 if the program does not start within 5 seconds, crashes or outlasts
// timeoutMs.
int RunDesktopTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForStarted(5000)) return -1;
    const QDeadlineTimer deadline(timeoutMs);
    // Waits in slices of 50 ms so the windows keep repainting; user input is held back, so no
    // click can start another action meanwhile.
    while (!p.waitForFinished(50)) {
        // waitForFinished also returns false for a process that has already ended.
        if (p.state() == QProcess::NotRunning) break;
        if (deadline.hasExpired()) {
            p.kill();
            p.waitForFinished(2000);
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}
