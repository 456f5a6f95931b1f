/*
 * Repairs recordings left unfinished, on a background thread. start launches repairFolders over
 * the given folders, which picks files by the recording mask, repairs the unfinished ones, logs
 * the outcome and stamps those whose name can be parsed. The thread and the destructor share
 * stop_, and repaired_ adds up the repairs over several starts.
 */
#include "uRecordingRepair.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "app/capture/uKvRecordingName.h"
#include "app/capture/uKvRecordingStamp.h"
#include "app/journal/uEventKinds.h"
#include "app/journal/uEventLog.h"
#include "platform/com/HResult.h"
#include "platform/wm/AsfRepair.h"
#include "uRecordingFiles.h"

TRecordingRepair::~TRecordingRepair() {
    // The flag is set before the join so the loop ends at its next file. The join is needed
    // because destroying a joinable std::thread terminates the program.
    stop_ = true;
    wait();
}

void TRecordingRepair::start(const QStringList& folders) {
    // An earlier run must be joined first: assigning to a joinable std::thread would also
    // terminate the program.
    wait();
    stop_ = false;
    thread_ = std::thread([this, folders] { repaired_ += repairFolders(folders, stop_); });
}

void TRecordingRepair::wait() {
    if (thread_.joinable()) thread_.join();
}

int TRecordingRepair::repairFolders(const QStringList& folders, const std::atomic<bool>& stop) {
    int repaired = 0;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // A folder that does not exist has no canonical path; two spellings of one folder are
        // scanned once.
        if (canonical.isEmpty() || seen.contains(canonical)) continue;
        seen.insert(canonical);
        const QFileInfoList files =
            QDir(canonical).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& file : files) {
            // Tested between files, so a repair already begun is carried through.
            if (stop) return repaired;
            if (!matchesRecordingMask(file.fileName())) continue;
            const std::string path = file.absoluteFilePath().toStdString();
            if (!isUnfinishedAsf(path)) continue;
            AsfRepairResult result;
            const HRESULT h = repairUnfinishedAsf(path, &result);
            if (h == S_FALSE || h == kAsfFileInUse) continue;  // nothing to do, or a writer has it
            int cameraNo = 0;
            QDateTime start;
            // Parsed before the result is judged, so that the error line can carry the camera
            // number too.
            const bool named = parseRecordingFileName(path, &cameraNo, &start);
            if (FAILED(h)) {
                LogEvent(
                    cameraNo, kEvtError,
                    QStringLiteral("Nie udało się naprawić nagrania po nieprawidłowym zamknięciu programu: %1 (%2)")
                        .arg(file.absoluteFilePath(), QString::fromStdString(hresultMessage(h))),
                    file.absoluteFilePath());
                continue;
            }
            ++repaired;
            LogEvent(cameraNo, kEvtWarning,
                     QStringLiteral("Naprawiono nagranie po nieprawidłowym zamknięciu programu: %1")
                         .arg(file.absoluteFilePath()),
                     file.absoluteFilePath());
            if (!named) continue;
            try {
                // A failed stamp is just logged; the file already counts as repaired.
                stampRecording(path, cameraNo, start);
            } catch (const std::exception& e) {
                LogEvent(cameraNo, kEvtWarning, QString::fromUtf8(e.what()), file.absoluteFilePath());
            }
        }
    }
    return repaired;
}
