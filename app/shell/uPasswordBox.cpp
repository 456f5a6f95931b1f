/*
 * Asks for a password in a modal dialog laid out by absolute coordinates. The constructor places
 * the widgets from top to bottom, each from the measured height of the one above, and then fixes
 * the dialog's size to fit. PasswordBox runs the dialog and writes the text back only when it was
 * accepted.
 */
#include "uPasswordBox.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TPasswordDialog::TPasswordDialog(const QString& caption, const QString& prompt, const QString& text, QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("PasswordBox"));
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Dialog units: horizontal = average width of A–Z, a–z / 4; vertical = font height / 8.
    const QFontMetrics fm(font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double avgW = double(fm.horizontalAdvance(letters)) / 52.0;
    const int h = fm.height();
    // Adding 0.5 before the cut to int rounds to the nearest pixel: with an average width of 5,
    // dx(50) is 62.5 + 0.5 = 63.
    auto dx = [&](int units) { return int(units * avgW / 4.0 + 0.5); };
    auto dy = [&](int units) { return int(units * h / 8.0 + 0.5); };

    auto* label = new QLabel(prompt, this);  // owned by the dialog
    label->setWordWrap(true);
    label->setMaximumWidth(dx(164));
    label->move(dx(8), dy(8));
    label->setFixedWidth(dx(164));
    // The width is fixed by now, so only the height follows the wrapped prompt; the edit box and
    // the buttons are placed from it.
    label->adjustSize();

    edit_->setMaxLength(255);
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    edit_->setText(text);
    edit_->selectAll();
    edit_->setGeometry(dx(8), label->y() + label->height() + 5, dx(164), edit_->sizeHint().height());

    const int buttonTop = edit_->y() + edit_->height() + 15;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);          // owned by the dialog
    auto* cancel = new QPushButton(QStringLiteral("Anuluj"), this);  // owned by the dialog
    ok->setDefault(true);
    ok->setGeometry(dx(38), buttonTop, dx(50), dy(14));
    cancel->setGeometry(dx(92), buttonTop, dx(50), dy(14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(dx(180), buttonTop + dy(14) + 13);
    // Centring uses the dialog's own rectangle, so it has to follow setFixedSize.
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

bool PasswordBox(const QString& caption, const QString& prompt, QString& text) {
    TPasswordDialog dlg(caption, prompt, text);
    dlg.edit()->setFocus();
    if (dlg.exec() != QDialog::Accepted) return false;
    text = dlg.edit()->text();
    return true;
}
