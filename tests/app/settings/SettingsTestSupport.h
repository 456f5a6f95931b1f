// Shared pieces of the settings tests: a Qt application object for the SQL driver, the installer
// run, a raw connection to look at a file behind the settings layer, and an old-format file.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include "tests/support/TestFolders.h"

namespace settingstest {

// Runs the built kavro-setup with the current (temporary) data folder; returns its exit code.
int runSetup(const QString& extraArgs = {});
QString databasePath();  // <temporary common folder>/Kavro Software/Kavro CCTV/KavroCCTV.db
QByteArray fileBytes(const QString& path);
unsigned fileMode(const QString& path);  // permission bits

// A connection of its own, bypassing the settings layer.
class RawDb {
public:
    explicit RawDb(const QString& path);
    ~RawDb();
    QSqlQuery exec(const QString& sql, const QVariantList& params = {});
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    QSqlDatabase& db() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

// A file as an older program version left it: CamProps without the later columns and with
// IPCamMaxFps = 1.5 × Id, AppProps without DBProgVer and with the plain password "Tajne-Hasło",
// RecProfs with one profile, EvtLog, and no DbgLog or Scheduler.
void writeOldDatabase(const QString& path);

// Data folder with an installed database.
class InstalledDb : public ::testing::Test {
protected:
    void SetUp() override;
    TestFolders folders_;
    QString path_;
};

}  // namespace settingstest
