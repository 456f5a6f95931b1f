/*
 * Runs each worker on a detached thread and tracks it in a shared State. The thread holds its own
 * references to worker and State, so both can outlive the list object, and it takes its worker off
 * the list at the end. Stopping is a request through flags, repeated until the list is empty or
 * the passes run out.
 */
#include "TCCTVThreadList.h"

#include <algorithm>
#include <chrono>
#include <thread>

TCCTVThread::~TCCTVThread() = default;

TCCTVThreadList::TCCTVThreadList() : state_(std::make_shared<State>()) {}

TCCTVThreadList::~TCCTVThreadList() {
    std::lock_guard<std::mutex> guard(state_->lock);
    for (const auto& worker : state_->threads) {
        worker->Terminate();
        worker->abandoned_ = true;
    }
    state_->threads.clear();
}

void TCCTVThreadList::run(std::shared_ptr<TCCTVThread> worker, std::shared_ptr<State> state) {
    try {
        worker->Execute();
    } catch (...) {
        // A worker reports its own errors; nothing may escape a thread.
    }
    worker->finished_ = true;
    std::lock_guard<std::mutex> guard(state->lock);
    auto& list = state->threads;
    list.erase(std::remove(list.begin(), list.end(), worker), list.end());
}

void TCCTVThreadList::Start(const std::shared_ptr<TCCTVThread>& worker) {
    {
        // Listed before its thread exists: a worker that ended at once would otherwise try to
        // remove itself first and then stay listed for good.
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->threads.push_back(worker);
    }
    try {
        std::thread(&TCCTVThreadList::run, worker, state_).detach();
    } catch (...) {
        std::lock_guard<std::mutex> guard(state_->lock);
        auto& list = state_->threads;
        list.erase(std::remove(list.begin(), list.end(), worker), list.end());
        throw;
    }
}

int TCCTVThreadList::Count() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return int(state_->threads.size());
}

int TCCTVThreadList::StopAll(int timeoutMs, bool force) {
    // A timeout of 250 ms gives 3 passes, about 300 ms of waiting; 0 still gives one pass.
    const int passes = timeoutMs / 100 + 1;
    int killed = 0;
    for (int pass = 0; pass < passes && Count() > 0; ++pass) {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            for (const auto& worker : state_->threads) worker->Terminate();
            if (force && pass == passes - 1) {
                for (const auto& worker : state_->threads) {
                    worker->abandoned_ = true;
                    ++killed;
                }
                state_->threads.clear();
            }
        }
        // Sleeps with the lock released, since run needs it to take a finished worker off the
        // list.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return force ? killed : Count();
}
