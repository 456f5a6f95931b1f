// The station's two journals: the event log (EvtLog, shown to the user) and the technical journal
// (DbgLog, for technical support).
//
// Threads: both tables and the status line are touched by the main thread only. LogEvent and
// LogTrace may be called from any thread: off the main thread they hand a TEvtData to the main
// thread by a queued call and return at once; the main thread then writes the lines in the order
// each thread posted them, stamped with the time of their handling.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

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

    // Cuts EvtLog to AppProps.MaxLogRecords and DbgLog to 50 rows, each bracketed by its two
    // notices when it had more. Main thread, database open.
    void trimLogs();

    static constexpr int kMaxDbgLogRows = 50;

signals:
    // After a line has been stored (main thread); the event-log view refreshes on it.
    void eventLogged();

private:
    void storeEvent(const TEvtData& d);
    void storeTrace(const TEvtData& d);

    TSettingsDatabase* db_ = nullptr;  // main thread only
    StatusSink status_;                // main thread only
};

// The journal of the running main window; LogEvent and LogTrace go there. Set by the main thread
// before any worker starts and cleared after the last has ended.
void setMainJournal(TEventJournal* journal);
TEventJournal* mainJournal();

// No journal set: the line goes to the standard error stream.
void LogEvent(int camNo, int kind, const QString& msg, const QString& filePath = {});
void LogTrace(int camNo, const QString& text);

// The current call stack as text (return addresses and symbols where known), one frame a line.
QString callStackText();
