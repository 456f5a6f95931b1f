/*
 * Builds a grid of checkable buttons whose ids in the button group are their minutes, so clicks,
 * hovering and lookups carry the scale itself without a table in between. Clicks pass from the
 * group straight to scaleSelected; hovering is caught by an event filter on the buttons, and its
 * end by the gallery's own leave event.
 */
#include "uScaleGallery.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

TScaleGallery::TScaleGallery(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("gSchedulerScale"));
    setAccessibleName(QStringLiteral("Skala"));
    auto* grid = new QGridLayout(this);  // owned by this gallery
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(1);
    auto* heading = new QLabel(QStringLiteral("Skala czasowa"), this);
    heading->setObjectName(QStringLiteral("lSchedulerScaleHeading"));
    grid->addWidget(heading, 0, 0, 1, 3);
    int i = 0;
    for (const int minutes : kScales) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("gSchedulerScale%1").arg(minutes));
        b->setText(QStringLiteral("%1 minut").arg(minutes));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->installEventFilter(this);
        group_->addButton(b, minutes);
        // Three items to a row below the heading: 10 minutes has i = 3 and lands in row 2, column
        // 0.
        grid->addWidget(b, 1 + i / 3, i % 3);
        ++i;
    }
    // setChecked does not raise idClicked, so neither this default nor selectScale emits
    // scaleSelected.
    group_->button(60)->setChecked(true);
    connect(group_, &QButtonGroup::idClicked, this, &TScaleGallery::scaleSelected);
}

int TScaleGallery::selectedScale() const { return group_->checkedId(); }

void TScaleGallery::selectScale(int minutes) {
    // Minutes outside kScales find no button and leave the selection as it is.
    if (QAbstractButton* b = group_->button(minutes)) b->setChecked(true);
}

QToolButton* TScaleGallery::item(int minutes) const { return static_cast<QToolButton*>(group_->button(minutes)); }

bool TScaleGallery::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Enter)
        if (auto* b = qobject_cast<QAbstractButton*>(watched)) emit scaleHovered(group_->id(b));
    return QWidget::eventFilter(watched, e);
}

void TScaleGallery::leaveEvent(QEvent* e) {
    // Moving from one item to another stays inside the gallery, so the preview changes without
    // hoverEnded in between.
    QWidget::leaveEvent(e);
    emit hoverEnded();
}
