/*
 * Shows one week of schedule windows as a grid and turns mouse and key input into store writes.
 * Data runs one way: reload reads the store's entries into entries_, rules_ expands them into
 * shown_, and painting and hit testing cut shown_ into one rectangle per day. A left press picks a
 * drag mode, moves change only dragStart_ and dragFinish_, and the release writes that span
 * through the store and reloads. dragIndex_ and Segment::index point into shown_, so they hold
 * only until the next reload. Positions depend on the shown scale, the widget size and the scroll
 * bar's value.
 */
#include "uSchedulerView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/settings/uDbErrors.h"
#include "app/ui/uMainMessageBox.h"

namespace {

constexpr qint64 kMinuteMs = 60000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;

const QColor kBackground(0x26, 0x26, 0x26);
const QColor kHeader(0x1c, 0x1c, 0x1c);
const QColor kHourLine(0x4a, 0x4a, 0x4a);
const QColor kStepLine(0x33, 0x33, 0x33);
const QColor kText(0xdd, 0xdd, 0xdd);
const QColor kWindow(0x2f, 0x6f, 0xb5);
const QColor kWindowBorder(0x8c, 0xc0, 0xf5);
const QColor kSelectedBorder(0xff, 0xb3, 0x30);
const QColor kCell(0x3a, 0x46, 0x55);

}  // namespace

