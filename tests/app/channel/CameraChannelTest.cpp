// The camera channel: a capture object made, used and freed on the channel's own thread; commands
// in order, their errors handed back; the price of a channel at rest.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/capture/uKvExceptions.h"
#include "app/channel/EKavroCCTV.h"
#include "app/channel/uCameraChannels.h"
#include "app/channel/uCompletion.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/qt/QtVideoRenderer.h"
#include "tests/app/journal/AppTestSupport.h"

namespace {

// Threads of this process (one entry per thread in /proc/self/task).
int threadCount() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Qt starts its threads detached: QThread::wait() returns when run() has ended, and the kernel task
// leaves /proc a moment later. The count is read again until it settles or two seconds have passed.
int threadCountOnceSettled(int expected) {
    QDeadlineTimer deadline(2000);
    int count = threadCount();
    while (count != expected && !deadline.hasExpired()) {
        QThread::msleep(5);
        count = threadCount();
    }
    return count;
}

// A /proc/self/status figure in KiB ("VmRSS", "VmSize").
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

class CameraChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KAVRO_TEST_DEVICES", "1", 1);
        apptest::useQtVideoRenderers();
        station_ = std::make_unique<apptest::InstalledStation>();
        ASSERT_NO_FATAL_FAILURE(apptest::registerModules({KAVRO_VF_MODULE_PATH, KAVRO_AF_MODULE_PATH}));
    }

    std::unique_ptr<apptest::InstalledStation> station_;
};

TEST_F(CameraChannelTest, TheCaptureObjectLivesAndRunsOnTheChannelsThread) {
    TCameraChannel channel(5);
    EXPECT_FALSE(channel.hasCapture());
    EXPECT_THROW(channel.call([](TKvAsfCap&) {}), EKavroCCTV);
    channel.Create(true, false);
    ASSERT_TRUE(channel.hasCapture());
    ASSERT_TRUE(channel.renderer());

    // Commands run one after the other, in the order posted, on the channel's thread.
    std::vector<int> order;  // written on the channel's thread only, read after the last call
    for (int i = 0; i < 5; ++i)
        channel.post([&order, i, &channel](TKvAsfCap& cap) {
            EXPECT_EQ(QThread::currentThread(), channel.thread());
            EXPECT_TRUE(cap.OnOwnerThread());
            order.push_back(i);
        });
    channel.call([](TKvAsfCap& cap) {
        cap.SetVideoDevice("Kavro Test Pattern");
        cap.SetState(2);
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    const TChannelStatus running = channel.status();
    EXPECT_TRUE(running.HasCapture);
    EXPECT_EQ(running.State, 2);
    EXPECT_EQ(running.VideoDevice, "Kavro Test Pattern");
    EXPECT_EQ(running.VideoWidth, channel.query<int>([](TKvAsfCap& cap) { return int(cap.GetVideoInfo().biWidth); }));
    EXPECT_GT(running.VideoWidth, 0);
    EXPECT_TRUE(running.VideoDetector);

    // A failing command: call raises the exception with its own type, post's completion gets
    // its text.
    EXPECT_THROW(channel.call([](TKvAsfCap&) { throw EKvASFSnapshot("Brak obrazu."); }), EKvASFSnapshot);
    auto done = std::make_shared<TCompletion>(1);
    QString error;
    channel.post([](TKvAsfCap&) { throw std::runtime_error("Awaria kamery"); },
                 [&error, done](const QString& text) {
                     error = text;
                     done->finish();
                 });
    ASSERT_TRUE(done->waitFor(5000));
    EXPECT_EQ(error, QStringLiteral("Awaria kamery"));

    channel.Free();
    EXPECT_FALSE(channel.hasCapture());
    EXPECT_FALSE(channel.status().HasCapture);
    EXPECT_FALSE(channel.renderer());
    auto freed = std::make_shared<TCompletion>(1);
    channel.post([](TKvAsfCap&) { ADD_FAILURE() << "ran without a capture object"; },
                 [&error, freed](const QString& text) {
                     error = text;
                     freed->finish();
                 });
    ASSERT_TRUE(freed->waitFor(5000));
    EXPECT_EQ(error, QStringLiteral("Brak kamery"));
}

// A capture object refuses work from a thread that does not own it: the call would race its graph
// events and timer.
TEST_F(CameraChannelTest, AnOperationFromAnotherThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TCameraChannel channel(2);
            channel.Create(true, false);
            TKvAsfCap* cap = nullptr;
            channel.call([&cap](TKvAsfCap& c) { cap = &c; });
            cap->SetState(2);  // from this thread, not the channel's
        },
        "SetState of camera 2 called off its owner's thread");
}

// What nine channels cost while nothing is configured: one thread each, and the memory of nine
// idle event loops with their stacks touched (printed for the record, not asserted).
TEST_F(CameraChannelTest, NineChannelsAtRestCostOneThreadEach) {
    const int threadsBefore = threadCount();
    const long rssBefore = statusKiB("VmRSS");
    {
        TCameraChannels channels;
        EXPECT_EQ(threadCount(), threadsBefore + TCameraChannels::kCount);
        for (int n = 1; n <= TCameraChannels::kCount; ++n) {
            ASSERT_NE(channels.channel(n), nullptr);
            EXPECT_EQ(channels.channel(n)->cameraNo(), n);
            EXPECT_NE(channels.channel(n)->thread(), QThread::currentThread());
        }
        EXPECT_EQ(channels.channel(0), nullptr);
        EXPECT_EQ(channels.channel(10), nullptr);
        const long rssAtRest = statusKiB("VmRSS");
        std::printf("nine idle channels: %d threads, VmRSS %+ld KiB (%.1f KiB per channel)\n",
                    threadCount() - threadsBefore, rssAtRest - rssBefore,
                    double(rssAtRest - rssBefore) / TCameraChannels::kCount);
    }
    EXPECT_EQ(threadCountOnceSettled(threadsBefore), threadsBefore);
}

}  // namespace
