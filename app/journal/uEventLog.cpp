#include "uEventLog.h"

#include <execinfo.h>

#include <QCoreApplication>
#include <QDateTime>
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

bool onMainThread(const QObject* obj) { return QThread::currentThread() == obj->thread(); }

// A table whose cursor is missing or closed stores nothing.
TSettingsTable* openTable(TSettingsDatabase* db, TSettingsTable& (TSettingsDatabase::*get)()) {
    if (!db || !db->isOpen()) return nullptr;
    try {
        return &(db->*get)();
    } catch (const EDatabaseError&) {
        return nullptr;
    }
}

}  // namespace

QString journalTimeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

TEventJournal::TEventJournal(QObject* parent) : QObject(parent) {}

TEventJournal::~TEventJournal() {
    TEventJournal* self = this;
    g_journal.compare_exchange_strong(self, nullptr);
}

void TEventJournal::post(Pending line) {
    bool schedule = false;
    {
        std::lock_guard lock(pendingLock_);
        pending_.push_back(std::move(line));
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
        std::lock_guard lock(pendingLock_);
        lines.swap(pending_);
        drainQueued_ = false;
    }
    for (const Pending& line : lines) {
        if (line.trace)
            storeTrace(line.data);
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
    flushPending();
    writeEvent(d);
}

void TEventJournal::writeEvent(const TEvtData& d) {
    storeEvent(d);
    if (status_) status_(eventDisplayText(d.camNo, d.text), d.kind);
}

void TEventJournal::storeEvent(const TEvtData& d) {
    TSettingsTable* evt = openTable(db_, &TSettingsDatabase::EvtLog);
    if (!evt) return;
    // Appended by position: CamID, TimeN, TypeE, Text, FilePath, and the event number (always 0).
    const QStringList& cols = evt->columns();
    if (cols.size() < 6) return;
    evt->append({{cols[0], d.camNo},
                 {cols[1], journalTimeText(QDateTime::currentDateTime())},
                 {cols[2], d.kind},
                 {cols[3], d.text},
                 {cols[4], d.filePath},
                 {cols[5], 0}});
    emit eventLogged();
}

void TEventJournal::logTrace(int camNo, const QString& text) {
    if (!onMainThread(this)) {
        post({true, TEvtData{camNo, 0, text, {}}});
        return;
    }
    flushPending();
    storeTrace({camNo, 0, text, {}});
}

void TEventJournal::storeTrace(const TEvtData& d) {
    TSettingsTable* dbg = openTable(db_, &TSettingsDatabase::DbgLog);
    if (!dbg) return;
    // Appended by position: CamID, Events (the compressed memo), TimeN, Caption.
    const QStringList& cols = dbg->columns();
    if (cols.size() < 4) return;
    dbg->append({{cols[0], d.camNo},
                 {cols[1], d.text},
                 {cols[2], journalTimeText(QDateTime::currentDateTime())},
                 {cols[3], d.text.left(200)}});
}

void TEventJournal::trimLogs() {
    TSettingsTable* evt = openTable(db_, &TSettingsDatabase::EvtLog);
    if (evt) {
        const int maxRows = std::max(0, db_->AppProps().fieldValue(appcol::MaxLogRecords).toInt());
        if (evt->recordCount() > maxRows) {
            logEvent(0, kEvtInformation, QStringLiteral("Czyszczenie Dziennika zdarzeń..."));
            evt->refresh();
            const int excess = evt->recordCount() - maxRows;
            // The oldest rows in table order (TimeN, then insertion), removed in one statement.
            db_->ExecStatement(QStringLiteral("DELETE FROM \"EvtLog\" WHERE rowid IN "
                                              "(SELECT rowid FROM \"EvtLog\" ORDER BY \"TimeN\", rowid LIMIT ?)"),
                               {excess});
            evt->refresh();
            evt->last();
            logEvent(0, kEvtInformation, QStringLiteral("Czyszczenie Dziennika zdarzeń zakończone."));
        }
    }
    TSettingsTable* dbg = openTable(db_, &TSettingsDatabase::DbgLog);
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
    if (TEventJournal* j = g_journal.load()) {
        j->logEvent(camNo, kind, msg, filePath);
        return;
    }
    std::fprintf(stderr, "[%d] %s\n", kind, eventDisplayText(camNo, msg).toUtf8().constData());
}

void LogTrace(int camNo, const QString& text) {
    if (TEventJournal* j = g_journal.load()) j->logTrace(camNo, text);
}

QString callStackText() {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, n);
    QString out;
    for (int i = 1; i < n; ++i) {  // frame 0 is this function
        out += QStringLiteral("#%1 ").arg(i - 1);
        out += symbols ? QString::fromLocal8Bit(symbols[i]) : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16);
        out += QLatin1Char('\n');
    }
    std::free(symbols);
    return out;
}

void FlushLog() {
    if (TEventJournal* j = g_journal.load()) j->flushPending();
}