// The view needs strong focus for the Delete key to reach it, and mouse tracking so the cursor can
// change over a window's edge with no button held. Painting reads the scroll bar's value, so each
// change of it asks for a repaint.
TSchedulerView::TSchedulerView(QWidget* parent) : QWidget(parent), vbar_(new QScrollBar(Qt::Vertical, this)) {
    setObjectName(QStringLiteral("SchedulerView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    today = [] { return QDate::currentDate(); };
    connect(vbar_, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    week_ = QDate::currentDate();
    // Steps back to Monday: Qt numbers Thursday 4, so 1 - 4 moves three days back, and a Monday
    // moves by 0.
    week_ = week_.addDays(1 - week_.dayOfWeek());
}

void TSchedulerView::setStore(TScheduleStore* store) {
    store_ = store;
    reload();
}

// Each accepted value divides 60 and therefore 1440, so hour lines always fall on a row and the
// day is a whole number of rows.
bool TSchedulerView::validScale(int minutes) {
    return minutes == 60 || minutes == 30 || minutes == 15 || minutes == 10 || minutes == 6 || minutes == 5;
}

// Qt counts weekdays from 1 for Monday, hence day + 1. The locale is fixed to Polish, whatever the
// system uses.
QString TSchedulerView::dayCaption(int day) {
    const QString name = QLocale(QLocale::Polish, QLocale::Poland).dayName(day + 1, QLocale::LongFormat);
    return name.isEmpty() ? QStringLiteral("?") : name;
}

void TSchedulerView::reload() {
    const QDate d = today ? today() : QDate::currentDate();
    // An invalid date from the today hook keeps the week shown before.
    if (d.isValid()) week_ = d.addDays(1 - d.dayOfWeek());
    // Cleared before reading, so a null store or a failed read leaves an empty week instead of old
    // windows.
    entries_.clear();
    if (store_) {
        try {
            entries_ = store_->entries();
        } catch (const EDatabaseError& e) {
            MainMessageBox(e.message(), mb::kIconError);
        }
    }
    const QDateTime from = TScheduleRules::wall(week_, QTime(0, 0));
    shown_ = rules_.occurrences(entries_, from, from.addDays(7), true);
    // A selection survives only while its entry still has a window in the week; otherwise it is
    // dropped and listeners are told.
    bool stillThere = false;
    for (const TScheduleOccurrence& o : shown_) stillThere = stillThere || o.EntryId == selected_;
    if (!stillThere) select({});
    update();
}

// ------------------------------------------------------------------------------------------------
// Scale and geometry

void TSchedulerView::setScale(int minutes) {
    if (!validScale(minutes)) return;
    applyScale(minutes, std::nullopt);
}

void TSchedulerView::previewScale(int minutes) {
    if (!validScale(minutes)) return;
    applyScale(scale_, minutes);
}

// The time at the top of the view stays there.
void TSchedulerView::applyScale(int selected, std::optional<int> preview) {
    // The top time is worked out with the old scale and row height, so this must come before
    // scale_ and preview_ change. With 22-pixel rows at scale 60, a scroll value of 220 is minute
    // 600 (10:00); at scale 15 the new value is 600 * 22 / 15 = 880.
    const int topMinute = vbar_->value() * shownScale() / rowHeight();
    scale_ = selected;
    preview_ = preview;
    // The range goes first because a scroll bar clamps its value to the range it has at that
    // moment.
    updateScrollRange();
    vbar_->setValue(topMinute * rowHeight() / shownScale());
    update();
}

// Setting the selected scale again clears preview_; with no preview running nothing happens, not
// even a repaint.
void TSchedulerView::endPreview() {
    if (preview_) setScale(scale_);
}

// The divisor is the number of rows: 24 at scale 60, 288 at scale 5. A view 746 pixels high gets
// (746 - 26) / 24 = 30-pixel rows at 60, while at 5 the minimum of 22 applies and the day scrolls.
int TSchedulerView::rowHeight() const {
    // Rows grow to fill the view when the whole day fits; never below their minimum height.
    return std::max(kRowHeight, (height() - kHeaderHeight) / (1440 / shownScale()));
}

// The scroll bar's width is set aside even when there is nothing to scroll. The floor of 20 keeps
// wallAt from dividing by zero and leaves segments a positive width after their margins.
int TSchedulerView::dayWidth() const {
    return std::max(20, (width() - kRulerWidth - vbar_->sizeHint().width()) / 7);
}

int TSchedulerView::contentHeight() const { return 1440 / shownScale() * rowHeight(); }

// Widget coordinate of a minute, less the scrolled distance, so it may lie under the header or
// below the view; callers that paint must clip.
int TSchedulerView::yOfMinute(int minute) const {
    return kHeaderHeight + int(std::lround(double(minute) * rowHeight() / shownScale())) - vbar_->value();
}

void TSchedulerView::updateScrollRange() {
    const int visible = std::max(0, height() - kHeaderHeight);
    vbar_->setRange(0, std::max(0, contentHeight() - visible));
    vbar_->setPageStep(visible);
    vbar_->setSingleStep(rowHeight());
}

// Row height depends on the widget's height, so the scroll range has to be worked out again on
// each resize.
void TSchedulerView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int w = vbar_->sizeHint().width();
    vbar_->setGeometry(width() - w, kHeaderHeight, w, std::max(0, height() - kHeaderHeight));
    updateScrollRange();
}

QPoint TSchedulerView::pointAt(int day, int minuteOfDay) {
    const int visible = height() - kHeaderHeight;
    const int contentY = minuteOfDay * rowHeight() / shownScale();
    // Scrolls only when the row at that time is not fully in view, aiming to put it in the middle.
    // The returned y is computed afterwards because it depends on the new scroll value.
    if (contentY < vbar_->value() || contentY > vbar_->value() + visible - rowHeight())
        vbar_->setValue(contentY - visible / 2);
    return {kRulerWidth + day * dayWidth() + dayWidth() / 2, yOfMinute(minuteOfDay)};
}

// Points outside the grid are clamped to the nearest column and to the day's ends. The very bottom
// gives 24:00, that is 00:00 of the next day, which lets a window's end be dragged to midnight.
QDateTime TSchedulerView::wallAt(const QPoint& p) const {
    const int day = std::clamp((p.x() - kRulerWidth) / dayWidth(), 0, 6);
    const double y = std::clamp(double(p.y() - kHeaderHeight + vbar_->value()), 0.0, double(contentHeight()));
    const qint64 ms = std::llround(y * shownScale() * kMinuteMs / rowHeight());
    return TScheduleRules::wall(week_, QTime(0, 0)).addDays(day).addMSecs(ms);
}

// Snaps to the selected scale, not a previewed one, counting steps from the day's midnight.
// Without roundUp it goes down to the start of the cell; with it, to the nearest step. At scale
// 15, 10:08 becomes 10:00 or 10:15.
QDateTime TSchedulerView::snapped(const QDateTime& wall, bool roundUp) const {
    const QDateTime day = TScheduleRules::wall(wall.date(), QTime(0, 0));
    const qint64 step = qint64(scale_) * kMinuteMs;
    const qint64 ms = day.msecsTo(wall);
    const qint64 steps = roundUp ? (ms + step / 2) / step : ms / step;
    return day.addMSecs(steps * step);
}

// Cuts a span into one rectangle per day of the shown week. Monday 22:00 to Tuesday 02:00 gives
// minutes 1320 to 1440 on Monday, marked first, and 0 to 120 on Tuesday, marked last. Index is -1
// for spans that are not in shown_, such as a drag preview.
std::vector<TSchedulerView::Segment> TSchedulerView::segmentsOf(const QDateTime& start, const QDateTime& finish,
                                                                int index) const {
    std::vector<Segment> out;
    const QDateTime week = TScheduleRules::wall(week_, QTime(0, 0));
    for (int d = 0; d < 7; ++d) {
        const QDateTime dayStart = week.addDays(d);
        const QDateTime dayEnd = dayStart.addDays(1);
        const QDateTime s = std::max(start, dayStart);
        const QDateTime f = std::min(finish, dayEnd);
        // Skips days the span does not touch, including the day after a window that ends exactly
        // at midnight.
        if (s >= f) continue;
        const int y1 = yOfMinute(int(dayStart.msecsTo(s) / kMinuteMs));
        const int y2 = yOfMinute(int(dayStart.msecsTo(f) / kMinuteMs));
        const QRect r(kRulerWidth + d * dayWidth() + 3, y1, dayWidth() - 6, std::max(3, y2 - y1));
        out.push_back({index, d, r, s == start, f == finish});
    }
    return out;
}

std::vector<TSchedulerView::Segment> TSchedulerView::segments() const {
    std::vector<Segment> out;
    for (int i = 0; i < int(shown_.size()); ++i)
        for (const Segment& s : segmentsOf(shown_[size_t(i)].WallStart, shown_[size_t(i)].WallFinish, i))
            out.push_back(s);
    return out;
}

// Searches backwards because later segments are painted over earlier ones, so the topmost wins.
// Two extra pixels above and below make thin windows easier to hit. The result points into segs,
// which must outlive it.
const TSchedulerView::Segment* TSchedulerView::segmentAt(const QPoint& p, const std::vector<Segment>& segs) const {
    for (auto it = segs.rbegin(); it != segs.rend(); ++it)
        if (it->rect.adjusted(0, -2, 0, 2).contains(p)) return &*it;
    return nullptr;
}

// ------------------------------------------------------------------------------------------------
// Commands

void TSchedulerView::select(const QString& id) {
    // Selecting the same id again emits nothing, so callers need not check first.
    if (id == selected_) return;
    selected_ = id;
    emit selectionChanged(!selected_.isEmpty());
    update();
}

void TSchedulerView::addEvent() {
    if (!store_) return;
    QDateTime start;
    // Set by a left press on free space and cleared by one on a window.
    if (selectedCell_) {
        start = *selectedCell_;
    } else {
        const QDate d = today ? today() : QDate::currentDate();
        start = TScheduleRules::wall(d, QTime(QTime::currentTime().hour(), 0));
    }
    try {
        const QString id = store_->addWindow(start, start.addSecs(3600));
        // Reload comes before select because it drops any selection that shown_ does not hold.
        reload();
        select(id);
        emit scheduleChanged();
    } catch (const EDatabaseError& e) {
        MainMessageBox(e.message(), mb::kIconError);
    }
}

void TSchedulerView::deleteSelected() {
    if (!store_ || selected_.isEmpty()) return;
    // A failing deletion leaves the calendar as it was.
    if (!store_->deleteEntry(selected_)) return;
    select({});
    reload();
    emit scheduleChanged();
}

void TSchedulerView::commitDrag() {
    if (!store_) return;
    try {
        if (drag_ == Drag::Draw) {
            const QString id = store_->addWindow(dragStart_, dragFinish_);
            selected_.clear();
            reload();
            select(id);
        } else {
            // A reference into shown_, which reload refills, so it must not be used after that
            // call.
            const TScheduleOccurrence& o = shown_[size_t(dragIndex_)];
            // A window dropped where it began is neither written nor reported as a change.
            if (o.WallStart == dragStart_ && o.WallFinish == dragFinish_) return;
            store_->moveWindow(o.EntryId, dragStart_, dragFinish_);
            reload();
        }
        emit scheduleChanged();
    } catch (const EDatabaseError& e) {
        reload();
        MainMessageBox(e.message(), mb::kIconError);
    }
}

// ------------------------------------------------------------------------------------------------
// Mouse and keys

void TSchedulerView::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // The header, the hour ruler and the strip right of Sunday take no part in selecting or
    // dragging.
    if (p.y() < kHeaderHeight || p.x() < kRulerWidth || p.x() >= kRulerWidth + 7 * dayWidth()) return;
    const std::vector<Segment> segs = segments();
    const Segment* hit = segmentAt(p, segs);
    if (e->button() == Qt::RightButton) {
        select(hit ? shown_[size_t(hit->index)].EntryId : QString());
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    pressPos_ = p;
    if (hit) {
        const TScheduleOccurrence& o = shown_[size_t(hit->index)];
        select(o.EntryId);
        selectedCell_.reset();
        dragIndex_ = hit->index;
        dragStart_ = o.WallStart;
        dragFinish_ = o.WallFinish;
        // Move measures from this snapped time, not from the window's start, so a window off the
        // grid keeps its offset. At scale 60, 10:10 to 11:10 dragged two rows down becomes 12:10
        // to 13:10.
        anchor_ = snapped(wallAt(p), false);
        // Only the segment holding the real start or finish offers that edge; where an overnight
        // window is cut at midnight, a press moves it. On a window too short for both zones, the
        // start wins.
        if (hit->first && p.y() <= hit->rect.top() + kEdge)
            drag_ = Drag::ResizeStart;
        else if (hit->last && p.y() >= hit->rect.bottom() - kEdge)
            drag_ = Drag::ResizeFinish;
        else
            drag_ = Drag::Move;
        return;
    }
    select({});
    drag_ = Drag::Draw;
    anchor_ = snapped(wallAt(p), false);
    dragStart_ = anchor_;
    dragFinish_ = anchor_.addSecs(qint64(scale_) * 60);
    // Remembered for addEvent, even when the press turns out to be a plain click.
    selectedCell_ = anchor_;
    update();
}

void TSchedulerView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (drag_ == Drag::None) {
        const std::vector<Segment> segs = segments();
        const Segment* hit = segmentAt(p, segs);
        if (hit && ((hit->first && p.y() <= hit->rect.top() + kEdge) ||
                    (hit->last && p.y() >= hit->rect.bottom() - kEdge)))
            setCursor(Qt::SizeVerCursor);
        else if (hit)
            setCursor(Qt::SizeAllCursor);
        else
            unsetCursor();
        return;
    }
    const qint64 stepMs = qint64(scale_) * kMinuteMs;
    // Null while drawing. The other modes compute from the stored window on each event, so
    // repeated moves do not add up rounding.
    const TScheduleOccurrence* o = dragIndex_ >= 0 ? &shown_[size_t(dragIndex_)] : nullptr;
    switch (drag_) {
    case Drag::Draw: {
        // Small movements of a click do not stretch the one-cell span set at the press.
        if ((p - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
        const QDateTime cur = snapped(wallAt(p), false);
        dragStart_ = std::min(cur, anchor_);
        // The cell under the pointer counts as a whole, in both directions. At scale 30, a press
        // in the 10:00 cell dragged to the 11:30 cell gives 10:00 to 12:00; dragged up to 09:00 it
        // gives 09:00 to 10:30.
        dragFinish_ = std::max(cur, anchor_).addMSecs(stepMs);
        break;
    }
    case Drag::Move: {
        const qint64 delta = anchor_.msecsTo(snapped(wallAt(p), false));
        dragStart_ = o->WallStart.addMSecs(delta);
        dragFinish_ = o->WallFinish.addMSecs(delta);
        break;
    }
    case Drag::ResizeStart: {
        const QDateTime cur = snapped(wallAt(p), true);
        // Keeps the length between one step and kMaxLengthMs, so the start cannot cross the
        // finish. With a finish at 12:00 and scale 15, the latest start is 11:45.
        dragStart_ = std::clamp(cur, o->WallFinish.addMSecs(-TScheduleRules::kMaxLengthMs),
                                o->WallFinish.addMSecs(-stepMs));
        break;
    }
    case Drag::ResizeFinish: {
        const QDateTime cur = snapped(wallAt(p), true);
        dragFinish_ = std::clamp(cur, o->WallStart.addMSecs(stepMs),
                                 o->WallStart.addMSecs(TScheduleRules::kMaxLengthMs));
        break;
    }
    case Drag::None:
        break;
    }
    update();
}

void TSchedulerView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || drag_ == Drag::None) return;
    // Measured from press to release only, so a drag brought back near its origin counts as a
    // click and writes nothing.
    const bool moved = (e->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance();
    if (moved) commitDrag();
    // Reset after commitDrag, which still needs the mode and the index.
    drag_ = Drag::None;
    dragIndex_ = -1;
    update();
}

void TSchedulerView::wheelEvent(QWheelEvent* e) {
    // An angle delta of 120 is one notch of a usual wheel and scrolls three rows.
    vbar_->setValue(vbar_->value() - e->angleDelta().y() / 120 * 3 * rowHeight());
    e->accept();
}

void TSchedulerView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete) {
        deleteSelected();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ------------------------------------------------------------------------------------------------
// Painting

void TSchedulerView::paintWindow(QPainter& p, const Segment& s, const QDateTime& start, const QDateTime& finish,
                                 bool selected, bool preview) {
    QColor fill = kWindow;
    fill.setAlpha(preview ? 140 : 225);
    p.setPen(QPen(selected ? kSelectedBorder : kWindowBorder, selected ? 2 : 1));
    p.setBrush(fill);
    p.drawRoundedRect(s.rect, 3, 3);
    // Too low for a line of text. Otherwise the text gives the whole window's times, so both
    // halves of an overnight window read the same.
    if (s.rect.height() < 14) return;
    p.setPen(kText);
    const QString text =
        start.toString(QStringLiteral("HH:mm")) + QStringLiteral(" – ") + finish.toString(QStringLiteral("HH:mm"));
    p.drawText(s.rect.adjusted(4, 2, -3, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

void TSchedulerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    const int dw = dayWidth();
    const int right = kRulerWidth + 7 * dw;
    const int step = shownScale();

    // Grid: a line per row, stronger on the hour; the columns' separators.
    p.save();
    // Keeps scrolled rows off the header but leaves the ruler open for the hour labels.
    p.setClipRect(QRect(0, kHeaderHeight, right, height() - kHeaderHeight));
    for (int m = 0; m <= 1440; m += step) {
        const int y = yOfMinute(m);
        p.setPen(m % 60 == 0 ? kHourLine : kStepLine);
        p.drawLine(kRulerWidth, y, right, y);
        // Minute 1440 gets its closing line but no label, since QTime has no hour 24.
        if (m % 60 == 0 && m < 1440) {
            p.setPen(kText);
            p.drawText(QRect(0, y + 2, kRulerWidth - 6, rowHeight()), Qt::AlignRight | Qt::AlignTop,
                       QTime(m / 60, 0).toString(QStringLiteral("HH:mm")));
        }
    }
    p.setPen(kHourLine);
    for (int d = 0; d <= 7; ++d) p.drawLine(kRulerWidth + d * dw, kHeaderHeight, kRulerWidth + d * dw, height());
    if (selectedCell_ && drag_ == Drag::None) {
        for (const Segment& s : segmentsOf(*selectedCell_, selectedCell_->addSecs(qint64(scale_) * 60), -1))
            p.fillRect(s.rect.adjusted(-2, 1, 2, 0), kCell);
    }
    const std::vector<Segment> segs = segments();
    const bool editing = drag_ == Drag::Move || drag_ == Drag::ResizeStart || drag_ == Drag::ResizeFinish;
    for (const Segment& s : segs) {
        // Hides all pieces of the window being edited; the translucent preview painted below
        // stands in for it.
        if (editing && s.index == dragIndex_) continue;
        const TScheduleOccurrence& o = shown_[size_t(s.index)];
        paintWindow(p, s, o.WallStart, o.WallFinish, o.EntryId == selected_, false);
    }
    if (drag_ != Drag::None && (editing || dragFinish_.isValid()))
        for (const Segment& s : segmentsOf(dragStart_, dragFinish_, -1))
            paintWindow(p, s, dragStart_, dragFinish_, true, true);
    p.restore();

    // Header: the weekdays' names.
    p.fillRect(QRect(0, 0, width(), kHeaderHeight), kHeader);
    p.setPen(kText);
    for (int d = 0; d < 7; ++d)
        p.drawText(QRect(kRulerWidth + d * dw, 0, dw, kHeaderHeight), Qt::AlignCenter, dayCaption(d));
    p.setPen(kHourLine);
    p.drawLine(0, kHeaderHeight - 1, width(), kHeaderHeight - 1);
}
