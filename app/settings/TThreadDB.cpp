/*
 * Gives each object its own named connection and runs one statement at a time on it. Qt finds
 * connections by name across the process, so an atomic counter numbers them.
 */
#include "TThreadDB.h"

#include <QSqlError>
#include <atomic>

#include "uDbConnection.h"
#include "uDbErrors.h"

namespace {
std::atomic<quint64> nextSession{1};
}

TThreadDB::TThreadDB(const QString& databasePath)
    : sessionName_(QStringLiteral("Session%1").arg(nextSession.fetch_add(1))) {
    db_ = dbconnection::open(databaseName(), databasePath);
}

TThreadDB::~TThreadDB() {
    query_.reset();
    db_ = QSqlDatabase();
    dbconnection::remove(databaseName());
}

QSqlQuery& TThreadDB::Query(const QString& sql, const QVariantList& args) {
    // From here on a reference returned by an earlier call is invalid, even if this call throws.
    query_.reset();
    query_.emplace(db_);
    query_->setForwardOnly(true);
    if (!query_->prepare(sql)) throw EDatabaseError(query_->lastError().text());
    for (const QVariant& a : args) query_->addBindValue(a);
    if (!query_->exec()) throw EDatabaseError(query_->lastError().text());
    return *query_;
}
