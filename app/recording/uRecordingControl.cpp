/*
 * Switches recording on and off for the storing cameras, watches the free space of their drives
 * and deletes old recordings. StartStopCapture drives a switch: it counts the cameras, starts or
 * stops the notification workers, has switchStoringCameras post to the camera channels and wait,
 * and on stop removes expired files. RefreshDiskBars fills barDrives_, which RefreshDiskTick then
 * measures, so the tick does nothing until the bars have been refreshed. Both clean-ups build
 * sorted "key:path" lists and skip files that inUseCheck reports as open.
 */
#include "uRecordingControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "app/capture/uKvAsfCap.h"
#include "app/channel/uCameraChannels.h"
#include "app/channel/uCompletion.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "app/settings/uDatabase.h"
#include "uRecordingFiles.h"

namespace {

// The position that closes the progress bracket in switchStoringCameras, after a normal wait and
// after an exception alike.
constexpr double kProgressEnd = 2147483647;

// One lock for every bridge-fed camera of the process: the channels of one shared card are switched
// one after the other.
std::mutex& recordingSwitchLock() {
    static std::mutex lock;
    return lock;
}

// The file switch is set between the two state calls. A switchRecording hook replaces all three
// calls, so it has to make the state changes it needs itself.
void defaultSwitchRecording(TKvAsfCap& capture, bool enable) {
    capture.SetState(0);
    capture.SetRecordToFile(enable);
    capture.SetState(2);
}

// The recording switch of one camera, on its channel's thread.
void switchOnChannel(TKvAsfCap& capture, const TRecordingEnabledParams& params,
                     const std::function<void(TKvAsfCap&, bool)>& switchRecording) {
    // The lock is created unlocked and taken for bridge channels alone, so other cameras can
    // switch in parallel. It is released on return, also when the switch throws.
    std::unique_lock<std::mutex> bridge(recordingSwitchLock(), std::defer_lock);
    if (capture.IsBridgeChannel()) bridge.lock();
    switchRecording(capture, params.Enable);
}

// All rows of a query on the main connection, read before anything else may reuse the main query.
std::vector<QSqlRecord> readRows(TSettingsDatabase& db, const QString& sql, const QVariantList& params = {}) {
    QSqlQuery& q = db.OpenQuery(sql, params);
    std::vector<QSqlRecord> rows;
    while (q.next()) rows.push_back(q.record());
    return rows;
}

QString boolText(bool on) { return on ? QStringLiteral("-1") : QStringLiteral("0"); }

}  // namespace

TRecordingControl::TRecordingControl(TSettingsDatabase* db, TCameraChannels& channels, QObject* mainWindow)
    : db_(db), channels_(channels), mainWindow_(mainWindow) {}

TRecordingControl::~TRecordingControl() = default;

QDateTime TRecordingControl::currentTime() const { return now ? now() : QDateTime::currentDateTime(); }

QString TRecordingControl::folderDrive(const QString& folder) const {
    return driveOf ? driveOf(folder) : driveOfFolder(folder);
}

bool TRecordingControl::deleteFile(const QString& path) const {
    return removeFile ? removeFile(path) : QFile::remove(path);
}

std::function<bool(const QString&)> TRecordingControl::inUseCheck() const {
    if (isFileInUse) return isFileInUse;
    // On this platform an open file can be deleted; the recordings being written must survive.
    // Taken once per clean-up from what the channels published; a file a channel opens meanwhile
    // is newer than any file the clean-up deletes.
    QSet<QString> open;
    for (int i = 1; i <= TCameraChannels::kCount; ++i) {
        const std::string file = channels_.channel(i)->status().CurrentFileName;
        // Both sides of the comparison go through cleanPath, so "/a//b.wmv" and "/a/b.wmv" count
        // as the same file.
        if (!file.empty()) open.insert(QDir::cleanPath(QString::fromStdString(file)));
    }
    // The set is captured by value, because the returned check outlives this function.
    return [open](const QString& path) { return open.contains(QDir::cleanPath(path)); };
}

