// OpenSettingsDatabase: backup, ".tmp" clean-up, upgrade of older files, and files it must refuse.
#include <unistd.h>

#include <QFile>
#include <filesystem>

#include "SettingsTestSupport.h"
#include "app/settings/uAccessPassword.h"
#include "app/settings/uDatabase.h"
#include "app/settings/uDbErrors.h"
#include "app/settings/uDbSchema.h"
#include "app/settings/uRecProfs.h"
#include "platform/sys/Folders.h"

using namespace settingstest;

namespace {

// Returns the message of a refused open, or an empty text when the open succeeded. Other exception
// types are not caught and would fail the calling test.
QString openError(const QString& path) {
    TSettingsDatabase db;
    try {
        db.OpenSettingsDatabase(path);
    } catch (const EDatabaseError& e) {
        // A refused file must not leave a half-open connection behind.
        EXPECT_FALSE(db.isOpen());
        return e.message();
    }
    return {};
}

}  // namespace

using OpenDatabase = InstalledDb;

TEST_F(OpenDatabase, CurrentVersionIsNotAlteredAndBackupMatchesIt) {
    // Whole files are compared rather than rows, since SQLite changes bytes in the file header on
    // a write even when the rows end up equal.
    const QByteArray before = fileBytes(path_);
    {
        TSettingsDatabase db;
        db.OpenSettingsDatabase(path_);
        EXPECT_EQ(db.CamProps().recordCount(), 9);
        EXPECT_EQ(db.AppProps().recordCount(), 1);
        EXPECT_EQ(db.RecProfs().recordCount(), 3);
    }
    // The database object has been destroyed by now, so anything written while closing is included
    // in the comparison.
    EXPECT_EQ(fileBytes(path_), before);
    EXPECT_EQ(fileBytes(settingsBackupPath(path_)), before);
    EXPECT_TRUE(settingsBackupPath(path_).endsWith("/KavroCCTV.bak"));
    // The backup contains the same stored passwords as the database, so no one but the owner may
    // read it.
    EXPECT_EQ(fileMode(settingsBackupPath(path_)), 0600u);
}

TEST_F(OpenDatabase, StrayTmpFileIsDeletedAndOldBackupReplaced) {
    QFile tmp(path_ + ".tmp");
    ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
    tmp.write("half-written");
    tmp.close();
    QFile stale(settingsBackupPath(path_));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old backup");
    stale.close();

    TSettingsDatabase db;
    db.OpenSettingsDatabase(path_);
    EXPECT_FALSE(QFile::exists(path_ + ".tmp"));
    // This just shows that the old content is gone; the exact match with the database is tested
    // above.
    EXPECT_NE(fileBytes(settingsBackupPath(path_)), QByteArray("old backup"));
}

TEST_F(OpenDatabase, OlderVersionGetsOnlyDBProgVerChangedWhenComplete) {
    {
        RawDb raw(path_);
        // Making the version alone older, with every column in place, separates the version update
        // from the adding of columns.
        raw.exec("UPDATE AppProps SET DBProgVer = '2.9.0.0'");
        raw.exec("UPDATE CamProps SET Description = 'zostaje' WHERE Id = 2");
    }
    TSettingsDatabase db;
    // The second argument is the program version that the upgrade records in DBProgVer.
    db.OpenSettingsDatabase(path_, "3.1.0.0");
    EXPECT_EQ(db.AppProps().fieldValue("DBProgVer").toString(), "3.1.0.0");
    ASSERT_TRUE(db.CamProps().locate("Id", 2));
    EXPECT_EQ(db.CamProps().fieldValue("Description").toString(), "zostaje");
    // The count equals the schema's, so the upgrade neither added a column twice nor dropped one.
    EXPECT_EQ(db.CamProps().columns().size(), qsizetype(dbschema::findTable("CamProps")->columns.size()));
}

