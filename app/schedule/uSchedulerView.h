// TSchedulerView: the calendar of the capture schedule, one week with the days as columns (Monday
// first, each headed by its weekday's full name) and the time of day as rows of `scale` minutes.
// It shows the weekly plan: every pattern's window on its weekday, a window over midnight on both
// days (and one that runs past Sunday night again on Monday morning).
//
// Mouse: drag on free space draws a window (across columns for a window over midnight); drag a
// window to move it, its top or bottom edge to resize it; a click (left or right) selects a window,
// Delete or "Usuń" deletes it (its pattern, every week). Times snap to the scale. Each change is
// written at once through the store, with the calendar's rules (uScheduleStore.h).
//
// Thread: main thread.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "uScheduleRules.h"
#include "uScheduleStore.h"

class QScrollBar;

class TSchedulerView : public QWidget {
    Q_OBJECT

public:
    explicit TSchedulerView(QWidget* parent = nullptr);

    // The table the view edits (not owned; null shows an empty week).
    void setStore(TScheduleStore* store);
    // The day whose week is shown (default: today, read when the view reloads).
    std::function<QDate()> today;

    // Reads the entries again (after a change made elsewhere).
    void reload();

    // Minutes per row: 60, 30, 15, 10, 6 or 5 (others are ignored). The preview scale is shown at
    // once without becoming the selected one (hover over the gallery); endPreview returns.
    void setScale(int minutes);
    void previewScale(int minutes);
    void endPreview();
    int scale() const { return scale_; }
    int shownScale() const { return preview_ ? *preview_ : scale_; }
    static bool validScale(int minutes);

    // "Dodaj": a one-hour window at the selected cell (the last free cell clicked; else the start
    // of today's current hour); it becomes the selected window. "Usuń": deletes the selected one.
    void addEvent();
    void deleteSelected();
    QString selectedId() const { return selected_; }
    bool hasSelection() const { return !selected_.isEmpty(); }

    const std::vector<TScheduleOccurrence>& shownWindows() const { return shown_; }
    QDate weekStart() const { return week_; }

    // Geometry, for the mouse and for tests: the point of a day (0 Monday .. 6 Sunday) and time
    // of day in the view (the time scrolled into view), and the wall-clock time under a point.
    QPoint pointAt(int day, int minuteOfDay);
    QDateTime wallAt(const QPoint& p) const;
    // The column header's text for a day (0 Monday): the weekday's full name, "?" when unknown.
    static QString dayCaption(int day);

signals:
    void selectionChanged(bool anySelected);
    void scheduleChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

public:
    static constexpr int kHeaderHeight = 26;
    static constexpr int kRulerWidth = 56;
    static constexpr int kRowHeight = 22;  // at least; rows fill the height when the day fits
    static constexpr int kEdge = 5;

private:
    enum class Drag { None, Draw, Move, ResizeStart, ResizeFinish };
    struct Segment {
        int index;  // into shown_
        int day;
        QRect rect;
        bool first, last;  // holds the window's start / finish
    };

    void applyScale(int selected, std::optional<int> preview);
    int rowHeight() const;
    int dayWidth() const;
    int contentHeight() const;
    int yOfMinute(int minute) const;
    QDateTime snapped(const QDateTime& wall, bool roundUp) const;
    std::vector<Segment> segments() const;
    std::vector<Segment> segmentsOf(const QDateTime& start, const QDateTime& finish, int index) const;
    const Segment* segmentAt(const QPoint& p, const std::vector<Segment>& segs) const;
    void updateScrollRange();
    void select(const QString& id);
    void commitDrag();
    void paintWindow(QPainter& p, const Segment& s, const QDateTime& start, const QDateTime& finish, bool selected,
                     bool preview);

    TScheduleStore* store_ = nullptr;
    TScheduleRules rules_;
    std::vector<TScheduleEntry> entries_;
    std::vector<TScheduleOccurrence> shown_;
    QDate week_;
    int scale_ = 60;
    std::optional<int> preview_;
    QScrollBar* vbar_ = nullptr;  // owned by this view
    QString selected_;
    std::optional<QDateTime> selectedCell_;

    Drag drag_ = Drag::None;
    QPoint pressPos_;
    QDateTime anchor_;            // draw: the pressed cell; move/resize: the time under the press
    int dragIndex_ = -1;          // into shown_
    QDateTime dragStart_, dragFinish_;  // the span shown while dragging
};
