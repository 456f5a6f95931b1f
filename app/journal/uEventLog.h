// The station's two journals: the event log (EvtLog, shown to the user) and the technical journal
// (DbgLog, for technical support).
//
// Threads: both tables and the status line are touched by the main thread only. LogEvent and
// LogTrace may be called from any thread: off the main thread they add a TEvtData to the journal's
// pending lines and return at once; the main thread writes the pending lines, in the order they
// were posted and stamped with the time of their handling, when its queued drain runs, and before
// any line of its own, so that a main-thread line never overtakes a line another thread posted
// before it (FlushLog writes them at once).
//
// A line the database refuses (locked by another process, disk full) is shown at once all the
// same and kept in memory with its time; the kept lines are written, in order, by a retry timer
// once the database answers again. While lines are kept, new lines join them
// without touching the database, so a locked database costs the main thread one short busy wait
// per retry, not one per line. At most kMaxUnstored lines are kept; later ones are counted and the
// count is logged when the database is back.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "TEvtData.h"

class TSettingsDatabase;

// Timestamp text as stored in the DATETIME columns.
QString journalTimeText(const class QDateTime& t);

class TEventJournal : public QObject {
    Q_OBJECT

public:
    // Shows one logged line (display text with the camera prefix, kind). Main thread.
    using StatusSink = std::function<void(const QString& displayText, int kind)>;

    // Lives on the thread that creates it, which must be the main thread.
    explicit TEventJournal(QObject* parent = nullptr);
    ~TEventJournal() override;

    // The database whose EvtLog and DbgLog receive lines; nullptr (or closed tables) stores
    // nothing, the line is still shown. Not owned.
    void setDatabase(TSettingsDatabase* db) { db_ = db; }
    void setStatusSink(StatusSink sink) { status_ = std::move(sink); }

    void logEvent(int camNo, int kind, const QString& msg, const QString& filePath = {});
    void logTrace(int camNo, const QString& text);
    // Main thread: writes the lines other threads have posted so far.
    void flushPending();

    // Cuts EvtLog to AppProps.MaxLogRecords and DbgLog to 50 rows, each bracketed by its two
    // notices when it had more. Main thread, database open.
    void trimLogs();

    static constexpr int kMaxDbgLogRows = 50;
    static constexpr size_t kMaxUnstored = 2000;
    static constexpr int kRetryMs = 2000;

    // Lines kept because the database refused them, and lines dropped beyond the limit. Main thread.
    size_t unstoredCount() const { return unstored_.size(); }
    qint64 droppedCount() const { return dropped_; }
    // Main thread: tries to write the kept lines now (the retry timer does the same).
    void retryUnstored();

signals:
    // After a line has been stored (main thread); the event-log view refreshes on it.
    void eventLogged();

private:
    struct Pending {
        bool trace = false;
        TEvtData data;
    };
    struct Unstored {
        bool trace = false;
        TEvtData data;
        QDateTime at;
    };
    void post(Pending line);
    void writeEvent(const TEvtData& d);
    // Stores the line now, or keeps it when the database refuses it or lines are kept already.
    void store(bool trace, const TEvtData& d);
    // False when the database refused the line; true also when there is no table to store into.
    bool storeEvent(const TEvtData& d, const QDateTime& at);
    bool storeTrace(const TEvtData& d, const QDateTime& at);
    void keep(bool trace, const TEvtData& d, const QDateTime& at);

    TSettingsDatabase* db_ = nullptr;  // main thread only
    StatusSink status_;                // main thread only
    std::deque<Unstored> unstored_;    // main thread only
    qint64 dropped_ = 0;               // main thread only
    QString storeError_;               // main thread only: why the database refused the last line
    bool cursorsStale_ = false;        // main thread only: a rolled-back retry left rows in the cursors
    QTimer retry_;                     // main thread only
    std::mutex pendingLock_;
    std::vector<Pending> pending_;  // guarded by pendingLock_: posted by other threads, not yet written
    bool drainQueued_ = false;      // guarded by pendingLock_: a queued flushPending is on its way
};

// The journal of the running main window; LogEvent and LogTrace go there. Set by the main thread
// before any worker starts and cleared after the last has ended.
void setMainJournal(TEventJournal* journal);
TEventJournal* mainJournal();

// No journal set: the line goes to the standard error stream.
void LogEvent(int camNo, int kind, const QString& msg, const QString& filePath = {});
void LogTrace(int camNo, const QString& text);
// Main thread: writes the lines other threads have posted to the main journal so far (a command
// that logged on another thread and has completed has its lines in the journal afterwards).
void FlushLog();

// The current call stack as text (return addresses and symbols where known), one frame a line.
QString callStackText();
