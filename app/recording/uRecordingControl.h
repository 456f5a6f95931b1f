// TRecordingControl: the station-wide capture switch of the main window ("Start" / "Stop"), the
// recording-switch workers, the FTP and e-mail worker lists, the three disk-space bars with their
// warnings, and the removal of recordings (the oldest one of a drive that runs low, and those past
// their age when capture stops).
//
// A "drive" is the mount point of the file system holding a recording folder (uDiskSpace.h).
//
// Threads: main thread only (the main database connection, the bars, the hooks). The recording-
// switch workers touch only their own capture object, the process-wide bridge lock and the
// process-wide finished-worker counter, and report through LogEvent.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QVariantMap>
#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "TCCTVThreadList.h"
#include "uDiskSpace.h"

class QObject;
class TKvAsfCap;
class TSettingsDatabase;

// What one recording-switch worker receives; the worker owns it and frees it when done.
struct TRecordingEnabledParams {
    TKvAsfCap* Capture = nullptr;  // owned by the camera's display panel
    bool Enable = false;
    int CameraNo = 0;
};

// What a notification worker (FTP or e-mail) is started with: the window it reports to, its
// settings columns of the camera's CamProps row by name, the capture object and the list it joins.
struct TNotifyWorkerParams {
    QObject* MainWindow = nullptr;
    int CameraNo = 0;
    QVariantMap Settings;
    TKvAsfCap* Capture = nullptr;
    TCCTVThreadList* List = nullptr;
};

class TRecordingControl {
public:
    // db: the main connection; both it and mainWindow outlive this object.
    explicit TRecordingControl(TSettingsDatabase* db, QObject* mainWindow = nullptr);
    // Waits for recording-switch workers that are still running (only after an aborted wait).
    ~TRecordingControl();
    TRecordingControl(const TRecordingControl&) = delete;
    TRecordingControl& operator=(const TRecordingControl&) = delete;

    // --- state ----------------------------------------------------------------------------------
    bool IsCapturing = false;
    QDateTime RecordingTimeStart;
    bool CaptureByScheduleFlag = false;
    bool LowSpaceWarned = false;
    bool NoSpaceReported = false;
    bool HeapsPrepared = false;
    // Process-wide count of finished recording-switch workers. Atomic: written by the workers.
    static std::atomic<int> FinishedWorkers;

    TCCTVThreadList FtpThreads;
    TCCTVThreadList EMailThreads;

    // --- what the main window supplies (all optional) --------------------------------------------
    // The ProgressUpdate bracket (may throw EAbort). None: the wait processes Qt events.
    std::function<void(double max, double position)> progressUpdate;
    // The ribbon counters "Pliki:" (bsRecordingFiles) and "Połącz.:" (bsRecordingStreams).
    std::function<void(const QString& text)> showRecordingFiles;
    std::function<void(const QString& text)> showRecordingStreams;
    // Starts one FTP upload worker / e-mail alert worker (they come with their own Parts). None: the
    // camera gets no such worker.
    std::function<void(const TNotifyWorkerParams& params)> startFtpWorker;
    std::function<void(const TNotifyWorkerParams& params)> startEMailWorker;
    // Seams: the clock, the free-space measure, the drive of a folder, file deletion, whether a file
    // is being recorded now (default: any registered capture object of CamProps.FeASF has it as
    // CurrentFileName), the recording switch a worker performs on its capture object, and how a
    // worker thread is started (may throw std::system_error).
    std::function<QDateTime()> now;
    TDiskSpaceMeasure measureDisk;
    std::function<QString(const QString& folder)> driveOf;
    std::function<bool(const QString& path)> removeFile;
    std::function<bool(const QString& path)> isFileInUse;
    std::function<void(TKvAsfCap* capture, bool enable)> switchRecording;
    std::function<std::thread(std::function<void()> body)> startThread;

    // The disk bars pbdisk0..2 of the ribbon group "Miejsce na dysku" (not owned; may be null).
    void setDiskBars(QProgressBar* bar0, QProgressBar* bar1, QProgressBar* bar2);
    // The drive a bar shows; empty for "-".
    QString barDrive(int index) const { return barDrives_.at(size_t(index)); }
    static constexpr const char* kDriveProperty = "kavroDrive";

    // --- operations -----------------------------------------------------------------------------
    void StartStopCapture(bool enable);
    // Click on "Start" (startButtonDown true) or "Stop": acts only when the state changes.
    void spRec2Click(bool startButtonDown);
    // Low-fragmentation heaps do not exist here: always 0 heaps, no error.
    int EnableLowFragmentationHeaps();
    void RefreshDiskBars();
    // The disk step of the per-second visual refresh: bar positions, the once-per-run warnings
    // and the automatic clean-up.
    void RefreshDiskTick();
    // Deletes the oldest recording of the drive (a mount point); at most one file per call.
    void FreeDiskSpace(const QString& drive);
    // Deletes the recordings in the camera's folder older than AppProps.FreeOlderThan days.
    void DeleteExpiredRecordings(int camNo);

    static constexpr uint64_t kNoSpaceBytes = 31457280;   // 30 MiB: error
    static constexpr uint64_t kLowSpaceBytes = 62914560;  // 60 MiB: warning and clean-up

private:
    QDateTime currentTime() const;
    QString folderDrive(const QString& folder) const;
    std::function<bool(const QString&)> inUseCheck() const;
    bool deleteFile(const QString& path) const;
    void waitForWorkers(int count);
    void startNotifyWorkers(const QString& sql, const QStringList& columns,
                            const std::function<void(const TNotifyWorkerParams&)>& start, TCCTVThreadList& list);
    void joinWorkers();

    TSettingsDatabase* db_;
    QObject* mainWindow_;
    std::array<QPointer<QProgressBar>, 3> bars_;
    std::array<QString, 3> barDrives_;
    std::vector<std::thread> workers_;  // main thread only: recording-switch workers to join
};