TEST(OpenOldDatabase, UpgradeAddsMissingColumnsRenamesFrameRateAndKeepsEverything) {
    TestFolders tf;
    // No installation runs in this test, so the folder for the old file has to be made here.
    ASSERT_TRUE(folders::ensureFolder(folders::commonDataFolder()));
    const QString path = databasePath();
    writeOldDatabase(path);
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // Taken after the old file is complete and before the open, because the backup has to equal
    // exactly this state.
    const QByteArray original = fileBytes(path);

    TSettingsDatabase db;
    db.OpenSettingsDatabase(path, "3.0.0.0");

    // The backup is the file as it was before the upgrade.
    EXPECT_EQ(fileBytes(settingsBackupPath(path)), original);

    TSettingsTable& cams = db.CamProps();
    ASSERT_EQ(cams.recordCount(), 9);
    // The old column is gone while its values live on in FPS, so it was renamed and not just
    // replaced by an empty one.
    EXPECT_FALSE(cams.hasField("IPCamMaxFps"));
    for (int id = 1; id <= 9; ++id) {
        ASSERT_TRUE(cams.locate("Id", id));
        // The frame rate differs per camera, 6.0 for Id 4 for example, so a default value or
        // mixed-up rows would show.
        EXPECT_DOUBLE_EQ(cams.fieldValue("FPS").toDouble(), 1.5 * id);
        EXPECT_EQ(cams.fieldValue("Description").toString(), QStringLiteral("Wejście „%1”").arg(id));
        // Added columns carry their defaults in the existing rows.
        EXPECT_EQ(cams.fieldValue("Storing").toInt(), 1);
        EXPECT_EQ(cams.fieldValue("AudioPreviewLevel").toInt(), -7000);
        EXPECT_EQ(cams.fieldValue("FTPUploadFile").toString(), "obraz.jpg");
        EXPECT_EQ(cams.fieldValue("DetSignalAudioSound").toString(), "SystemAsterisk");
        // A column without a value to fill in stays NULL in the existing rows instead of becoming
        // 0.
        EXPECT_TRUE(cams.fieldValue("ControlExposure").isNull());
    }
    for (const char* column : {"IPCamURL", "AspectRatio", "ControlLens", "FeAsfPla", "EMailSendAgre"})
        EXPECT_TRUE(cams.hasField(column)) << column;

    TSettingsTable& app = db.AppProps();
    EXPECT_EQ(app.fieldValue("DBProgVer").toString(), "3.0.0.0");
    EXPECT_EQ(app.fieldValue("SchedCap").toInt(), 1);  // created as SCHEDCAP, addressed as SchedCap
    EXPECT_EQ(app.fieldValue("PosW").toInt(), 0);
    EXPECT_EQ(app.fieldValue("LastView").toString(), "bView4");
    EXPECT_EQ(app.fieldValue("MaxLogRecords").toInt(), 500);
    // The plain password became a hash that still accepts any letter case.
    const QByteArray pwd = app.fieldValue("PwdProtection").toByteArray();
    EXPECT_TRUE(isHashedAccessPassword(pwd));
    EXPECT_TRUE(verifyAccessPassword("tajne-hasło", pwd));

    QSqlDatabase c = db.connection();
    // The order of the columns is compared as well as their names.
    EXPECT_EQ(dbschema::columnNames(c, "DbgLog"), (QStringList{"CamID", "Events", "TimeN", "Caption"}));
    EXPECT_EQ(dbschema::columnNames(c, "Scheduler").size(), 19);
    EXPECT_TRUE(dbschema::hasIndex(c, "ByTime"));
    // The log entry written by the old program survives the upgrade.
    EXPECT_EQ(db.EvtLog().recordCount(), 1);
    EXPECT_EQ(db.EvtLog().fieldValue("Text").toString(), "Detekcja ruchu.");
    EXPECT_EQ(db.RecProfs().fieldValue("Name").toString(), "Stary - profil");
}

TEST(OpenOldDatabase, SecondStartAfterUpgradeChangesNothing) {
    TestFolders tf;
    ASSERT_TRUE(folders::ensureFolder(folders::commonDataFolder()));
    const QString path = databasePath();
    writeOldDatabase(path);
    {
        TSettingsDatabase db;
        db.OpenSettingsDatabase(path, "3.0.0.0");
    }
    // Read after the first database object is destroyed, so the upgrade is completely on disk.
    const QByteArray upgraded = fileBytes(path);
    {
        TSettingsDatabase db;
        db.OpenSettingsDatabase(path, "3.0.0.0");
    }
    // The second open has to recognise that the version, the columns and the password are already
    // up to date. Hashing the password again would be enough to change the file.
    EXPECT_EQ(fileBytes(path), upgraded);
    // Each successful open replaces the backup, so after the second start it holds the upgraded
    // file and the state from before the upgrade is no longer kept there.
    EXPECT_EQ(fileBytes(settingsBackupPath(path)), upgraded);
}

