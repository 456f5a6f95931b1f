// The Scheduler table as the calendar and the schedule check use it, with the calendar's rules:
// every entry the user makes or changes is a weekly pattern on the weekday of its start, moving or
// resizing one week's window moves the pattern (every week), deleting a window deletes its pattern
// with everything that belongs to it.
//
// Times are wall clock (uScheduleRules.h), stored as the local date-time text of the DATETIME
// columns. Every value travels as a bound parameter.
//
// Thread: main thread (the main connection). Failures throw EDatabaseError, except deleteEntry.
#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

#include "uScheduleRules.h"

class TSettingsDatabase;

class TScheduleStore {
public:
    explicit TScheduleStore(TSettingsDatabase* db) : db_(db) {}

    std::vector<TScheduleEntry> entries() const;

    // A new entry for the span, made a pattern at once. Returns its ID ("{...}").
    QString addWindow(const QDateTime& wallStart, const QDateTime& wallFinish);
    // One week's window of entry id now spans wallStart..wallFinish: the times go to the entry and
    // its rule follows the new weekday. Changed occurrences go to their pattern.
    void moveWindow(const QString& id, const QDateTime& wallStart, const QDateTime& wallFinish);
    // The change rule: a plain entry or a pattern becomes a weekly pattern on the weekday of its
    // start; other types are left alone.
    void entryChanged(const QString& id);
    // Deletes the pattern of the window (id itself, or its ParentID when it belongs to one) and
    // every row of that pattern. A failure leaves the table as it was and returns false.
    bool deleteEntry(const QString& id);

    static QString timeText(const QDateTime& wall);
    static QDateTime wallFromStored(const QVariant& stored);

private:
    void refreshCursor() const;

    TSettingsDatabase* db_;
};
