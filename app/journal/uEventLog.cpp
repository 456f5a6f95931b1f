/*
 * Takes journal lines from any thread, stamps them on the main thread and writes them to the
 * database, or holds them in memory while the database refuses. A line passes through post() and
 * flushPending() when it comes from another thread, then through store(), which picks storeEvent()
 * or storeTrace() and falls back to keep(). From there retryUnstored() writes it later with its
 * first time. Order is kept at both stages: posted lines are drained before a main-thread line,
 * and new lines queue behind the kept ones.
 */
#include "uEventLog.h"

#include <execinfo.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/settings/uCamPropsColumns.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"
#include "platform/sys/qt/QueuedHandOver.h"
#include "uEventKinds.h"

namespace {

// atomic: set and cleared by the main thread, read by any thread that logs.
std::atomic<TEventJournal*> g_journal{nullptr};

// The thread the journal object lives on stands for the main thread.
bool onMainThread(const QObject* obj) { return QThread::currentThread() == obj->thread(); }

// A table whose cursor is missing or closed stores nothing.
TSettingsTable* openTable(TSettingsDatabase* db, TSettingsTable& (TSettingsDatabase::*get)()) {
    if (!db || !db->isOpen()) return nullptr;
    try {
        // The getter comes as a member pointer, so that one function serves both journals; its
        // exception means there is no table to use, which callers treat like a closed database.
        return &(db->*get)();
    } catch (const EDatabaseError&) {
        return nullptr;
    }
}

}  // namespace

QString journalTimeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

TEventJournal::TEventJournal(QObject* parent) : QObject(parent) {
    // Single shot: each failed attempt starts the timer anew, so the pause is counted from the end
    // of an attempt and attempts never pile up.
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &TEventJournal::retryUnstored);
}

TEventJournal::~TEventJournal() {
    // Clears the global pointer only if it still names this journal; one set later by
    // setMainJournal stays. The copy is needed because compare_exchange_strong overwrites its
    // expected value on a mismatch.
    TEventJournal* self = this;
    g_journal.compare_exchange_strong(self, nullptr);
}

void TEventJournal::post(Pending line) {
    bool schedule = false;
    {
        std::lock_guard lock(pendingLock_);
        pending_.push_back(std::move(line));
        // Only the first line after a drain queues a new one: three lines posted in a row make one
        // queued call that writes all three.
        schedule = !drainQueued_;
        drainQueued_ = true;
    }
    // One queued drain writes every line posted until it runs; the caller never waits.
    if (schedule)
        QMetaObject::invokeMethod(this, kavroHandOver(this, [this] { flushPending(); }), Qt::QueuedConnection);
}

void TEventJournal::flushPending() {
    std::vector<Pending> lines;
    {
        // Taking the lines and clearing the flag under one lock means that a line posted
        // afterwards finds the flag down and queues its own drain. Writing happens outside the
        // lock, so posting threads do not wait for the database.
        std::lock_guard lock(pendingLock_);
        lines.swap(pending_);
        drainQueued_ = false;
    }
    for (const Pending& line : lines) {
        if (line.trace)
            store(true, line.data);
        else
            writeEvent(line.data);
    }
}

void TEventJournal::logEvent(int camNo, int kind, const QString& msg, const QString& filePath) {
    TEvtData d{camNo, kind, msg, filePath};
    if (!onMainThread(this)) {
        post({false, d});
        return;
    }
    // Lines already posted by other threads go first, so this one does not overtake them.
    flushPending();
    writeEvent(d);
}

void TEventJournal::writeEvent(const TEvtData& d) {
    store(false, d);
    // The status line gets the text whatever store() did with it: written, kept or counted as
    // dropped.
    if (status_) status_(eventDisplayText(d.camNo, d.text), d.kind);
}

void TEventJournal::store(bool trace, const TEvtData& d) {
    // Taken once, so a line that has to be kept carries the time it was handled, not the time of
    // the retry that finally writes it.
    const QDateTime now = QDateTime::currentDateTime();
    // Behind kept lines: joins them without waiting for the database; the retry timer writes all.
    if (!unstored_.empty() || dropped_ > 0) {
        keep(trace, d, now);
        return;
    }
    if (!(trace ? storeTrace(d, now) : storeEvent(d, now))) keep(trace, d, now);
}

