/*
 * Shows one log line as an icon and a coloured text label, and reports left clicks. setLine()
 * replaces text, icon, colour and kind together, whereas the single setters change one of them for
 * animation and leave kind() alone. The label's palette is the only store of the colour, so the
 * getters return what is drawn.
 */
#include "uStatusLine.h"

#include <QHBoxLayout>
#include <QMouseEvent>

#include "uEventKinds.h"

TStatusLine::TStatusLine(QWidget* parent) : QWidget(parent), icon_(new QLabel(this)), text_(new QLabel(this)) {
    setObjectName(QStringLiteral("sbPanel0"));
    setCursor(Qt::PointingHandCursor);
    auto* lay = new QHBoxLayout(this);  // owned by this widget
    lay->setContentsMargins(4, 0, 4, 0);
    lay->setSpacing(4);
    icon_->setFixedSize(16, 16);
    lay->addWidget(icon_);
    lay->addWidget(text_, 1);
    // Log text is shown literally; anything that looks like markup is not interpreted.
    text_->setTextFormat(Qt::PlainText);
}

void TStatusLine::setLine(const QString& displayText, int kind) {
    kind_ = kind;
    text_->setText(displayText);
    icon_->setPixmap(eventKindIcon(kind).pixmap(16, 16));
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, colorFromColorRef(eventKindColorRef(kind)));
    text_->setPalette(pal);
}

QColor TStatusLine::textColor() const { return text_->palette().color(QPalette::WindowText); }

uint32_t TStatusLine::textColorRef() const {
    const QColor c = textColor();
    // Red goes into the lowest byte: red 255, green 128, blue 0 gives 0x000080FF.
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

void TStatusLine::setTextColorRef(uint32_t colorRef) {
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, colorFromColorRef(colorRef));
    text_->setPalette(pal);
}

void TStatusLine::setText(const QString& text) { text_->setText(text); }

bool TStatusLine::hasIcon() const { return !icon_->pixmap().isNull(); }

void TStatusLine::clearIcon() { icon_->clear(); }

void TStatusLine::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(e);
}