void TRecordingControl::setDiskBars(QProgressBar* bar0, QProgressBar* bar1, QProgressBar* bar2) {
    // The bars are held as QPointer: one that Qt destroys later reads as null, which is why each
    // use tests it first.
    bars_ = {bar0, bar1, bar2};
    for (const auto& bar : bars_)
        if (bar) bar->setRange(0, 100);
}

// ------------------------------------------------------------------------------------------------
// The capture switch

void TRecordingControl::spRec2Click(bool startButtonDown) {
    // StartStopCapture has no such test of its own; calling it directly with the current state
    // runs the whole switch again.
    if (startButtonDown == IsCapturing) return;
    LogTrace(0, QStringLiteral("RecByUser En:") + boolText(startButtonDown));
    StartStopCapture(startButtonDown);
}

void TRecordingControl::startNotifyWorkers(const QString& sql, const QStringList& columns,
                                           const std::function<void(const TNotifyWorkerParams&)>& start,
                                           TCCTVThreadList& list) {
    // The rows are copied out first, so a start hook may run other queries on the main connection
    // without disturbing this loop.
    for (const QSqlRecord& row : readRows(*db_, sql)) {
        TNotifyWorkerParams params;
        params.MainWindow = mainWindow_;
        params.CameraNo = row.value(QStringLiteral("ID")).toInt();
        for (const QString& column : columns) params.Settings.insert(column, row.value(column));
        params.Channel = channels_.channel(params.CameraNo);
        params.List = &list;
        // The workers come with the e-mail and FTP parts; until a hook is given there is none.
        if (start) start(params);
    }
}

// Posts the switch to every storing camera's channel and waits for all of them (the progress
// bracket keeps the window painting; Esc leaves the rest to finish on their channels).
void TRecordingControl::switchStoringCameras(bool enable, int count) {
    // This is the same condition as the count query in StartStopCapture. The two must stay alike,
    // because the completion waits for the number that query gave.
    const auto storing = readRows(
        *db_, QStringLiteral("SELECT ID from CamProps Where ENABLED = TRUE AND (VideoEnabled = TRUE OR "
                             "AudioEnabled = TRUE) AND Storing = TRUE ORDER BY ID"));
    const auto switcher = switchRecording ? switchRecording : defaultSwitchRecording;
    // Shared ownership keeps the completion alive for commands that finish after the wait was left
    // by an exception.
    auto done = std::make_shared<TCompletion>(count);
    for (const QSqlRecord& row : storing) {
        TRecordingEnabledParams params;
        params.CameraNo = row.value(0).toInt();
        params.Enable = enable;
        TCameraChannel* channel = channels_.channel(params.CameraNo);
        if (!channel) {
            LogEvent(params.CameraNo, kEvtError, QStringLiteral("Brak kamery"));
            // A camera without a channel must still be counted off, or the wait would lack one
            // completion.
            done->finish();
            continue;
        }
        // The parameters and the switch function are captured by value, since the command may
        // still be queued when this function has been left.
        channel->post([params, switcher](TKvAsfCap& capture) { switchOnChannel(capture, params, switcher); },
                      [done, camNo = params.CameraNo](const QString& error) {
                          // An error is logged before finish(), so that the line is already in the
                          // log queue when the wait ends and FlushLog runs.
                          if (!error.isEmpty()) LogEvent(camNo, kEvtError, error);
                          done->finish();
                      });
    }
    // Rows beyond the count (a row changed between the two queries) are not waited for.
    for (int i = int(storing.size()); i < count; ++i) done->finish();

    // Position -1 opens the progress bracket and kProgressEnd closes it.
    if (progressUpdate) progressUpdate(count, -1);
    try {
        done->wait(progressUpdate);
    } catch (...) {
        // The bracket is closed before the exception goes on. StartStopCapture does not catch it,
        // so its remaining steps, from the debug texts to the closing log line, do not run.
        if (progressUpdate) progressUpdate(count, kProgressEnd);
        throw;
    }
    if (progressUpdate) progressUpdate(count, kProgressEnd);
    // A command logs its error before it completes: those lines are written now, before the
    // switch's closing lines.
    FlushLog();
}

