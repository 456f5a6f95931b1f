#include "AppTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/shell/uKavroCCTV.h"
#include "app/shell/uMainRibbon.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/qt/QtVideoRenderer.h"
#include "platform/sys/Folders.h"
#include "platform/wm/AsfWriter.h"
#include "tools/kavro-setup/SetupDatabase.h"

namespace apptest {
namespace {

// Widgets need a QApplication; tests run on Qt's offscreen platform.
class QtWidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "kavro_app_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// gtest owns registered environments.
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

std::atomic<int> rawCount{0};

}  // namespace

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

InstalledStation::InstalledStation() {
    if (const char* run = std::getenv("KAVRO_RUN_DIR")) {
        hadRun_ = true;
        savedRun_ = run;
    }
    setenv("KAVRO_RUN_DIR", folders_.root().c_str(), 1);
    const std::string data = folders::commonDataFolder();
    folders::ensureFolder(data);
    const std::string recordings = folders::joinPath(data, "Nagrania");
    folders::ensureFolder(recordings);
    dbPath_ = QString::fromStdString(folders::joinPath(data, "KavroCCTV.db"));
    createSettingsDatabase(dbPath_, QString::fromStdString(recordings));
}

InstalledStation::~InstalledStation() {
    if (hadRun_)
        setenv("KAVRO_RUN_DIR", savedRun_.c_str(), 1);
    else
        unsetenv("KAVRO_RUN_DIR");
}

RawDb::RawDb(const QString& path) : name_(QStringLiteral("apptest_raw%1").arg(rawCount++)) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path);
    if (!db_.open()) ADD_FAILURE() << db_.lastError().text().toStdString();
}

RawDb::~RawDb() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void RawDb::exec(const QString& sql, const QVariantList& params) {
    QSqlQuery q(db_);
    if (!q.prepare(sql)) ADD_FAILURE() << q.lastError().text().toStdString() << " in " << sql.toStdString();
    for (const QVariant& p : params) q.addBindValue(p);
    if (!q.exec()) ADD_FAILURE() << q.lastError().text().toStdString() << " in " << sql.toStdString();
}

QVariant RawDb::scalar(const QString& sql, const QVariantList& params) {
    QSqlQuery q(db_);
    q.prepare(sql);
    for (const QVariant& p : params) q.addBindValue(p);
    if (!q.exec() || !q.next()) {
        ADD_FAILURE() << q.lastError().text().toStdString() << " in " << sql.toStdString();
        return {};
    }
    return q.value(0);
}

QStringList RawDb::column(const QString& sql, const QVariantList& params) {
    QSqlQuery q(db_);
    q.prepare(sql);
    for (const QVariant& p : params) q.addBindValue(p);
    QStringList out;
    if (!q.exec()) ADD_FAILURE() << q.lastError().text().toStdString();
    while (q.next()) out << q.value(0).toString();
    return out;
}

void RawDb::fillEvtLog(int n, const QString& startIso) {
    if (n <= 0) return;
    exec(QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ?) "
                        "INSERT INTO EvtLog (CamID, TimeN, TypeE, Text, FilePath, EvtNumber) "
                        "SELECT i % 10, strftime('%Y-%m-%dT%H:%M:%S.000', ?, '+' || i || ' seconds'), "
                        "CASE i % 3 WHEN 1 THEN 1000 WHEN 2 THEN 3000 ELSE 5000 END, 'Wpis ' || i, '', 0 FROM c"),
         {n, startIso});
}

void RawDb::fillDbgLog(int n) {
    if (n <= 0) return;
    exec(QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ?) "
                        "INSERT INTO DbgLog (CamID, Events, TimeN, Caption) "
                        "SELECT 0, 'Raport ' || i, strftime('%Y-%m-%dT%H:%M:%S.000', '2026-01-01T00:00:00', "
                        "'+' || i || ' seconds'), 'Raport ' || i FROM c"),
         {n});
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : answer_(answer) {
    previous_ = setMessageBoxHandler([this](const QString& text, int flags) {
        shown_.push_back({text, flags});
        return answer_;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() { setMessageBoxHandler(std::move(previous_)); }

int runPython(const QString& script, const QStringList& args, QString* out) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(20000)) return -1;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty()) std::fprintf(stderr, "%s", err.constData());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

MainWindowOnStation::MainWindowOnStation() = default;

MainWindowOnStation::~MainWindowOnStation() {
    if (window_) window_->ShutdownMainWindow();
}

void MainWindowOnStation::start(const QString& databasePath) {
    window_ = std::make_unique<TfKavroCCTV>();
    ASSERT_TRUE(window_->InitMainWindow(databasePath));
    ASSERT_TRUE(spinUntil([this] { return window_->ribbon()->isEnabled(); }, 5000));
}

void useQtVideoRenderers() {
    static const bool registered = [] {
        registerQtVideoRenderers();
        return true;
    }();
    (void)registered;
}

void prepareStationProcess(int devices) {
    setenv("KAVRO_TEST_DEVICES", std::to_string(devices).c_str(), 1);
    setenv("KAVRO_AUDIO_OUTPUT", "null", 1);
    useQtVideoRenderers();
    static const bool classes = [] {
        registerWindowsMediaClasses();
        return true;
    }();
    (void)classes;
}

void registerModules(std::initializer_list<const char*> paths) {
    for (const char* path : paths) ASSERT_EQ(registerModule(path), S_OK) << path << ": " << lastModuleError();
}

int startRtspCamera(QProcess& camera, const QStringList& options) {
    camera.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(KAVRO_SOURCE_DIR "/tests/filters/netcam/rtsp_server.py")} + options);
    if (!camera.waitForStarted(5000) || !camera.waitForReadyRead(30000)) return 0;
    return camera.readLine().trimmed().toInt();
}

}  // namespace apptest
