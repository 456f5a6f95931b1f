/*
 * Builds the card's settings dialog and connects it to the per-user registry value named after the
 * card. The constructor only lays out the widgets; showDvrCardSettings loads the delay, runs the
 * dialog and stores the result, moving all of this to the GUI thread when called from elsewhere.
 */
#include "TfProperty.h"

#include <QApplication>
#include <algorithm>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <string>

#include "common/KavroCCTVConsts.h"
#include "platform/com/Registry.h"

TfProperty::TfProperty(QWidget* parent) : QDialog(parent) {
    setObjectName("fProperty");
    setWindowTitle(QStringLiteral("Ustawienia karty DVR"));
    setFixedSize(289, 192);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Opóźnienie przełączania kanałów [ms]:"), this));
    seDelay = new QSpinBox(this);
    seDelay->setObjectName("seDelay");
    // The spin box itself keeps the delay within 0 to 2000 ms, so the value written back needs no
    // further check.
    seDelay->setRange(0, 2000);
    seDelay->setSingleStep(10);  // a page step is ten of them: 100
    layout->addWidget(seDelay);
    auto* hint = new QLabel(QStringLiteral("Jeżeli obraz nie jest stabilny, zwiększ wartość tego parametru"), this);
    hint->setWordWrap(true);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    hint->setStyleSheet(QStringLiteral("color: grey"));
    layout->addWidget(hint);
    bDevice = new QPushButton(QStringLiteral("Właściwości sterownika karty"), this);
    bDevice->setObjectName("bDevice");
    layout->addWidget(bDevice);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void showDvrCardSettings(const std::string& cardName, bool cardHasPages) {
    QCoreApplication* app = QCoreApplication::instance();
    // Widgets need a QApplication; a plain QCoreApplication, as in a console program, is not
    // enough.
    if (!app || !qobject_cast<QApplication*>(app)) return;
    // Captures by value, because a queued call runs after this function has returned and its
    // arguments are gone.
    auto show = [cardName, cardHasPages] {
        // The key is made when it is opened, as the program's reading of it does.
        registry::createKey(RegHive::User, kRegKeyDvrSwitchDelay);
        const uint32_t delay = registry::getDword(RegHive::User, kRegKeyDvrSwitchDelay, cardName).value_or(0);
        TfProperty dialog(QApplication::activeWindow());
        // Limited while still unsigned: a stored 4000000000 becomes 2000, whereas casting it to
        // int first would make it negative. A missing value shows as 0.
        dialog.seDelay->setValue(int(std::min<uint32_t>(delay, 2000)));
        // The driver's own pages are not offered on this platform's cards (V4L2 has none).
        dialog.bDevice->setEnabled(cardHasPages);
        // Cancelling or closing the dialog leaves the stored delay untouched.
        if (dialog.exec() == QDialog::Accepted)
            registry::setDword(RegHive::User, kRegKeyDvrSwitchDelay, cardName, uint32_t(dialog.seDelay->value()));
    };
    // exec blocks until the user answers, so it runs directly only on the GUI thread.
    if (QThread::currentThread() == app->thread()) {
        show();
    } else {
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
    }
}
