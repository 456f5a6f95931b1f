// The recurrence rule of a schedule entry as stored in Scheduler.RecurrenceInfo.
//
// The station accepts one rule: weekly, every week, on one weekday (that of the entry's start),
// day type "day", day number 1, no end. It is stored as ASCII text in the blob, fields separated
// by ";", each "NAME=VALUE", in this order:
//
//   KAVRO-RECURRENCE=1;FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;DAYTYPE=DAY;DAYNUMBER=1;END=NONE
//
// BYDAY is one of MO TU WE TH FR SA SU. A reader accepts the fields in any order and ignores
// unknown ones; a blob without the version field, with another FREQ, INTERVAL, DAYTYPE, DAYNUMBER
// or END, or without a valid BYDAY does not decode.
#pragma once

#include <QByteArray>
#include <optional>

struct TWeeklyRule {
    int DayOfWeek = 1;  // 1 Monday .. 7 Sunday (Qt::DayOfWeek)
    friend bool operator==(const TWeeklyRule&, const TWeeklyRule&) = default;
};

QByteArray encodeRecurrenceInfo(const TWeeklyRule& rule);
std::optional<TWeeklyRule> decodeRecurrenceInfo(const QByteArray& blob);
