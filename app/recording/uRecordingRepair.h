// After a run that did not end cleanly (killed, crashed, power lost): the recordings it left
// unfinished in the cameras' folders (no length, no index, no stamp) are repaired in place, keeping
// every packet, stamped from their file names, and named in the event log, one line per file.
// Files that a writer holds (the cameras of this run record already) are never touched.
//
// Threads: start and the destructor on the owner's thread; the work on a thread of its own, which
// logs through LogEvent (safe from any thread). The destructor stops after the file in hand.
#pragma once

#include <QStringList>
#include <atomic>
#include <thread>

class TRecordingRepair {
public:
    TRecordingRepair() = default;
    ~TRecordingRepair();
    TRecordingRepair(const TRecordingRepair&) = delete;
    TRecordingRepair& operator=(const TRecordingRepair&) = delete;

    // Looks through the recording files directly in `folders` on the repair thread.
    void start(const QStringList& folders);
    // Waits until the work is done (tests, shutdown).
    void wait();
    // Files repaired so far.
    int repaired() const { return repaired_.load(); }

    // The work itself, on the calling thread; returns the number of files repaired.
    static int repairFolders(const QStringList& folders, const std::atomic<bool>& stop);

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> repaired_{0};
};
