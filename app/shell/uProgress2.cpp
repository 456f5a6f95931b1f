/*
 * Shows the splash and moves its progress bar from anywhere on the main thread. The constructor
 * registers the widget in g_splash, through which SetStartupProgress reaches the bar, and the
 * destructor takes it out again. The position is kept apart from the widget, so it can be stored
 * and read with no splash present.
 */
#include "uProgress2.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace {
TfProgress2* g_splash = nullptr;  // main thread only
int g_position = 0;               // main thread only
}  // namespace

TfProgress2::TfProgress2(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      status_(new QLabel(QStringLiteral("Trwa uruchamianie..."), this)),
      product_(new QLabel(QStringLiteral("Kavro CCTV ™"), this)),
      pb_(new QProgressBar(this)) {
    setObjectName(QStringLiteral("fProgress2"));
    status_->setObjectName(QStringLiteral("LStatus"));
    pb_->setObjectName(QStringLiteral("pb"));
    setFixedSize(279, 90);
    product_->setGeometry(12, 8, 255, 30);
    QFont f = product_->font();
    f.setPointSize(16);
    f.setBold(true);
    product_->setFont(f);
    status_->setGeometry(12, 42, 255, 18);
    pb_->setGeometry(12, 64, 255, 14);
    pb_->setRange(0, 100);
    pb_->setTextVisible(false);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    status_->setPalette(pal);
    product_->setPalette(pal);
    // The fixed size must be set before this, because rect() supplies the half size: its centre
    // (139, 44) is subtracted from the screen's centre.
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
    g_splash = this;
}

TfProgress2::~TfProgress2() {
    // A newer splash may have replaced this one in g_splash; only the registered one clears the
    // pointer.
    if (g_splash == this) g_splash = nullptr;
}

TfProgress2* TfProgress2::instance() { return g_splash; }

// The splash picture: a dark gradient with a thin frame.
void TfProgress2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x30, 0x30, 0x30));
    g.setColorAt(1, QColor(0x08, 0x08, 0x08));
    p.fillRect(rect(), g);
    p.setPen(QColor(0x60, 0x60, 0x60));
    // A one-pixel pen draws the right and bottom edges just outside the given rectangle, hence the
    // -1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SetStartupProgress(int position) {
    g_position = position;
    if (g_splash) {
        g_splash->pb()->setValue(position);
        // Painted at once, since the start-up work may not return to the event loop soon.
        g_splash->pb()->repaint();
    }
    QApplication::processEvents();
}

int StartupProgress() { return g_position; }