void TRecordingControl::StartStopCapture(bool enable) {
    // Set before any other work: the wait below may process Qt events, and a repeated click in the
    // same direction then returns early in spRec2Click.
    IsCapturing = enable;

    QSqlQuery& countQuery =
        db_->OpenQuery(QStringLiteral("SELECT count(*) from CamProps Where ENABLED = TRUE AND (VideoEnabled = TRUE OR "
                                      "AudioEnabled = TRUE) AND Storing = TRUE"));
    // The count is read out at once because later calls reuse the main query.
    const int count = countQuery.next() ? countQuery.value(0).toInt() : 0;

    if (enable) {
        // Each run starts with its warnings re-armed, and drives that had nothing to delete may
        // log again.
        LowSpaceWarned = false;
        NoSpaceReported = false;
        nothingToFree_.clear();
        LogEvent(0, kEvtInformation, QStringLiteral("Uruchamianie przechwytywania..."));
        if (showRecordingFiles) showRecordingFiles(QString::number(count));
        // The workers are started before the cameras are switched. A camera with both FTP upload
        // and e-mail enabled gets one worker in each list.
        startNotifyWorkers(
            QStringLiteral("SELECT * from CamProps Where ENABLED = TRUE AND VideoEnabled = TRUE "
                           "AND FTPUpload = TRUE"),
            {QStringLiteral("FTPUploadBack"), QStringLiteral("FTPUploadFreq"), QStringLiteral("FTPUploadPass"),
             QStringLiteral("FTPUploadUser"), QStringLiteral("FTPUploadFile"), QStringLiteral("FTPUploadPath"),
             QStringLiteral("FTPUploadHost")},
            startFtpWorker, FtpThreads);
        startNotifyWorkers(
            QStringLiteral("SELECT * from CamProps Where ENABLED = TRUE AND VideoEnabled = TRUE "
                           "AND EMailSend = TRUE"),
            {QStringLiteral("EMailSendAgre"), QStringLiteral("EMailSendPort"), QStringLiteral("EMailSendFreq"),
             QStringLiteral("EMailSendPass"), QStringLiteral("EMailSendUser"), QStringLiteral("EMailSendHost"),
             QStringLiteral("EMailSendEmail")},
            startEMailWorker, EMailThreads);
        // Taken before the cameras switch, so the run's start time is not later than the switch
        // commands.
        RecordingTimeStart = currentTime();
    } else {
        if (showRecordingFiles) showRecordingFiles(QStringLiteral("0"));
        if (showRecordingStreams) showRecordingStreams(QStringLiteral("0"));
        LogEvent(0, kEvtInformation, QStringLiteral("Zatrzymywanie przechwytywania..."));
        CaptureByScheduleFlag = false;
        FtpThreads.StopAll(10000, true);
        EMailThreads.StopAll(10000, true);
    }

    // With no storing camera this whole block is skipped, including the removal of expired
    // recordings.
    if (count > 0) {
        switchStoringCameras(enable, count);

        const bool freeOlder = db_->AppProps().fieldValue(QStringLiteral("FreeOlderThanEnabled")).toBool();
        const auto all =
            readRows(*db_, QStringLiteral("SELECT ID, Enabled, Storing, Streaming from CamProps ORDER BY ID"));
        for (const QSqlRecord& row : all) {
            const int cam = row.value(0).toInt();
            const bool storingOn = row.value(2).toBool();
            // Cameras that stream without storing were not switched above, but their debug text is
            // collected here too.
            if (row.value(1).toBool() && (storingOn || row.value(3).toBool())) {
                if (TCameraChannel* channel = channels_.channel(cam); channel && channel->hasCapture()) {
                    const std::string text = channel->takeDebugText();
                    if (!text.empty()) LogTrace(cam, QString::fromStdString(text));
                }
            }
            // Runs on stop, after the wait for the channels, so that the clean-up's look at the
            // open files comes after the switch. The rows were copied, which lets
            // DeleteExpiredRecordings run its own queries inside this loop.
            if (!enable && storingOn && freeOlder) DeleteExpiredRecordings(cam);
        }
    }

    // Done in the first switch that gets this far, and not repeated during the life of this
    // object.
    if (!HeapsPrepared) {
        HeapsPrepared = true;
        const int heaps = EnableLowFragmentationHeaps();
        LogEvent(0, kEvtInformation,
                 QStringLiteral("Inicjalizacja pamięci wirtualnej. Liczba stert LF: %1").arg(heaps));
    }

    LogEvent(0, kEvtInformation,
             enable ? QStringLiteral("Przechwytywanie uruchomione") : QStringLiteral("Przechwytywanie zatrzymane"));
}

