// A worker thread's private connection to the settings database. Created at the start of one
// worker operation and destroyed at its end, on that worker's thread (a Qt SQL connection may only
// be used by the thread that opened it). Never shares anything with the main connection.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

class TThreadDB {
public:
    // Opens its own connection to databasePath (the file must exist). The connection set-up runs
    // under the process-wide lock of dbconnection. Throws EDatabaseError.
    explicit TThreadDB(const QString& databasePath);
    // Frees the query, then the database object, then the session, in that order.
    ~TThreadDB();
    TThreadDB(const TThreadDB&) = delete;
    TThreadDB& operator=(const TThreadDB&) = delete;

    // Prepares sql ("?" placeholders), binds args, executes it and returns the query positioned
    // before the first row. The query is owned by this object and replaced by the next call.
    // Throws EDatabaseError with the engine's text.
    QSqlQuery& Query(const QString& sql, const QVariantList& args = {});

    // Unique per object: "Session<n>"; the connection is named "DB_" + session name.
    const QString& sessionName() const { return sessionName_; }
    QString databaseName() const { return QStringLiteral("DB_") + sessionName_; }

private:
    QString sessionName_;
    QSqlDatabase db_;
    std::optional<QSqlQuery> query_;
};