void TEventJournal::keep(bool trace, const TEvtData& d, const QDateTime& at) {
    // Said once when the database starts refusing, not for every kept line.
    if (unstored_.empty() && dropped_ == 0)
        std::fprintf(stderr, "%s\n",
                     (QStringLiteral("Dziennik czeka na bazę danych: ") + storeError_).toUtf8().constData());
    // When the store is full the newest line is the one given up; the older ones keep their place
    // and order.
    if (unstored_.size() < kMaxUnstored)
        unstored_.push_back({trace, d, at});
    else
        ++dropped_;
    if (!retry_.isActive()) retry_.start();
}

void TEventJournal::retryUnstored() {
    if (!unstored_.empty()) {
        // All kept lines in one transaction: a long backlog costs one commit, not one per line,
        // and a refusal half-way keeps every line for the next attempt.
        QSqlDatabase connection = db_ && db_->isOpen() ? db_->connection() : QSqlDatabase();
        // If no transaction can be started, the lines are written one by one and each success
        // counts by itself.
        const bool batch = connection.isValid() && connection.transaction();
        size_t stored = 0;
        for (const Unstored& line : unstored_) {
            // Stops at the first refusal, since writing a later line before this one would break
            // the order.
            if (!(line.trace ? storeTrace(line.data, line.at) : storeEvent(line.data, line.at))) break;
            ++stored;
        }
        // A batch counts whole or not at all. With five kept lines and the third refused, stored
        // is 2: in a transaction both rows are rolled back and stored becomes 0, so all five stay;
        // without one, the first two are in the table and are erased below.
        if (batch && (stored < unstored_.size() || !connection.commit())) {
            connection.rollback();
            stored = 0;
            cursorsStale_ = true;  // they counted the rows that were rolled back
        }
        // Waits for a retry that stored something, because only then is the database known to
        // answer; a failed refresh leaves the flag set and does not undo the stored lines.
        if (cursorsStale_ && stored > 0) {
            try {
                for (auto get : {&TSettingsDatabase::EvtLog, &TSettingsDatabase::DbgLog})
                    if (TSettingsTable* table = openTable(db_, get)) table->refresh();
                cursorsStale_ = false;
            } catch (const EDatabaseError&) {
                // Refreshed at the next successful retry.
            }
        }
        unstored_.erase(unstored_.begin(), unstored_.begin() + long(stored));
        if (!unstored_.empty()) {
            if (!retry_.isActive()) retry_.start();
            return;
        }
    }
    // Reached only when no kept line is left, so the note about the dropped lines follows them in
    // the table. If the note is refused, the count stays for the next attempt, and new lines keep
    // queuing because store() also looks at dropped_.
    if (dropped_ > 0) {
        const TEvtData note{
            0,
            kEvtWarning,
            QStringLiteral("Baza danych była niedostępna: pominięto %1 wpisów dziennika.").arg(dropped_),
            {}};
        if (!storeEvent(note, QDateTime::currentDateTime())) {
            if (!retry_.isActive()) retry_.start();
            return;
        }
        dropped_ = 0;
    }
    // Needed when the method was called directly while the timer was still running.
    retry_.stop();
}

bool TEventJournal::storeEvent(const TEvtData& d, const QDateTime& at) {
    TSettingsTable* evt = openTable(db_, &TSettingsDatabase::EvtLog);
    if (!evt) return true;  // nowhere to store: the line was shown, there is nothing to retry
    // Appended by position: CamID, TimeN, TypeE, Text, FilePath, and the event number (always 0).
    const QStringList& cols = evt->columns();
    // Too few columns count as having no table: returning false would keep the line and retry it
    // without end.
    if (cols.size() < 6) return true;
    try {
        evt->append({{cols[0], d.camNo},
                     {cols[1], journalTimeText(at)},
                     {cols[2], d.kind},
                     {cols[3], d.text},
                     {cols[4], d.filePath},
                     {cols[5], 0}});
    } catch (const EDatabaseError& e) {
        // Kept for the message keep() prints when the first line is refused.
        storeError_ = e.message();
        return false;
    }
    emit eventLogged();
    return true;
}

void TEventJournal::logTrace(int camNo, const QString& text) {
    if (!onMainThread(this)) {
        post({true, TEvtData{camNo, 0, text, {}}});
        return;
    }
    flushPending();
    store(true, {camNo, 0, text, {}});
}