TEST(OpenBadDatabase, CorruptFileGivesPolishMessageAndNothingIsOverwritten) {
    TestFolders tf;
    ASSERT_TRUE(folders::ensureFolder(folders::commonDataFolder()));
    const QString path = databasePath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 25 bytes repeated 200 times make 5000, well beyond the 100-byte SQLite header, so the file
    // is refused for its content and not for being too short.
    f.write(QByteArray("To nie jest baza danych. ").repeated(200));
    f.close();
    QFile bak(settingsBackupPath(path));
    ASSERT_TRUE(bak.open(QIODevice::WriteOnly));
    bak.write("last good backup");
    bak.close();
    const QByteArray before = fileBytes(path);

    const QString msg = openError(path);
    EXPECT_TRUE(msg.startsWith("Plik bazy danych (KavroCCTV.db) jest uszkodzony")) << msg.toStdString();
    EXPECT_EQ(fileBytes(path), before);
    // The file has to be checked before the backup is written; in the opposite order the damaged
    // file would replace the last good copy.
    EXPECT_EQ(fileBytes(settingsBackupPath(path)), QByteArray("last good backup"));
}

TEST(OpenBadDatabase, TruncatedDatabaseIsRefused) {
    TestFolders tf;
    ASSERT_EQ(runSetup(), 0);
    const QString path = databasePath();
    {
        RawDb raw(path);  // enough rows to span several pages
        // 400 texts of 200 characters come to at least 80000 bytes, which satisfies the size check
        // below.
        for (int i = 0; i < 400; ++i)
            raw.exec("INSERT INTO EvtLog (CamID, Text) VALUES (?, ?)", {i % 10, QString(200, QChar('x'))});
    }
    QByteArray bytes = fileBytes(path);
    ASSERT_GT(bytes.size(), 40000);
    // The first half still begins with a valid SQLite header, so the damage cannot be seen from
    // the start of the file alone.
    bytes.truncate(bytes.size() / 2);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    EXPECT_TRUE(openError(path).startsWith("Plik bazy danych (KavroCCTV.db) jest uszkodzony"));
    EXPECT_FALSE(QFile::exists(settingsBackupPath(path)));
}

TEST(OpenBadDatabase, MissingCoreTableIsNamedAndBackupKept) {
    TestFolders tf;
    ASSERT_EQ(runSetup(), 0);
    const QString path = databasePath();
    {
        RawDb raw(path);
        // The file remains a sound SQLite database, so this reaches the check for required tables
        // and its separate message.
        raw.exec("DROP TABLE RecProfs");
    }
    const QByteArray before = fileBytes(path);
    const QString msg = openError(path);
    EXPECT_EQ(msg, QStringLiteral("Baza danych (KavroCCTV.db) jest niekompletna: brak tabeli \"RecProfs\"."));
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(QFile::exists(settingsBackupPath(path)));
}

TEST(OpenBadDatabase, MissingFileIsReportedAndNotCreated) {
    TestFolders tf;
    ASSERT_TRUE(folders::ensureFolder(folders::commonDataFolder()));
    const QString path = databasePath();
    EXPECT_EQ(openError(path),
              QStringLiteral("Nie można otworzyć bazy danych (KavroCCTV.db)\n\rNie można odnaleźć określonego pliku."));
    // SQLite by default creates a missing file when opening it. An empty database left here would
    // hide the real problem at the next start.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(OpenBadDatabaseDeathTest, ReadOnlyFileIsReportedAndLeftAlone) {
    TestFolders tf;
    ASSERT_EQ(runSetup(), 0);
    const QString path = databasePath();
    // The owner may read but not write, so an open that only tried reading would succeed.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0400), 0);
    const QByteArray before = fileBytes(path);
    // The fast style forks the running process, so the child goes on with the same folders and
    // path. The threadsafe style would run the test again from the top in a new process.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Root may write any file, so the child gives up root first and owns the (read-only) file.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0) {
                // The whole test folder changes owner first; once root is given up, the child
                // could neither change owners nor be sure of getting into the folders.
                std::filesystem::path p(tf.root());
                for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                    (void)::chown(e.path().c_str(), 65534, 65534);
                (void)::chown(p.c_str(), 65534, 65534);
                // The group goes before the user, because after setuid the process no longer has
                // the right to change its group. Exit code 3 tells a failed switch from 1, an open
                // that succeeded, and 0, the expected refusal.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
            }
            const QString msg = openError(path);
            std::fprintf(stderr, "%s\n", msg.toUtf8().constData());
            std::_Exit(msg.isEmpty() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "Nie można otworzyć bazy danych \\(KavroCCTV\\.db\\)[[:space:]]+Odmowa dostępu\\.");
    // Back in the parent, which kept its own user; the child worked on these same files, so its
    // effects would be visible here.
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(QFile::exists(settingsBackupPath(path)));
}
