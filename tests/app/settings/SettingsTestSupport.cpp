/*
 * Gives the settings tests a real installed database and ways to inspect it without the settings
 * layer. A global gtest environment keeps one QCoreApplication alive across the tests, and the
 * InstalledDb fixture runs the installer as a child process, then notes the path of the file it
 * left. RawDb opens such a file on a uniquely named Qt connection, and the old-format writer
 * builds its tables through the same class. SQL errors become non-fatal test failures, while the
 * process and file helpers return values the caller must check.
 */
#include "SettingsTestSupport.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <atomic>
#include <memory>

#include "platform/sys/Folders.h"

namespace settingstest {
namespace {

// Qt SQL loads its driver plug-ins through the application object.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QCoreApplication keeps a reference to argc and the argv pointer, so these must outlive
        // it; locals of SetUp would dangle.
        static int argc = 1;
        static char name[] = "test_app_settings";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};

// gtest owns registered environments.
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Gives every RawDb its own connection name, because addDatabase with a name already in use
// replaces the earlier connection.
std::atomic<int> rawCount{0};

}  // namespace

int runSetup(const QString& extraArgs) {
    QProcess p;
    QStringList args;
    // Splitting an empty string would yield one empty argument, hence the check. An argument that
    // contains a space cannot be passed this way.
    if (!extraArgs.isEmpty()) args = extraArgs.split(' ');
    p.start(QStringLiteral(KAVRO_BIN_DIR "/kavro-setup"), args);
    // A failed start, a run beyond 60 seconds and a crash all give -1, apart from the tool's own
    // exit codes.
    if (!p.waitForFinished(60000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString databasePath() {
    return QString::fromStdString(folders::joinPath(folders::commonDataFolder(), "KavroCCTV.db"));
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

unsigned fileMode(const QString& path) {
    struct stat st {};
    // The mask below cannot produce 0xFFFF, so a failed stat never looks like real permissions.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

RawDb::RawDb(const QString& path) : name_(QStringLiteral("raw%1").arg(rawCount++)) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path);
    if (!db_.open()) ADD_FAILURE() << db_.lastError().text().toStdString();
}

RawDb::~RawDb() {
    db_.close();
    // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is emptied
    // first. Queries returned by exec should be gone by then too.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

QSqlQuery RawDb::exec(const QString& sql, const QVariantList& params) {
    QSqlQuery q(db_);
    q.prepare(sql);
    for (const QVariant& p : params) q.addBindValue(p);
    if (!q.exec()) ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return q;
}

QVariant RawDb::scalar(const QString& sql, const QVariantList& params) {
    QSqlQuery q = exec(sql, params);
    return q.next() ? q.value(0) : QVariant();
}

void writeOldDatabase(const QString& path) {
    RawDb raw(path);
    raw.exec(
        "CREATE TABLE CamProps (Id INTEGER PRIMARY KEY AUTOINCREMENT, Enabled LOGICAL, VideoEnabled LOGICAL, "
        "VideoSource VARCHAR(80), RecordingQuality INTEGER, RecordingOutput VARCHAR(260), "
        "Description VARCHAR(200), FeASF INTEGER, IPCamMaxFps FLOAT)");
    for (int id = 1; id <= 9; ++id)
        raw.exec(
            "INSERT INTO CamProps (Id, Enabled, VideoSource, RecordingQuality, RecordingOutput, Description, "
            "IPCamMaxFps) VALUES (?, 1, ?, 1, '/srv/nagrania/', ?, ?)",
            {id, QStringLiteral("Kamera USB %1").arg(id), QStringLiteral("Wejście „%1”").arg(id), 1.5 * id});
    raw.exec(
        "CREATE TABLE AppProps (Autostart LOGICAL, Autocap LOGICAL, TimeLimit INTEGER, "
        "PwdProtectionEnabled LOGICAL, PwdProtection BLOB, MaxLogRecords INTEGER, LastView VARCHAR(20))");
    raw.exec("INSERT INTO AppProps VALUES (0, 1, 15, 1, ?, 500, 'bView4')", {QStringLiteral("Tajne-Hasło").toUtf8()});
    raw.exec(
        "CREATE TABLE RecProfs (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(100), "
        "Description VARCHAR(100), Data BLOB)");
    // The explicit length of 10 is needed because the literal contains zero bytes: four two-byte
    // characters and a two-byte terminator.
    raw.exec("INSERT INTO RecProfs (Name, Description, Data) VALUES ('Stary - profil', '', ?)",
             {QByteArray("<\0p\0/\0>\0\0\0", 10)});
    raw.exec(
        "CREATE TABLE EvtLog (CamID INTEGER, TimeN DATETIME, TypeE INTEGER, Text VARCHAR(255), "
        "FilePath VARCHAR(260), EvtNumber LARGEINT)");
    raw.exec("INSERT INTO EvtLog VALUES (3, '2024-05-05T14:07:09.000', 1000, 'Detekcja ruchu.', '', 0)");
}

void InstalledDb::SetUp() {
    ASSERT_EQ(runSetup(), 0);
    path_ = databasePath();
    ASSERT_TRUE(QFile::exists(path_));
}

}  // namespace settingstest
