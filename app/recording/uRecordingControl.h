// TRecordingControl: the station-wide capture switch of the main window ("Start" / "Stop"), the
// recording-switch workers, the FTP and e-mail worker lists, the three disk-space bars with their
// warnings, and the removal of recordings (the oldest one of a drive that runs low, and those past
// their age when capture stops).
//
// A "drive" is the mount point of the file system holding a recording folder (uDiskSpace.h).
//
// Threads: main thread only (the main database connection, the bars, the hooks). The recording
// switch of each camera is a command on that camera's channel (it runs on the channel's thread,
// touches only its own capture object and the process-wide bridge lock, and reports through
// LogEvent); the main thread waits for the batch to complete.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <array>
#include <functional>

#include "TCCTVThreadList.h"
#include "uDiskSpace.h"

class QObject;
class TCameraChannel;
class TCameraChannels;
class TKvAsfCap;
class TSettingsDatabase;

// What the recording switch of one camera is asked to do (the command carries it by value).
struct TRecordingEnabledParams {
    bool Enable = false;
    int CameraNo = 0;
};

// What a notification worker (FTP or e-mail) is started with: the window it reports to, its
// settings columns of the camera's CamProps row by name, the camera's channel (pictures are taken
// through it) and the list it joins.
struct TNotifyWorkerParams {
    QObject* MainWindow = nullptr;
    int CameraNo = 0;
    QVariantMap Settings;
    TCameraChannel* Channel = nullptr;
    TCCTVThreadList* List = nullptr;
};

class TRecordingControl {
public:
    // db: the main connection; channels: the camera channels. All three outlive this object.
    TRecordingControl(TSettingsDatabase* db, TCameraChannels& channels, QObject* mainWindow = nullptr);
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
    // is being recorded now (default: a camera channel reports it as its current file), and the
    // recording switch performed on a capture object (on its channel's thread).
    std::function<QDateTime()> now;
    TDiskSpaceMeasure measureDisk;
    std::function<QString(const QString& folder)> driveOf;
    std::function<bool(const QString& path)> removeFile;
    std::function<bool(const QString& path)> isFileInUse;
    std::function<void(TKvAsfCap& capture, bool enable)> switchRecording;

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
    // Deletes the oldest recording of the drive (a mount point); at most one file per call. When
    // there is nothing it may delete, it says so once and then stays quiet on that drive until a
    // file is deleted, the drive has room again, or capture restarts. True when a file went.
    bool FreeDiskSpace(const QString& drive);
    // Deletes the recordings in the camera's folder older than AppProps.FreeOlderThan days.
    void DeleteExpiredRecordings(int camNo);

    static constexpr uint64_t kNoSpaceBytes = 31457280;   // 30 MiB: error
    static constexpr uint64_t kLowSpaceBytes = 62914560;  // 60 MiB: warning and clean-up

private:
    QDateTime currentTime() const;
    QString folderDrive(const QString& folder) const;
    std::function<bool(const QString&)> inUseCheck() const;
    bool deleteFile(const QString& path) const;
    void switchStoringCameras(bool enable, int count);
    void startNotifyWorkers(const QString& sql, const QStringList& columns,
                            const std::function<void(const TNotifyWorkerParams&)>& start, TCCTVThreadList& list);

    TSettingsDatabase* db_;
    TCameraChannels& channels_;
    QObject* mainWindow_;
    std::array<QPointer<QProgressBar>, 3> bars_;
    std::array<QString, 3> barDrives_;
    QSet<QString> nothingToFree_;  // drives whose clean-up found nothing to delete, this episode
};
