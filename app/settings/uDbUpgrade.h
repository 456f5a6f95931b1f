// Bringing an older KavroCCTV.db up to the structure of this program version.
#pragma once

#include <QSqlDatabase>
#include <QString>

namespace dbupgrade {

// True when AppProps has no column DBProgVer or its value differs from versionText.
bool isUpgradeNeeded(const QSqlDatabase& db, const QString& versionText);

// Runs every upgrade step in one transaction; each step adds only what is missing, so on an
// up-to-date file only DBProgVer changes. On failure nothing is changed and EDatabaseError
// carries "Nie można uaktualnić bazy danych" and the engine's text.
void upgrade(QSqlDatabase& db, const QString& versionText);

}  // namespace dbupgrade
