/*
 * Counts a progress bar down on a one-second timer and reports the outcome through a single
 * signal. ShowReminder fills the bar and starts the timer, TimerTimer lowers the bar, and either
 * the last tick or the cancel button stops the timer, emits the message and closes the window. The
 * bar's value is the only countdown state, so changing its range or value changes the time left.
 */
#include "uReminder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfReminder::TfReminder(QWidget* mainWindow)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("fReminder"));
    setWindowTitle(QStringLiteral("Harmonogram przechwytywania"));
    setWindowModality(Qt::ApplicationModal);
    auto* lay = new QVBoxLayout(this);  // owned by this window
    text_ = new QLabel(
        QStringLiteral("Za chwilę rozpocznie się przechwytywanie zgodnie z zaplanowanym harmonogramem..."), this);
    text_->setWordWrap(true);
    pb_ = new QProgressBar(this);
    pb_->setObjectName(QStringLiteral("pb"));
    pb_->setRange(0, kCountdownSeconds);
    pb_->setValue(0);
    pb_->setFormat(QStringLiteral("%v"));
    pb_->setTextVisible(true);
    bCancel_ = new QPushButton(QStringLiteral("Anuluj i wyłącz harmonogram"), this);
    bCancel_->setObjectName(QStringLiteral("bCancel"));
    lay->addWidget(text_);
    lay->addWidget(pb_);
    lay->addWidget(bCancel_, 0, Qt::AlignHCenter);
    setFixedWidth(380);
    connect(bCancel_, &QPushButton::clicked, this, &TfReminder::bCancelClick);

    Timer.setObjectName(QStringLiteral("Timer"));
    Timer.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, &TfReminder::TimerTimer);
    terminating = [] { return QCoreApplication::closingDown(); };
}

void TfReminder::ShowReminder() {
    pb_->setValue(kCountdownSeconds);
    Timer.start();
    if (mainWindow_ && mainWindow_->isVisible()) {
        // The size has to be settled first, because the centring below uses width() and height().
        adjustSize();
        const QRect main = mainWindow_->frameGeometry();
        move(main.center() - QPoint(width() / 2, height() / 2));
        show();
        raise();
    }
}

void TfReminder::TimerTimer() {
    if (terminating && terminating()) return;
    pb_->setValue(pb_->value() - 1);
    // From 15, the first tick leaves 14 and the fifteenth leaves 0, which ends the countdown.
    if (pb_->value() > 0) return;
    Timer.stop();
    emit scheduleMessage(0);
    close();
}

void TfReminder::bCancelClick() {
    Timer.stop();
    emit scheduleMessage(1);
    close();
}

void TfReminder::keyPressEvent(QKeyEvent* e) {
    // QDialog would reject the dialog on Esc, hiding it while Timer still ran on towards the start
    // of capture.
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}