int TRecordingControl::EnableLowFragmentationHeaps() {
    // glibc's allocator has no per-heap low-fragmentation switch; the platform "has none", which
    // is not an error.
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Disk bars and space

void TRecordingControl::RefreshDiskBars() {
    QStringList drives;
    QSqlQuery& q = db_->OpenQuery(
        QStringLiteral("SELECT DISTINCT RecordingOutput from CamProps Where ENABLED = TRUE ORDER BY RecordingOutput"));
    // Different folders may share a drive, so rows are read until three distinct drives are found
    // or the rows end. The query is still open here: a driveOf hook must not reuse the main query.
    while (drives.size() < 3 && q.next()) {
        const QString drive = folderDrive(q.value(0).toString());
        if (drive.isEmpty() || drives.contains(drive)) continue;
        drives << drive;
        // Sorting orders the bars by drive name; which three drives are kept still depends on the
        // folder order of the query.
        drives.sort();
    }
    // All three slots are cleared first, so a bar left without a drive shows "-" instead of its
    // former one.
    for (size_t i = 0; i < bars_.size(); ++i) {
        barDrives_[i].clear();
        if (QProgressBar* bar = bars_[i]) {
            bar->setFormat(QStringLiteral("-"));
            bar->setValue(0);
            bar->setProperty(kDriveProperty, QString());
        }
    }
    for (int i = 0; i < drives.size(); ++i) {
        // The drive is stored even when its bar is null, so RefreshDiskTick still watches it and
        // cleans it up.
        barDrives_[size_t(i)] = drives[i];
        if (QProgressBar* bar = bars_[size_t(i)]) {
            bar->setFormat(drives[i]);
            bar->setProperty(kDriveProperty, drives[i]);
        }
    }
}

void TRecordingControl::RefreshDiskTick() {
    for (size_t i = 0; i < bars_.size(); ++i) {
        const QString drive = barDrives_[i];
        if (drive.isEmpty()) continue;
        const TDiskSpace space = measureDisk ? measureDisk(drive) : measureDiskSpace(drive);
        QProgressBar* bar = bars_[i];
        if (!space.ok || space.totalBytes == 0) {
            // Unknown is not full: no position, no message, no deletion.
            if (bar) bar->setValue(0);
            continue;
        }
        // The used share is cut to a whole percent: 1 GiB free of 3 GiB gives 66.67, shown as 66.
        const int used = int(100.0 - double(space.freeBytes) / double(space.totalBytes) * 100.0);
        if (bar) bar->setValue(std::clamp(used, 0, 100));
        // From 60 MiB up nothing is logged; from 30 MiB to just under 60 MiB the warning is
        // logged, and below 30 MiB the error. The flags are shared by the drives, so a run logs
        // each message at most once.
        if (space.freeBytes >= kNoSpaceBytes) {
            if (space.freeBytes < kLowSpaceBytes && !LowSpaceWarned) {
                LowSpaceWarned = true;
                LogEvent(0, kEvtWarning, QStringLiteral("Brakuje miejsca na dysku ") + drive);
            }
        } else if (!NoSpaceReported) {
            NoSpaceReported = true;
            LogEvent(0, kEvtError, QStringLiteral("Brak miejsca na dysku ") + drive);
        }
        // Room on the drive ends the quiet episode, so the next shortage is logged again. Below 60
        // MiB, clean-up runs whether or not a warning was logged in this tick.
        if (space.freeBytes >= kLowSpaceBytes)
            nothingToFree_.remove(drive);
        else if (db_->AppProps().fieldValue(QStringLiteral("AutoFree")).toBool())
            FreeDiskSpace(drive);
    }
}

bool TRecordingControl::FreeDiskSpace(const QString& drive) {
    // Called every second while the drive is low: once it found nothing to delete, it looks again
    // each time (recording adds files) but logs only what it deletes.
    const bool quiet = nothingToFree_.contains(drive);
    // A mount point keeps its case; there is no letter to upper-case.
    const QString starting = QStringLiteral("Zwalnianie miejsca na dysku ") + drive;
    if (!quiet) LogEvent(0, kEvtInformation, starting);
    QStringList entries;
    // "RecordingOutput LIKE drive%" becomes: the storing folders whose file system is that drive.
    const auto folders =
        readRows(*db_, QStringLiteral("SELECT RecordingOutput FROM CamProps WHERE Enabled = TRUE AND Storing = TRUE"));
    for (const QSqlRecord& row : folders) {
        const QString folder = row.value(0).toString();
        // Both sides must come from the same drive lookup, since they are compared as plain text.
        if (!folder.isEmpty() && folderDrive(folder) == drive) appendRecordingEntries(folder, entries);
    }
    // Keys begin with date and time, so the files of several cameras' folders merge into one list,
    // oldest first.
    sortRecordingEntries(entries);
    const auto inUse = inUseCheck();
    bool deleted = false;
    for (const QString& entry : entries) {
        const QString path = entryPath(entry);
        // A file still being written is passed over and the next older-first entry is tried.
        if (inUse(path)) continue;
        if (deleteFile(path)) {
            // A quiet call held this line back; it is logged now so that the closing line below
            // has its opening.
            if (quiet) LogEvent(0, kEvtInformation, starting);
            LogEvent(0, kEvtInformation, QStringLiteral("Usunięto plik ") + path, path);
            deleted = true;
            // One file per call: the next tick measures the drive again before another recording
            // is given up.
            break;
        }
        // A file that cannot be deleted does not end the search. In a quiet episode the failure is
        // not logged, as it would recur on each tick.
        if (!quiet) LogEvent(0, kEvtError, QStringLiteral("Nie można usunąć pliku ") + path, path);
    }
    if (deleted) {
        nothingToFree_.remove(drive);
    } else if (!quiet) {
        LogEvent(0, kEvtWarning, QStringLiteral("Brak nagrań do usunięcia na dysku ") + drive);
        nothingToFree_.insert(drive);
    }
    if (deleted || !quiet) LogEvent(0, kEvtInformation, QStringLiteral("Zwalnianie miejsca na dysku zakończone."));
    return deleted;
}

void TRecordingControl::DeleteExpiredRecordings(int camNo) {
    QStringList entries;
    const auto rows = readRows(
        *db_, QStringLiteral("SELECT RecordingOutput FROM CamProps WHERE ID = ? AND Enabled = TRUE AND Storing = TRUE"),
        {camNo});
    // A camera that is disabled or not storing yields no row; the list then holds just the cut-off
    // entry and the method returns without logging.
    if (!rows.empty()) appendRecordingEntries(rows.front().value(0).toString(), entries);
    const int days = db_->AppProps().fieldValue(QStringLiteral("FreeOlderThan")).toInt();
    // With 14:00:00 on 2013-05-22 and 7 days the entry is "2013-05-1514-00-00.wmv:". With 0 days
    // the cut-off is the present moment, so any earlier recording counts as expired.
    const QString cutOff = cutOffEntry(currentTime(), days);
    // The cut-off is sorted in among the files as a marker: what lands before it is older. Being a
    // bare prefix, it sorts ahead of a file with the very same time, which is therefore kept.
    entries << cutOff;
    sortRecordingEntries(entries);
    // The marker in first place means nothing has expired, so no log lines are written.
    if (entries.front() == cutOff) return;

    LogEvent(camNo, kEvtInformation, QStringLiteral("Usuwanie przeterminowanych plików..."));
    const auto inUse = inUseCheck();
    for (const QString& entry : entries) {
        if (entry == cutOff) break;
        const QString path = entryPath(entry);
        if (inUse(path)) continue;
        // A failed deletion is logged and the loop goes on with the next expired file.
        if (deleteFile(path))
            LogEvent(camNo, kEvtInformation, QStringLiteral("Usunięto plik ") + path, path);
        else
            LogEvent(camNo, kEvtWarning, QStringLiteral("Nie można usunąć pliku ") + path, path);
    }
    LogEvent(camNo, kEvtInformation, QStringLiteral("Usuwanie przeterminowanych plików zakończone."));
}
