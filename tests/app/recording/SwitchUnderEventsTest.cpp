// Recording switched on and off while the capture objects are busy with their own graph events: a
// "streaming" thread per camera posts detection changes through the graph's event sink (as the
// detector filters do), the 1-second tick splits files (one-second time limit), and the main
// thread presses Start and Stop. Each capture object must only ever be touched on its channel's
// thread; the ThreadSanitizer build of this program checks exactly that.
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <thread>

#include "RecordingTestSupport.h"
#include "common/KavroCCTVConsts.h"
#include "platform/media/GraphInterfaces.h"

namespace {

struct SwitchCase {
    const char* name;
    int cameras;
    bool onDetection;   // the cameras record only while detection lasts
    bool bridge;        // the cameras are channels of one shared card (switched one at a time)
    int switches;       // Start / Stop pairs
    // Between two detection changes of one camera. Each change opens a new file (about one frame
    // of hand-over), so the changes come no faster than a camera can follow them.
    int eventPeriodMs;
};

class SwitchUnderEventsTest : public RecordingControlTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchUnderEventsTest, EveryCameraFollowsTheSwitchAndKeepsItsFiles) {
    const SwitchCase& c = GetParam();
    std::vector<QString> folders;
    std::vector<ComPtr<IMediaEventSink>> sinks;
    for (int id = 1; id <= c.cameras; ++id) {
        folders.push_back(newFolder(QString("k%1").arg(id)));
        setCamera(id, true, folders.back());
        TCameraChannel* channel = addCapture(id, folders.back());
        channel->call([&](TKvAsfCap& cap) {
            cap.SetRecordOnDetection(c.onDetection);
            cap.SetIsBridgeChannel(c.bridge);
            cap.SetTimeLimit(1);
            ComPtr<IMediaEventSink> sink;
            ASSERT_EQ(cap.Graph().as(sink), S_OK);
            sinks.push_back(sink);
        });
    }
    ASSERT_EQ(int(sinks.size()), c.cameras);

    std::atomic<bool> stop{false};
    std::vector<std::thread> streaming;
    for (const auto& sink : sinks) {
        streaming.emplace_back([&stop, sink, period = c.eventPeriodMs] {
            for (long state = 1; !stop; state = 1 - state) {
                sink->Notify(EC_DETECTION_CHANGED, 2, state);
                std::this_thread::sleep_for(std::chrono::milliseconds(period));
            }
        });
    }

    TRecordingControl control(&db_, channels_);
    for (int i = 0; i < c.switches; ++i) {
        control.StartStopCapture(true);
        for (int id = 1; id <= c.cameras; ++id) EXPECT_TRUE(status(id).RecordToFile) << id;
        // Long enough for ticks (files split every second) and several detection changes.
        spinUntil([] { return false; }, 1300);
        control.StartStopCapture(false);
        for (int id = 1; id <= c.cameras; ++id) {
            EXPECT_FALSE(status(id).RecordToFile) << id;
            EXPECT_EQ(status(id).State, 2) << id;  // the preview goes on
        }
    }
    stop = true;
    for (std::thread& t : streaming) t.join();

    EXPECT_EQ(countEvents("Przechwytywanie uruchomione"), c.switches);
    EXPECT_EQ(countEvents("Przechwytywanie zatrzymane"), c.switches);
    EXPECT_GE(countEvents("Detekcja ruchu."), c.cameras);
    for (int id = 1; id <= c.cameras; ++id) {
        const QStringList files = wmvFiles(folders[size_t(id - 1)]);
        EXPECT_FALSE(files.isEmpty()) << "camera " << id;
        for (const QString& name : files)
            EXPECT_GT(QFileInfo(QDir(folders[size_t(id - 1)]).filePath(name)).size(), 0) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchUnderEventsTest,
                         ::testing::Values(SwitchCase{"Continuous", 3, false, false, 3, 250},
                                           SwitchCase{"OnDetection", 4, true, false, 3, 300},
                                           SwitchCase{"BridgeChannels", 3, true, true, 2, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
