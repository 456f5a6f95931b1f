/*
 * Draws the level bar and the slider whose groove carries a marked band. The setters limit the
 * value to its range, drop a call that changes nothing and otherwise store it and ask for a
 * repaint. The paint handlers then compute their pixels afresh from the stored values and the
 * current size, so a resize needs no extra handling.
 */
#include "TLevelMeter.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

TLevelMeter::TLevelMeter(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TLevelMeter::setPosition(int position) {
    position = std::clamp(position, 0, kMax);
    if (position == position_) return;
    position_ = position;
    update();
}

void TLevelMeter::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void TLevelMeter::setOverloadValue(int value) {
    value = std::clamp(value, 0, kMax);
    if (value == overload_) return;
    overload_ = value;
    update();
}

QSize TLevelMeter::sizeHint() const { return {140, fontMetrics().height() + 4}; }

QSize TLevelMeter::minimumSizeHint() const { return {60, fontMetrics().height() + 4}; }

void TLevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    p.fillRect(inner, palette().color(QPalette::Base));
    // Pixel column of a level: 0 at the left edge, kMax at the right.
    auto xOf = [&](int level) { return inner.left() + inner.width() * level / kMax; };
    // In a widget 140 pixels wide, inner starts at 1 and is 138 wide. Level 128 with overload 100
    // gives normalEnd 55 and an end of 70, so columns 1 to 54 are green and 55 to 69 red. The
    // right edge of such a QRect is inclusive, hence the - 1; level 0 gives an empty rectangle.
    const int normalEnd = xOf(std::min(position_, overload_));
    p.fillRect(QRect(QPoint(inner.left(), inner.top()), QPoint(normalEnd - 1, inner.bottom())), kBarColor);
    if (position_ > overload_)
        p.fillRect(QRect(QPoint(normalEnd, inner.top()), QPoint(xOf(position_) - 1, inner.bottom())), kOverloadColor);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(inner, Qt::AlignCenter, text_);
}

TLevelSlider::TLevelSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, TLevelMeter::kMax);
    setTickInterval(26);
    setTickPosition(QSlider::TicksBelow);
    setPageStep(26);
}

void TLevelSlider::setSelEnd(int value) {
    // Negative input becomes -1, which paintEvent takes as no band; with the constructor's range
    // 300 becomes 255.
    value = value < 0 ? -1 : std::clamp(value, minimum(), maximum());
    if (value == selEnd_) return;
    selEnd_ = value;
    update();
}

void TLevelSlider::paintEvent(QPaintEvent* e) {
    QSlider::paintEvent(e);
    if (selEnd_ < 0) return;
    // The selection band runs along the groove from the minimum to selEnd_.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The handle's centre travels the groove less one handle width. With a groove of 200 from 0
    // and a handle of 20, span is 180 and x0 is 10; level 128 falls on x1 = 100, where the
    // handle's centre stands for that value.
    const int span = groove.width() - handle.width();
    const int x0 = groove.left() + handle.width() / 2;
    const int x1 = x0 + QStyle::sliderPositionFromValue(minimum(), maximum(), selEnd_, span);
    QPainter p(this);
    const int y = groove.center().y();
    p.fillRect(QRect(QPoint(x0, y - 1), QPoint(x1, y + 1)), palette().color(QPalette::Highlight));
    p.fillRect(QRect(QPoint(x1, groove.top()), QPoint(x1, groove.bottom())), palette().color(QPalette::Highlight));
}
