// Shared pieces of the program's tests: an offscreen Qt application, a station installed into a
// temporary data folder (the installer's own code builds the database), a raw connection to look
// at the file behind the program, and a recorder that answers the program's message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "app/ui/uMainMessageBox.h"
#include "tests/support/TestFolders.h"

class QProcess;
class TfKavroCCTV;

namespace apptest {

// Data, user config and run folder moved into a fresh temporary folder, with an installed
// KavroCCTV.db.
class InstalledStation {
public:
    InstalledStation();
    ~InstalledStation();
    const QString& databasePath() const { return dbPath_; }
    std::string root() const { return folders_.root(); }

private:
    TestFolders folders_;
    std::string savedRun_;
    bool hadRun_ = false;
    QString dbPath_;
};

// A connection of its own to a database file, bypassing the program.
class RawDb {
public:
    explicit RawDb(const QString& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    void exec(const QString& sql, const QVariantList& params = {});
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    QStringList column(const QString& sql, const QVariantList& params = {});

    // n EvtLog rows, one second apart from start, camera = i % 10, kinds cycling 1000/3000/5000,
    // text "Wpis <i>" (i from 1), in one statement.
    void fillEvtLog(int n, const QString& startIso = QStringLiteral("2026-01-01T00:00:00"));
    void fillDbgLog(int n);

private:
    QString name_;
    QSqlDatabase db_;
};

// Answers every MainMessageBox with `answer` and records what was shown.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = mb::kIdOk);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    struct Shown {
        QString text;
        int flags;
    };
    const std::vector<Shown>& shown() const { return shown_; }
    void setAnswer(int a) { answer_ = a; }

private:
    std::vector<Shown> shown_;
    int answer_;
    MessageBoxHandler previous_;
};

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool spinUntil(const std::function<bool()>& done, int timeoutMs);

// Registers the Qt video renderers, once per process (tests whose capture objects show video).
void useQtVideoRenderers();
// The set-up of a test that runs the whole station in its process: `devices` synthetic cameras,
// silent sound output, the Qt video renderers and the Windows-Media classes.
void prepareStationProcess(int devices);
// Registers each module file in the machine hive of the current station (gtest assertions).
void registerModules(std::initializer_list<const char*> paths);

// The main window on an installed station: made and initialised from the station's database by
// start, which returns once the ribbon is enabled (fatal failures as gtest assertions); shut down
// and freed by the destructor.
class MainWindowOnStation {
public:
    MainWindowOnStation();
    ~MainWindowOnStation();
    MainWindowOnStation(const MainWindowOnStation&) = delete;
    MainWindowOnStation& operator=(const MainWindowOnStation&) = delete;
    void start(const QString& databasePath);
    TfKavroCCTV* operator->() const { return window_.get(); }
    TfKavroCCTV* get() const { return window_.get(); }

private:
    std::unique_ptr<TfKavroCCTV> window_;
};

// Runs a Python snippet with /usr/bin/python3; returns its exit code, stdout in *out.
int runPython(const QString& script, const QStringList& args, QString* out = nullptr);

// Starts the suite's RTSP camera (tests/filters/netcam/rtsp_server.py) with `options`; the port it
// listens on, or 0.
int startRtspCamera(QProcess& camera, const QStringList& options);

}  // namespace apptest
