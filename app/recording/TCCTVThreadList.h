// TCCTVThreadList: a list of the repeating worker threads of one kind (FTP upload, e-mail alerts)
// and TCCTVThread, their base. A worker joins the list when it starts and leaves it itself when
// its Execute returns; StopAll asks every listed worker to end and, when forced, gives up on
// those that do not.
//
// "Killing" a thread: a POSIX thread cannot be ended safely from outside (its locks, its heap
// blocks and its C++ objects would be left half-way). A forced stop therefore abandons the worker
// instead: it is taken off the list, marked Abandoned and its terminate request stays set; its
// thread keeps running detached until its Execute notices the request (or the process ends). The
// worker object is kept alive by its own thread (a shared_ptr), so nothing is freed under a running
// thread; an abandoned worker that never returns is leaked. Execute must check Terminated() before
// it touches anything it does not own (the capture object).
//
// Threads: the list is used from the main thread; workers remove themselves from their own
// threads. The shared list state is guarded by its lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TCCTVThreadList;

class TCCTVThread : public std::enable_shared_from_this<TCCTVThread> {
public:
    virtual ~TCCTVThread();

    // Any thread.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Abandoned() const { return abandoned_; }
    bool Finished() const { return finished_; }

protected:
    TCCTVThread() = default;
    // The worker's loop, on its own thread. Required. Returning ends the thread.
    virtual void Execute() = 0;

private:
    friend class TCCTVThreadList;
    std::atomic<bool> terminated_{false};  // atomic
    std::atomic<bool> abandoned_{false};   // atomic
    std::atomic<bool> finished_{false};    // atomic
};

class TCCTVThreadList {
public:
    TCCTVThreadList();
    // Abandons the workers still listed (no wait): they no longer refer to this list.
    ~TCCTVThreadList();
    TCCTVThreadList(const TCCTVThreadList&) = delete;
    TCCTVThreadList& operator=(const TCCTVThreadList&) = delete;

    // Lists the worker and starts its thread. Throws std::system_error when the thread cannot be
    // created (the worker is then not listed).
    void Start(const std::shared_ptr<TCCTVThread>& worker);

    int Count() const;

    // For up to timeoutMs / 100 + 1 passes while workers are listed: ask each to terminate and, in
    // the last pass when force is set, abandon those still listed; then sleep 100 ms. Returns the
    // number abandoned when force is set, else the number still listed.
    int StopAll(int timeoutMs, bool force);

private:
    struct State {
        mutable std::mutex lock;
        std::vector<std::shared_ptr<TCCTVThread>> threads;  // guarded by lock
    };
    static void run(std::shared_ptr<TCCTVThread> worker, std::shared_ptr<State> state);

    std::shared_ptr<State> state_;  // shared with the running workers, which outlive the list
};
