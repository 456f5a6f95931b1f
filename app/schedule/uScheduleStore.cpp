/*
 * Reads and writes the schedule's rows, turning stored text into wall-clock entries and back.
 * Writes follow one path: the span is checked, the row is written, and entryChanged then derives
 * the weekly rule from the stored start and refreshes the shared cursor. Database errors leave
 * most methods as exceptions, but deleteEntry turns them into false. Query results are copied out
 * before the query is finished, and that order must stay, because a finished query gives no more
 * values.
 */
#include "uScheduleStore.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"
#include "app/journal/uEventLog.h"
#include "uRecurrenceInfo.h"

namespace {

// Applies the same limits as the window rules, above 0 and up to 7 days, so a span that would
// yield no window is refused before anything is written.
void checkSpan(const QDateTime& start, const QDateTime& finish) {
    const qint64 length = start.msecsTo(finish);
    if (!start.isValid() || !finish.isValid() || length <= 0 || length > TScheduleRules::kMaxLengthMs)
        throw EDatabaseError(QStringLiteral("Nieprawidłowy przedział czasu w harmonogramie."));
}

}  // namespace

QString TScheduleStore::timeText(const QDateTime& wall) {
    // The fixed-width, year-first form makes text order equal time order, which suits ORDER BY
    // Start when the column compares as text.
    return wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime TScheduleStore::wallFromStored(const QVariant& stored) {
    // Null or unreadable values come back as an invalid QDateTime, and TScheduleRules::occurrences
    // skips entries that have one.
    if (stored.isNull()) return {};
    // Date and time apart: read as a local date-time, a time in the spring gap would not exist.
    const QString text = stored.toString().trimmed();
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    // Position 11 is past the ten date characters and one separator, so "T" and a space both work.
    // Text with a date alone has no time to parse and is taken as midnight on the next line.
    QTime time = QTime::fromString(text.mid(11), Qt::ISODateWithMs);
    if (text.size() <= 10) time = QTime(0, 0);
    if (!date.isValid() || !time.isValid()) return {};
    return TScheduleRules::wall(date, time);
}

std::vector<TScheduleEntry> TScheduleStore::entries() const {
    std::vector<TScheduleEntry> out;
    QSqlQuery& q = db_->OpenQuery(QStringLiteral(
        "SELECT ID, Start, Finish, EventType, RecurrenceInfo, ParentID FROM Scheduler ORDER BY Start, ID"));
    while (q.next()) {
        TScheduleEntry e;
        e.Id = q.value(0).toString();
        e.Start = wallFromStored(q.value(1));
        e.Finish = wallFromStored(q.value(2));
        e.EventType = q.value(3).toInt();
        e.RecurrenceInfo = q.value(4).toByteArray();
        e.ParentId = q.value(5).toString();
        out.push_back(std::move(e));
    }
    // OpenQuery returns a reference, so leaving this scope does not end the query; finish() does.
    q.finish();
    return out;
}

QString TScheduleStore::addWindow(const QDateTime& wallStart, const QDateTime& wallFinish) {
    checkSpan(wallStart, wallFinish);
    const QString id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    db_->ExecStatement(QStringLiteral("INSERT INTO Scheduler (ID, Start, Finish, EventType, Options, RecurrenceIndex, "
                                      "Caption, State, LabelColor) VALUES (?, ?, ?, ?, 0, -1, '', 0, 0)"),
                       {id, timeText(wallStart), timeText(wallFinish), kSchedPlain});
    // The row goes in as a plain entry and becomes a weekly pattern here. Without this call it
    // would keep capture going but never start it.
    entryChanged(id);
    return id;
}

void TScheduleStore::moveWindow(const QString& id, const QDateTime& wallStart, const QDateTime& wallFinish) {
    checkSpan(wallStart, wallFinish);
    QSqlQuery& q = db_->OpenQuery(QStringLiteral("SELECT EventType, ParentID FROM Scheduler WHERE ID = ?"), {id});
    // An unknown id changes nothing and raises no error.
    if (!q.next()) return;
    const int type = q.value(0).toInt();
    const QString parent = q.value(1).toString();
    q.finish();
    // A changed occurrence stands for its pattern: its times are copied there.
    const QString target = (type == kSchedChangedOccurrence && !parent.isEmpty()) ? parent : id;
    db_->ExecStatement(QStringLiteral("UPDATE Scheduler SET Start = ?, Finish = ? WHERE ID = ?"),
                       {timeText(wallStart), timeText(wallFinish), target});
    // The weekday has to be derived again after the move: a pattern shifted from Monday to
    // Wednesday would otherwise still carry BYDAY=MO, and patternWeekday prefers the rule to the
    // start.
    entryChanged(target);
}

// Makes a plain entry a weekly pattern, or renews the rule of an existing pattern, from the Start
// now in the row. It must therefore run after the new times are written.
void TScheduleStore::entryChanged(const QString& id) {
    QSqlQuery& q = db_->OpenQuery(QStringLiteral("SELECT EventType, Start FROM Scheduler WHERE ID = ?"), {id});
    if (!q.next()) return;
    const int type = q.value(0).toInt();
    const QDateTime start = wallFromStored(q.value(1));
    q.finish();
    // Other types, and rows without a readable start, keep their type and rule; only the cursor is
    // brought up to date.
    if ((type != kSchedPlain && type != kSchedPattern) || !start.isValid()) {
        refreshCursor();
        return;
    }
    db_->ExecStatement(QStringLiteral("UPDATE Scheduler SET EventType = ?, RecurrenceInfo = ? WHERE ID = ?"),
                       {kSchedPattern, encodeRecurrenceInfo(TWeeklyRule{start.date().dayOfWeek()}), id});
    refreshCursor();
}

bool TScheduleStore::deleteEntry(const QString& id) {
    try {
        QSqlQuery& q = db_->OpenQuery(QStringLiteral("SELECT ParentID FROM Scheduler WHERE ID = ?"), {id});
        const QString parent = q.next() ? q.value(0).toString() : QString();
        q.finish();
        // Deleting a child row removes its whole pattern. An id that is not found is used as it
        // stands, so the delete may match no row and still return true.
        const QString pattern = parent.isEmpty() ? id : parent;
        // One statement: the pattern and its rows go together or not at all.
        db_->ExecStatement(QStringLiteral("DELETE FROM Scheduler WHERE ID = ? OR ParentID = ?"), {pattern, pattern});
        refreshCursor();
        return true;
    } catch (const EDatabaseError& e) {
        LogTrace(0, QStringLiteral("Scheduler delete: ") + e.message());
        return false;
    }
}

void TScheduleStore::refreshCursor() const {
    try {
        db_->Scheduler().refresh();
    } catch (const EDatabaseError&) {
        // No open cursor (a database opened without them): nothing to keep in step.
    }
}
