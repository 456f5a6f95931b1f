// The capture schedule as pure rules: which windows of the Scheduler entries exist over a span of
// wall-clock time, and which cover a given moment. No database, no widget, no clock of its own.
//
// Wall clock: a local date and time as the user reads it on the calendar, without a zone; held in
// a QDateTime whose spec is UTC, used only as a calendar value. Instant: a real moment.
//
// Entries: a plain entry (EventType 0) is the one window Start..Finish. A pattern (1) repeats
// every week: its window starts on the rule's weekday (the weekday of Start) at Start's time of
// day and lasts the wall-clock length Finish - Start; the first window is the one of Start's week
// (no earlier ones), there is no last. Other types are not windows of their own (a moved week is
// copied into its pattern). An entry whose length is not above 0 and up to 7 days has no window.
//
// Summer time: the two ends of a window are turned into instants separately, so a window keeps
// its wall-clock ends and its real length follows the clock change (01:00-04:00 lasts four hours
// on the autumn night, two on the spring night). A wall time that occurs twice is its first
// instant; one that does not occur (in the spring gap) is taken with the offset in force before
// the change, i.e. moved forward by the gap. So every window runs exactly once.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <vector>

inline constexpr int kSchedPlain = 0;
inline constexpr int kSchedPattern = 1;
inline constexpr int kSchedOccurrence = 2;
inline constexpr int kSchedException = 3;
inline constexpr int kSchedChangedOccurrence = 4;

struct TScheduleEntry {
    QString Id;
    QDateTime Start, Finish;  // wall clock
    int EventType = kSchedPlain;
    QByteArray RecurrenceInfo;
    QString ParentId;
};

struct TScheduleOccurrence {
    QString EntryId;
    int EventType = kSchedPlain;
    QDateTime WallStart, WallFinish;
    qint64 StartMs = 0, FinishMs = 0;  // instants, milliseconds since the epoch
    bool covers(qint64 instantMs) const { return StartMs <= instantMs && instantMs < FinishMs; }
    // A plain entry keeps capture going but never starts it.
    bool startsCapture() const { return EventType != kSchedPlain; }
};

class TScheduleRules {
public:
    explicit TScheduleRules(QTimeZone zone = QTimeZone::systemTimeZone());

    static constexpr qint64 kMaxLengthMs = 7LL * 24 * 3600 * 1000;

    // The wall clock of an instant, and the instant of a wall-clock time (see above).
    QDateTime wallClock(const QDateTime& instant) const;
    qint64 instantOf(const QDateTime& wall) const;
    // A wall-clock value made of a local date and time.
    static QDateTime wall(const QDate& date, const QTime& time) { return QDateTime(date, time, Qt::UTC); }

    // The windows whose wall-clock span overlaps [wallFrom, wallTo), by start. everyWeek: a
    // pattern also has its windows before its first one (the calendar shows the weekly plan).
    std::vector<TScheduleOccurrence> occurrences(const std::vector<TScheduleEntry>& entries, const QDateTime& wallFrom,
                                                 const QDateTime& wallTo, bool everyWeek = false) const;
    // The windows that cover the instant.
    std::vector<TScheduleOccurrence> activeAt(const std::vector<TScheduleEntry>& entries,
                                              const QDateTime& instant) const;

    // The weekday a pattern repeats on: its decoded rule, else the weekday of its start.
    static int patternWeekday(const TScheduleEntry& entry);

private:
    TScheduleOccurrence make(const TScheduleEntry& e, const QDateTime& wallStart, const QDateTime& wallFinish) const;

    QTimeZone zone_;
};
