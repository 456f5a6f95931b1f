// The schedule's pure rules: the stored recurrence rule, the windows of plain entries and weekly
// patterns, and the windows of a summer-time night in Europe/Warsaw.
#include <gtest/gtest.h>

#include "app/schedule/uRecurrenceInfo.h"
#include "app/schedule/uScheduleRules.h"

namespace {

// The text is cut at fixed places: ten characters of date, one separator, then the time.
// "2026-12-07T08:00:00" gives 2026-12-07 and 08:00:00, so the date must be written with all ten
// characters.
QDateTime wall(const char* iso) { return TScheduleRules::wall(QDate::fromString(QString::fromLatin1(iso).left(10), Qt::ISODate),
                                                             QTime::fromString(QString::fromLatin1(iso).mid(11), Qt::ISODate)); }

// The rule's weekday comes from the start, not the finish. A window from Sunday 2026-12-06 22:00
// to Monday 06:00 gets day 7 and repeats from Sunday nights.
TScheduleEntry pattern(const char* id, const char* start, const char* finish) {
    TScheduleEntry e;
    e.Id = QString::fromLatin1(id);
    e.Start = wall(start);
    e.Finish = wall(finish);
    e.EventType = kSchedPattern;
    e.RecurrenceInfo = encodeRecurrenceInfo({e.Start.date().dayOfWeek()});
    return e;
}

TEST(RecurrenceInfo, EncodesTheWeeklyRuleAndReadsItBack) {
    EXPECT_EQ(encodeRecurrenceInfo({3}),
              QByteArray("KAVRO-RECURRENCE=1;FREQ=WEEKLY;INTERVAL=1;BYDAY=WE;DAYTYPE=DAY;DAYNUMBER=1;END=NONE"));
    // Days are numbered as Qt does it, 1 for Monday to 7 for Sunday, so the loop covers every
    // weekday code in both directions.
    for (int day = 1; day <= 7; ++day) EXPECT_EQ(decodeRecurrenceInfo(encodeRecurrenceInfo({day}))->DayOfWeek, day);
    // Field order and case do not matter; unknown fields are ignored.
    EXPECT_EQ(decodeRecurrenceInfo("end=none;BYDAY=su;X=1;FREQ=WEEKLY;INTERVAL=1;DAYTYPE=DAY;DAYNUMBER=1;"
                                   "KAVRO-RECURRENCE=1")
                  ->DayOfWeek,
              7);
}

TEST(RecurrenceInfo, RulesTheStationDoesNotKeepDoNotDecode) {
    // After the two strings that hold no rule at all, each text is a full rule with one field
    // missing or changed. A decoder that drops one of its checks therefore fails on one
    // identifiable line, which the loop prints.
    const char* bad[] = {
        "",
        "garbage",
        "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;DAYTYPE=DAY;DAYNUMBER=1;END=NONE",  // no version
        "KAVRO-RECURRENCE=1;FREQ=DAILY;INTERVAL=1;BYDAY=MO;DAYTYPE=DAY;DAYNUMBER=1;END=NONE",
        "KAVRO-RECURRENCE=1;FREQ=WEEKLY;INTERVAL=2;BYDAY=MO;DAYTYPE=DAY;DAYNUMBER=1;END=NONE",
        "KAVRO-RECURRENCE=1;FREQ=WEEKLY;INTERVAL=1;BYDAY=XX;DAYTYPE=DAY;DAYNUMBER=1;END=NONE",
        "KAVRO-RECURRENCE=1;FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;DAYTYPE=DAY;DAYNUMBER=1;END=2030",
        "KAVRO-RECURRENCE=2;FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;DAYTYPE=DAY;DAYNUMBER=1;END=NONE",
    };
    for (const char* b : bad) EXPECT_FALSE(decodeRecurrenceInfo(b).has_value()) << b;
}

TEST(ScheduleRules, PatternRepeatsWeeklyFromItsFirstWindowAndPlainEntryOnlyOnce) {
    // In UTC the wall clock and the instant have the same digits, which keeps clock changes out of
    // this test.
    const TScheduleRules rules(QTimeZone::utc());
    // No rule and no event type are set, so this entry keeps the defaults. It must give one
    // occurrence, and that occurrence must not start a capture.
    TScheduleEntry plain;
    plain.Id = QStringLiteral("P");
    plain.Start = wall("2026-12-08T10:00:00");
    plain.Finish = wall("2026-12-08T11:00:00");
    const std::vector<TScheduleEntry> entries{pattern("M", "2026-12-07T08:00:00", "2026-12-07T16:00:00"), plain};
    // The range runs over three weeks, Monday to Monday. The pattern's Mondays in it are 30
    // November, 7 December and 14 December; the window of 21 December starts at 08:00, after the
    // range ends. Dropping 30 November leaves two, and the plain entry of Tuesday the 8th sorts
    // between them.
    const auto occ = rules.occurrences(entries, wall("2026-11-30T00:00:00"), wall("2026-12-21T00:00:00"));
    ASSERT_EQ(occ.size(), 3u);  // not the week before the first window
    EXPECT_EQ(occ[0].WallStart, wall("2026-12-07T08:00:00"));
    EXPECT_EQ(occ[1].EntryId, QStringLiteral("P"));
    EXPECT_FALSE(occ[1].startsCapture());
    EXPECT_EQ(occ[2].WallStart, wall("2026-12-14T08:00:00"));
    EXPECT_EQ(occ[2].WallFinish, wall("2026-12-14T16:00:00"));
    // The calendar shows the weekly plan, also before the first window.
    EXPECT_EQ(rules.occurrences(entries, wall("2026-11-30T00:00:00"), wall("2026-12-07T00:00:00"), true).size(), 1u);
}

TEST(ScheduleRules, ActiveWindowsAtAMomentTableOfCases) {
    const TScheduleRules rules(QTimeZone::utc());
    // Its hours cover nearly all of Wednesday the 9th, so the 12:00 case would list it if its
    // event type were not left out.
    TScheduleEntry changed = pattern("C", "2026-12-09T00:00:00", "2026-12-09T23:59:00");
    changed.EventType = kSchedChangedOccurrence;
    // Eight days is longer than the weekly step, so such a window would overlap its own repeat.
    // Its first span also covers 7 December, so the cases with an empty list would fail if it
    // counted.
    TScheduleEntry tooLong = pattern("L", "2026-12-01T00:00:00", "2026-12-09T00:00:00");
    const std::vector<TScheduleEntry> entries{
        pattern("M", "2026-12-07T08:00:00", "2026-12-07T16:00:00"),
        pattern("N", "2026-12-06T22:00:00", "2026-12-07T06:00:00"),  // Sunday night into Monday
        changed, tooLong};
    // The moments sit on both sides of each edge, because a window includes its start and excludes
    // its finish: M is active at 08:00:00 and 15:59:59 but not at 16:00:00. The later dates check
    // the weekly repeat, including the night window on both sides of midnight.
    const struct {
        const char* at;
        QStringList active;
    } cases[] = {
        {"2026-12-07T07:59:59", {}},
        {"2026-12-07T05:59:59", {QStringLiteral("N")}},
        {"2026-12-07T06:00:00", {}},
        {"2026-12-07T08:00:00", {QStringLiteral("M")}},
        {"2026-12-07T15:59:59", {QStringLiteral("M")}},
        {"2026-12-07T16:00:00", {}},
        {"2026-12-09T12:00:00", {}},  // changed occurrence and an over-long entry: no windows
        {"2026-12-13T23:00:00", {QStringLiteral("N")}},
        {"2026-12-14T03:00:00", {QStringLiteral("N")}},
        {"2026-12-21T10:00:00", {QStringLiteral("M")}},
        {"2026-12-06T21:59:00", {}},  // before the first window
    };
    for (const auto& c : cases) {
        QStringList ids;
        // The wall time is taken apart and rebuilt in UTC to make it an instant; with rules in UTC
        // the digits stay the same.
        for (const auto& o : rules.activeAt(entries, QDateTime(wall(c.at).date(), wall(c.at).time(), QTimeZone::utc())))
            ids << o.EntryId;
        EXPECT_EQ(ids, c.active) << c.at;
    }
}

// Europe/Warsaw: 2026-03-29 02:00 CET becomes 03:00 CEST; 2026-10-25 03:00 CEST becomes 02:00 CET.
TEST(ScheduleRules, SummerTimeNightsKeepWallClockEndsAndRunOnce) {
    const QTimeZone warsaw("Europe/Warsaw");
    // The zone data comes from the machine that runs the test. Without it no expected value below
    // would hold, so the test stops at once.
    ASSERT_TRUE(warsaw.isValid());
    const TScheduleRules rules(warsaw);
    // Each case gives wall-clock ends, the real length and the first instant in UTC. In October
    // 01:00 CEST is 23:00 UTC and 04:00 CET is 03:00 UTC, so 240 minutes pass; in March the same
    // hours run from 00:00 to 02:00 UTC, 120 minutes.
    const struct {
        const char* start;
        const char* finish;
        qint64 realMinutes;
        const char* firstInstantUtc;
    } cases[] = {
        {"2026-10-25T01:00:00", "2026-10-25T04:00:00", 240, "2026-10-24T23:00:00"},
        {"2026-03-29T01:00:00", "2026-03-29T04:00:00", 120, "2026-03-29T00:00:00"},
        {"2026-10-25T02:00:00", "2026-10-25T02:45:00", 45, "2026-10-25T00:00:00"},   // first pass of 02:xx
        {"2026-03-29T02:15:00", "2026-03-29T02:45:00", 30, "2026-03-29T01:15:00"},   // in the gap: 03:15 CEST
        {"2026-10-24T22:00:00", "2026-10-25T06:00:00", 9 * 60, "2026-10-24T20:00:00"},
    };
    for (const auto& c : cases) {
        const std::vector<TScheduleEntry> entries{pattern("W", c.start, c.finish)};
        // One day on either side is less than the weekly step, so exactly one repeat can start in
        // the range.
        const auto occ = rules.occurrences(entries, wall(c.start).addDays(-1), wall(c.start).addDays(1));
        ASSERT_EQ(occ.size(), 1u) << c.start;
        // The length is taken between instants. Subtracting the wall-clock ends would give 180
        // minutes for both of the first two cases.
        EXPECT_EQ((occ[0].FinishMs - occ[0].StartMs) / 60000, c.realMinutes) << c.start;
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(occ[0].StartMs, QTimeZone::utc()),
                  QDateTime(wall(c.firstInstantUtc).date(), wall(c.firstInstantUtc).time(), QTimeZone::utc()))
            << c.start;
        // Walking the night minute by minute, the window is active in one unbroken run of exactly
        // its real length.
        int runs = 0;
        qint64 activeMinutes = 0;
        bool was = false;
        // The three-hour margins matter for the 02:00 to 02:45 window: its hours come round again
        // an hour later, and the walk must reach that second pass to show that the window stays
        // closed.
        const qint64 from = occ[0].StartMs - 3 * 3600000LL;
        for (qint64 ms = from; ms < occ[0].FinishMs + 3 * 3600000LL; ms += 60000) {
            const bool now = !rules.activeAt(entries, QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())).empty();
            // Only a change from inactive to active counts as a run, so a window that reopened in
            // the repeated hour would give two.
            if (now && !was) ++runs;
            if (now) ++activeMinutes;
            was = now;
        }
        EXPECT_EQ(runs, 1) << c.start;
        EXPECT_EQ(activeMinutes, c.realMinutes) << c.start;
    }
}

// Two instants an hour apart read as the same wall time, so the way back is ambiguous. instantOf
// must choose the earlier one, 00:30 UTC, which agrees with windows opening on the first pass.
TEST(ScheduleRules, WallClockOfAnInstantFollowsTheZone) {
    const TScheduleRules rules(QTimeZone("Europe/Warsaw"));
    EXPECT_EQ(rules.wallClock(QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc())),
              wall("2026-10-25T02:30:00"));  // CEST
    EXPECT_EQ(rules.wallClock(QDateTime(QDate(2026, 10, 25), QTime(1, 30), QTimeZone::utc())),
              wall("2026-10-25T02:30:00"));  // CET, the second pass
    EXPECT_EQ(rules.instantOf(wall("2026-10-25T02:30:00")),
              QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc()).toMSecsSinceEpoch());
}

}  // namespace
