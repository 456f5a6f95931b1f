/*
 * Puts a question or notice to the user and turns the outcome into a result code. The text goes to
 * the error stream first; then an installed handler answers, or the default button does when there
 * is no screen, or a modal box is shown. The handler sits in one static variable shared by these
 * functions.
 */
#include "uMainMessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "common/KavroCCTVConsts.h"

namespace {

MessageBoxHandler& handlerSlot() {
    static MessageBoxHandler h;  // main thread only
    return h;
}

QMessageBox::Icon iconOf(int flags) {
    // The icon is a code within these four bits, not a set of flags: 0x30 means warning, not error
    // plus question.
    switch (flags & 0xF0) {
        case mb::kIconError:
            return QMessageBox::Critical;
        case mb::kIconQuestion:
            return QMessageBox::Question;
        case mb::kIconWarning:
            return QMessageBox::Warning;
        case mb::kIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler old = std::move(handlerSlot());
    // An empty handler brings the real boxes back.
    handlerSlot() = std::move(handler);
    return old;
}

bool canAskUser() {
    if (handlerSlot()) return true;
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

int MainMessageBox(const QString& text, int flags) {
    std::fprintf(stderr, "%s: %s\n", kAppTitle, text.toUtf8().constData());
    if (handlerSlot()) return handlerSlot()(text, flags);
    const bool yesNo = (flags & 0xF) == mb::kYesNo;
    if (!canAskUser()) {
        // Flags 0x104 (kYesNo with kDefButton2) answer kIdNo, and 0x4 answers kIdYes. A box with
        // OK alone has no second button, so kDefButton2 is ignored there.
        const bool second = (flags & mb::kDefButton2) && (flags & 0xF) != mb::kOk;
        return yesNo ? (second ? mb::kIdNo : mb::kIdYes) : (second ? mb::kIdCancel : mb::kIdOk);
    }

    QMessageBox box(iconOf(flags), QString::fromUtf8(kAppTitle), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    switch (flags & 0xF) {
        case mb::kOkCancel:
            first = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            second = box.addButton(QStringLiteral("Anuluj"), QMessageBox::RejectRole);
            break;
        case mb::kYesNo:
            first = box.addButton(QStringLiteral("Tak"), QMessageBox::YesRole);
            second = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
            break;
        default:
            first = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            break;
    }
    box.setDefaultButton((flags & mb::kDefButton2) && second ? second : first);
    // Escape or closing the window then counts as the second button, Anuluj or Nie.
    if (second) box.setEscapeButton(second);
    box.exec();
    // A box with one button may be closed without a click, which counts as OK.
    if (box.clickedButton() == first || (!second && box.clickedButton() == nullptr))
        return yesNo ? mb::kIdYes : mb::kIdOk;
    return yesNo ? mb::kIdNo : mb::kIdCancel;
}
