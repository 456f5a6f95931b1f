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

void TStatusLine::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(e);
}
