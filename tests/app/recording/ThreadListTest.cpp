// The FTP / e-mail worker list: workers leave it themselves, StopAll asks them to end and gives up
// on (abandons) those that ignore the request when forced.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/recording/TCCTVThreadList.h"

namespace {

// Loops until asked to terminate, or, when stubborn, until the test releases it.
class LoopingWorker : public TCCTVThread {
public:
    explicit LoopingWorker(bool stubborn) : stubborn_(stubborn) {}
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};

protected:
    void Execute() override {
        started = true;
        while (stubborn_ ? !release.load() : !Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    bool stubborn_;
};

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

}  // namespace

TEST(ThreadList, CooperativeWorkersEndAndLeaveTheList) {
    TCCTVThreadList list;
    std::vector<std::shared_ptr<LoopingWorker>> workers;
    for (int i = 0; i < 3; ++i) {
        workers.push_back(std::make_shared<LoopingWorker>(false));
        list.Start(workers.back());
    }
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.StopAll(10000, true), 0);
    EXPECT_EQ(list.Count(), 0);
    for (const auto& w : workers) {
        EXPECT_TRUE(w->Terminated());
        EXPECT_TRUE(waitFor([&] { return w->Finished(); }));
        EXPECT_FALSE(w->Abandoned());
    }
}

TEST(ThreadList, ForcedStopAbandonsAWorkerThatIgnoresTheRequest) {
    TCCTVThreadList list;
    auto stubborn = std::make_shared<LoopingWorker>(true);
    auto polite = std::make_shared<LoopingWorker>(false);
    list.Start(stubborn);
    list.Start(polite);
    ASSERT_TRUE(waitFor([&] { return stubborn->started.load() && polite->started.load(); }));
    EXPECT_EQ(list.StopAll(300, true), 1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(stubborn->Abandoned());
    EXPECT_TRUE(stubborn->Terminated());
    EXPECT_FALSE(polite->Abandoned());
    // The abandoned thread still runs on its own object; releasing it ends it cleanly.
    EXPECT_FALSE(stubborn->Finished());
    stubborn->release = true;
    EXPECT_TRUE(waitFor([&] { return stubborn->Finished(); }));
}

TEST(ThreadList, UnforcedStopReportsTheWorkersStillListed) {
    TCCTVThreadList list;
    auto stubborn = std::make_shared<LoopingWorker>(true);
    list.Start(stubborn);
    EXPECT_EQ(list.StopAll(200, false), 1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(stubborn->Abandoned());
    stubborn->release = true;
    EXPECT_TRUE(waitFor([&] { return list.Count() == 0; }));
    EXPECT_EQ(list.StopAll(200, false), 0);
}
