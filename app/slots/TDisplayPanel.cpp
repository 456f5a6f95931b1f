#include "TDisplayPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include "uVideoWindow.h"

QColor colorOfColorRef(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

TDisplayPanel::TDisplayPanel(int number, QWidget* parent) : QFrame(parent), number_(number) {
    setObjectName(QStringLiteral("ppn%1").arg(number));
    // Background 0x2A2A2A, text 0xD0D0D0, flat, a one-pixel single border; the caption is the
    // slot number.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2A));
    pal.setColor(QPalette::WindowText, QColor(0xD0, 0xD0, 0xD0));
    setPalette(pal);
    setFrameStyle(QFrame::NoFrame);
    setContentsMargins(1, 1, 1, 1);
    setWindowTitle(QString::number(number));
    setGeometry(40 * (number - 1) + 1, 1, 40, 30);
    hide();
}

TDisplayPanel::~TDisplayPanel() {
    // The video windows are children of the panel: they leave it before it goes.
    showVideo(nullptr);
    Shot.reset();
    Pla.reset();
}

void TDisplayPanel::showVideo(IBaseFilter* renderer) {
    if (shown_ && shown_.get() != renderer) hideVideoWindow(shown_.get());
    shown_ = renderer;
    if (renderer) showVideoWindow(renderer, this, aspectRatio_);
}

void TDisplayPanel::setAspectRatio(double value) {
    if (value == aspectRatio_) return;
    aspectRatio_ = value;
    placeVideo();
}

void TDisplayPanel::placeVideo() {
    if (shown_) placeVideoWindow(shown_.get(), this, aspectRatio_);
}

void TDisplayPanel::drawPanelFrame(COLORREF colour) {
    // The border shows this colour already, or a repaint that draws it is due: the detector tick
    // asks for the same colour four times a second while detection lasts.
    if (colour == drawnFrame_) return;
    drawnFrame_ = colour;
    frameRequested_ = true;
    // The border alone: the rest of the panel (the bars beside a letterboxed picture, the caption
    // under the video window) does not change with it.
    update(QRegion(rect()).subtracted(QRegion(rect().adjusted(1, 1, -1, -1))));
}

void TDisplayPanel::paintFrame(QPainter& painter, COLORREF colour) {
    painter.setPen(colorOfColorRef(colour));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TDisplayPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, windowTitle());
    // A repaint that was not asked for by drawPanelFrame clears the border to black.
    if (!frameRequested_) drawnFrame_ = 0;
    frameRequested_ = false;
    paintFrame(painter, drawnFrame_);
}

void TDisplayPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    placeVideo();
    emit panelResized(this);
}

void TDisplayPanel::mouseDoubleClickEvent(QMouseEvent*) { emit panelDoubleClicked(this); }
void TDisplayPanel::mousePressEvent(QMouseEvent* e) { emit panelMousePressed(this, e); }
void TDisplayPanel::mouseMoveEvent(QMouseEvent* e) { emit panelMouseMoved(this, e); }