bool TEventJournal::storeTrace(const TEvtData& d, const QDateTime& at) {
    TSettingsTable* dbg = openTable(db_, &TSettingsDatabase::DbgLog);
    if (!dbg) return true;
    // Appended by position: CamID, Events (the compressed memo), TimeN, Caption.
    const QStringList& cols = dbg->columns();
    if (cols.size() < 4) return true;
    try {
        // The full text goes into the second column, its first 200 characters into the fourth as a
        // caption.
        dbg->append(
            {{cols[0], d.camNo}, {cols[1], d.text}, {cols[2], journalTimeText(at)}, {cols[3], d.text.left(200)}});
    } catch (const EDatabaseError& e) {
        storeError_ = e.message();
        return false;
    }
    return true;
}

void TEventJournal::trimLogs() {
    TSettingsTable* evt = openTable(db_, &TSettingsDatabase::EvtLog);
    if (evt) {
        // A negative limit counts as 0, and so does a value that is no number; then every row is
        // surplus.
        const int maxRows = std::max(0, db_->AppProps().fieldValue(appcol::MaxLogRecords).toInt());
        if (evt->recordCount() > maxRows) {
            logEvent(0, kEvtInformation, QStringLiteral("Czyszczenie Dziennika zdarzeń..."));
            // Counted again because the opening notice may have added a row: with a limit of 1000
            // and 1200 rows, the stored notice makes 1201, so 201 rows go and 1000 are left.
            evt->refresh();
            const int excess = evt->recordCount() - maxRows;
            // The oldest rows in table order (TimeN, then insertion), removed in one statement.
            db_->ExecStatement(QStringLiteral("DELETE FROM \"EvtLog\" WHERE rowid IN "
                                              "(SELECT rowid FROM \"EvtLog\" ORDER BY \"TimeN\", rowid LIMIT ?)"),
                               {excess});
            // The statement bypasses the table's cursor, which must be read again before it is
            // moved to the last row.
            evt->refresh();
            evt->last();
            logEvent(0, kEvtInformation, QStringLiteral("Czyszczenie Dziennika zdarzeń zakończone."));
        }
    }
    TSettingsTable* dbg = openTable(db_, &TSettingsDatabase::DbgLog);
    // Both notices go to the event log, so they do not change the count used here; 80 rows give 30
    // to delete.
    if (dbg && dbg->recordCount() > kMaxDbgLogRows) {
        logEvent(0, kEvtInformation, QStringLiteral("Czyszczenie Dziennika pomocy technicznej..."));
        db_->ExecStatement(QStringLiteral("DELETE FROM \"DbgLog\" WHERE rowid IN "
                                          "(SELECT rowid FROM \"DbgLog\" ORDER BY \"TimeN\", rowid LIMIT ?)"),
                           {dbg->recordCount() - kMaxDbgLogRows});
        dbg->refresh();
        dbg->last();
        logEvent(0, kEvtInformation, QStringLiteral("Czyszczenie Dziennika pomocy technicznej zakończone."));
    }
}

void setMainJournal(TEventJournal* journal) { g_journal.store(journal); }
TEventJournal* mainJournal() { return g_journal.load(); }

void LogEvent(int camNo, int kind, const QString& msg, const QString& filePath) {
    // Loaded once, so the pointer tested is the pointer used.
    if (TEventJournal* j = g_journal.load()) {
        j->logEvent(camNo, kind, msg, filePath);
        return;
    }
    std::fprintf(stderr, "[%d] %s\n", kind, eventDisplayText(camNo, msg).toUtf8().constData());
}

void LogTrace(int camNo, const QString& text) {
    // Without a journal a technical line is dropped, unlike an event, which goes to the error
    // stream.
    if (TEventJournal* j = g_journal.load()) j->logTrace(camNo, text);
}

QString callStackText() {
    void* frames[64];
    // At most 64 frames are taken; a deeper stack loses its outermost callers.
    const int n = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, n);
    QString out;
    for (int i = 1; i < n; ++i) {  // frame 0 is this function
        out += QStringLiteral("#%1 ").arg(i - 1);
        // backtrace_symbols returns null when it has no memory; the bare addresses are printed
        // then.
        out += symbols ? QString::fromLocal8Bit(symbols[i]) : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16);
        out += QLatin1Char('\n');
    }
    // The names lie in the same block as the array, so one free releases them all; null is
    // allowed.
    std::free(symbols);
    return out;
}

void FlushLog() {
    if (TEventJournal* j = g_journal.load()) j->flushPending();
}
