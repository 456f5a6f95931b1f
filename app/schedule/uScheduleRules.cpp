/*
 * Expands schedule entries into concrete windows and picks those that cover a moment. The calendar
 * arithmetic is done on wall-clock values, and make turns the two ends into instants last, so
 * clock changes affect only that final step. activeAt builds on occurrences: it takes a generous
 * wall-clock span around the moment, then tests the exact instants. Apart from the zone fixed at
 * construction there is no state, so the same input gives the same windows.
 */
#include "uScheduleRules.h"

#include <algorithm>
#include <array>

#include "uRecurrenceInfo.h"

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
}

TScheduleRules::TScheduleRules(QTimeZone zone) : zone_(std::move(zone)) {
    // An invalid zone falls back to UTC, so the offset lookups below have a usable zone.
    if (!zone_.isValid()) zone_ = QTimeZone::utc();
}

QDateTime TScheduleRules::wallClock(const QDateTime& instant) const {
    const qint64 ms = instant.toMSecsSinceEpoch();
    // The offset is added to the moment and the result labelled UTC: 10:00 UTC in a zone at +2 h
    // becomes the calendar value 12:00.
    return QDateTime::fromMSecsSinceEpoch(ms + qint64(zone_.offsetFromUtc(instant)) * 1000, Qt::UTC);
}

// Tries each nearby offset and keeps those that are in force at the instant they yield, taking the
// earliest. When clocks go from +2 h back to +1 h at 03:00, 02:30 fits both 00:30 and 01:30 UTC,
// and 00:30 is returned. When they go from +1 h to +2 h at 02:00, 02:30 fits neither, so the
// earlier offset gives 01:30 UTC, which reads 03:30.
qint64 TScheduleRules::instantOf(const QDateTime& wall) const {
    const qint64 wallMs = wall.toMSecsSinceEpoch();
    auto offsetAt = [this](qint64 ms) {
        return qint64(zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))) * 1000;
    };
    // The offsets in force around that time: a zone changes at most once in a few days.
    const qint64 before = offsetAt(wallMs - 2 * kDayMs);
    const std::array<qint64, 3> candidates{before, offsetAt(wallMs), offsetAt(wallMs + 2 * kDayMs)};
    qint64 best = 0;
    bool found = false;
    for (const qint64 offset : candidates) {
        const qint64 instant = wallMs - offset;
        if (offsetAt(instant) != offset) continue;  // that offset is not in force at that moment
        if (!found || instant < best) best = instant;
        found = true;
    }
    // In the spring gap: the offset before the change moves the time forward by the gap.
    return found ? best : wallMs - before;
}

int TScheduleRules::patternWeekday(const TScheduleEntry& entry) {
    // A missing or undecodable rule does not drop the pattern; the weekday of its start takes
    // over.
    if (const auto rule = decodeRecurrenceInfo(entry.RecurrenceInfo)) return rule->DayOfWeek;
    return entry.Start.date().dayOfWeek();
}

TScheduleOccurrence TScheduleRules::make(const TScheduleEntry& e, const QDateTime& wallStart,
                                         const QDateTime& wallFinish) const {
    TScheduleOccurrence o;
    o.EntryId = e.Id;
    o.EventType = e.EventType;
    o.WallStart = wallStart;
    o.WallFinish = wallFinish;
    o.StartMs = instantOf(wallStart);
    o.FinishMs = instantOf(wallFinish);
    return o;
}

std::vector<TScheduleOccurrence> TScheduleRules::occurrences(const std::vector<TScheduleEntry>& entries,
                                                             const QDateTime& wallFrom, const QDateTime& wallTo,
                                                             bool everyWeek) const {
    std::vector<TScheduleOccurrence> out;
    for (const TScheduleEntry& e : entries) {
        if (!e.Start.isValid() || !e.Finish.isValid()) continue;
        const qint64 length = e.Start.msecsTo(e.Finish);
        if (length <= 0 || length > kMaxLengthMs) continue;
        if (e.EventType == kSchedPlain) {
            if (e.Start < wallTo && e.Finish > wallFrom) out.push_back(make(e, e.Start, e.Finish));
            continue;
        }
        if (e.EventType != kSchedPattern) continue;
        const int weekday = patternWeekday(e);
        // Every date on the weekday from a window that may still reach wallFrom up to wallTo.
        QDate d = wallFrom.date().addDays(-(length / kDayMs) - 1);
        // Steps forward 0 to 6 days to the weekday: from a Wednesday (3) to Monday (1) is (1 - 3 +
        // 7) % 7 = 5 days.
        d = d.addDays((weekday - d.dayOfWeek() + 7) % 7);
        for (; d <= wallTo.date(); d = d.addDays(7)) {
            if (!everyWeek && d < e.Start.date()) continue;
            const QDateTime start = wall(d, e.Start.time());
            const QDateTime finish = start.addMSecs(length);
            // Both comparisons are strict, so a window that only touches an end of the span is
            // left out.
            if (start < wallTo && finish > wallFrom) out.push_back(make(e, start, finish));
        }
    }
    std::sort(out.begin(), out.end(), [](const TScheduleOccurrence& a, const TScheduleOccurrence& b) {
        // The entry id settles equal starts, since std::sort keeps no order among equals.
        return a.StartMs != b.StartMs ? a.StartMs < b.StartMs : a.EntryId < b.EntryId;
    });
    return out;
}

std::vector<TScheduleOccurrence> TScheduleRules::activeAt(const std::vector<TScheduleEntry>& entries,
                                                          const QDateTime& instant) const {
    const QDateTime now = wallClock(instant);
    const qint64 ms = instant.toMSecsSinceEpoch();
    std::vector<TScheduleOccurrence> out;
    // A day of margin on either side covers any offset between wall clock and instant.
    for (TScheduleOccurrence& o : occurrences(entries, now.addDays(-1), now.addDays(1)))
        if (o.covers(ms)) out.push_back(std::move(o));
    return out;
}
