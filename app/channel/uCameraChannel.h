// TCameraChannel: one camera slot's capture object and the one thread it lives on.
//
// The channel creates the capture object on its own thread, and every operation of that object
// runs there, one after the other: applying settings, starting and stopping, switching recording,
// restarting sinks, snapshots for the workers, the graph-event pump and the 1-second tick (the
// object's notify window lives on that thread's event loop). Nobody else calls the capture object:
// callers post commands (post), or post and wait (call), and read the state the channel publishes
// after every command and every graph event (status).
//
// Threads: the public functions may be called from any thread except where noted; the capture
// object and everything reached through it belong to the channel's thread. A command never waits for
// the GUI thread, so the GUI thread may wait for a command.
#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/capture/uKvAsfCap.h"

class QObject;

// What other threads may know of a capture object; copied out under the channel's lock.
struct TChannelStatus {
    bool HasCapture = false;
    int State = 0;  // 0 stopped, 1 paused, 2 running
    bool DetectionActive = false;
    bool RecordToFile = false;
    bool IsBridgeChannel = false;
    std::string VideoDevice;      // the device held now; empty = none
    std::string AudioDevice;
    std::string CurrentFileName;  // the recording being written; empty = none
    int VideoWidth = 0;           // the capture format's picture size; 0 = no video
    int VideoHeight = 0;
    // The detector filters of the running graph (thread-safe interfaces; empty without them).
    ComPtr<IKavroCCTVVF> VideoDetector;
    ComPtr<IKavroCCTVAF> AudioDetector;
};

class TCameraChannel {
public:
    using TCaptureOp = std::function<void(TKvAsfCap& cap)>;
    // The text of the exception the command raised; empty when it succeeded.
    using TDone = std::function<void(const QString& error)>;

    explicit TCameraChannel(int cameraNo);
    // Frees the capture object on its thread and ends the thread (after the commands queued).
    ~TCameraChannel();
    TCameraChannel(const TCameraChannel&) = delete;
    TCameraChannel& operator=(const TCameraChannel&) = delete;

    int cameraNo() const { return cameraNo_; }

    // Creates the capture object on the channel's thread and waits; the object's log goes to the
    // event log under the camera number. Raises what the constructor raised (the channel then has
    // no capture object).
    void Create(bool restrictFilters, bool preferVMR9);
    // Stops the graph and frees the capture object on its thread; waits. Errors of the stop are
    // logged as warnings.
    void Free();

    bool hasCapture() const;
    // The capture object's video renderer (fixed for the object's life): the GUI thread places its
    // video window in the display panel through IVideoWindow. Null without a capture object.
    ComPtr<IBaseFilter> renderer() const;

    // Queues op behind the earlier commands. done, when given, runs on the channel's thread after
    // op. Without a capture object op is skipped and done gets "Brak kamery".
    void post(TCaptureOp op, TDone done = {});
    // Queues op and waits for it; op's exception is raised here with its own type. On the
    // channel's own thread op runs at once.
    void call(const TCaptureOp& op);
    template <class R>
    R query(const std::function<R(TKvAsfCap&)>& op) {
        R result{};
        call([&](TKvAsfCap& cap) { result = op(cap); });
        return result;
    }

    TChannelStatus status() const;
    // Viewers of the live stream now (the network sink counts them on its own thread).
    int clientCount() const;
    // The capture object's diagnostic lines since the last call (cleared).
    std::string takeDebugText();
    // A JPEG of the video detector's last kept picture, for the e-mail and FTP workers. Raises
    // EKvASFSnapshot "Brak obrazu." when there is none, EKavroCCTV when the channel is busy longer
    // than timeoutMs.
    QByteArray TakeSnapshotJPEG(int timeoutMs = 5000);

    // The channel's thread (for tests that check where something ran).
    const QThread* thread() const { return &thread_; }

private:
    void enqueue(std::function<void()> fn);
    void runOp(const TCaptureOp& op, const TDone& done);
    void publishStatus();  // channel's thread

    const int cameraNo_;
    QThread thread_;
    QObject* context_ = nullptr;     // lives on thread_; receives the queued commands
    TKvAsfPtr<TKvAsfCap> cap_;      // channel's thread only (created, used and freed there)
    std::atomic<bool> hasCapture_{false};
    mutable std::mutex statusLock_;
    TChannelStatus status_;         // guarded by statusLock_
    ComPtr<IBaseFilter> renderer_;  // guarded by statusLock_
    // The capture object's own atomic counter, while the object exists; guarded by statusLock_.
    const std::atomic<int32_t>* clients_ = nullptr;
};
