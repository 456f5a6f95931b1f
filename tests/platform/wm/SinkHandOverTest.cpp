// Handing the writer's data from one file sink to the next (IWMWriterSinkHandOver): the old
// file gets every frame until the new one has written its first key frame, and none after it,
// also while frames keep arriving on another thread and when the writer stops mid-way.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WmTestSupport.h"
#include "WriterRig.h"
#include "platform/wm/AsfWriter.h"
#include "tests/support/TestFolders.h"

namespace {

constexpr REFERENCE_TIME kInterval = 400000;  // 25 fps, as the profile

// Every file starts with a key frame; returns the video frames of all files together.
int framesInFiles(const std::vector<std::string>& files) {
    int total = 0;
    for (const std::string& f : files) {
        const std::vector<bool> keys = videoPacketKeyFlags(f);
        EXPECT_FALSE(keys.empty()) << f;
        if (!keys.empty()) {
            EXPECT_TRUE(keys[0]) << f;
        }
        const int n = countVideoFrames(f);
        EXPECT_GT(n, 0) << f;
        total += std::max(n, 0);
    }
    return total;
}

// As the capture object splits a file: the next sink is opened, handed the data, and the old one
// is closed once it gets no more.
ComPtr<IWMWriterFileSink3> split(WriterRig& rig, IWMWriterFileSink3* old, const std::string& path,
                                 StatusRecorder* recorder) {
    ComPtr<IWMWriterFileSink> next;
    EXPECT_EQ(WMCreateWriterFileSink(next.put()), S_OK);
    EXPECT_EQ(next.as<IWMRegisterCallback>()->Advise(recorder, nullptr), S_OK);
    EXPECT_EQ(next->Open(path.c_str()), S_OK);
    auto handOver = rig.advanced.as<IWMWriterSinkHandOver>();
    EXPECT_EQ(handOver->HandOverSink(old, next.get()), S_OK);
    EXPECT_EQ(handOver->WaitForHandOver(old, 10000), S_OK);
    EXPECT_EQ(rig.advanced->RemoveSink(old), S_OK);
    EXPECT_EQ(old->Close(), S_OK);
    return next.as<IWMWriterFileSink3>();
}

}  // namespace

class SinkHandOverTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return folders_.root() + "/" + name; }
    TestFolders folders_;
};

// The new sink joins before it is open: it passes over what arrives, so the old one keeps it all;
// its Open asks for a key frame, which is the first frame it writes and the first the old misses.
TEST_F(SinkHandOverTest, OldSinkGetsEveryFrameUntilTheNewOneWroteItsKeyFrame) {
    WriterRig rig(2, 320, 240);  // key frames every 5 s: only the requested one can start the new file
    ComPtr<StatusRecorder> recorder(new StatusRecorder());
    auto handOver = rig.advanced.as<IWMWriterSinkHandOver>();
    ASSERT_TRUE(handOver);
    const std::string first = path("first.wmv"), second = path("second.wmv");
    ComPtr<IWMWriterFileSink3> old = rig.openFileSink(first, recorder.get());
    ASSERT_EQ(rig.run(), S_OK);
    int64_t i = 0;
    for (; i < 20; ++i) ASSERT_EQ(rig.pushFrame(i, kInterval), S_OK);

    ComPtr<IWMWriterFileSink> next;
    ASSERT_EQ(WMCreateWriterFileSink(next.put()), S_OK);
    ASSERT_EQ(next.as<IWMRegisterCallback>()->Advise(recorder.get(), nullptr), S_OK);
    ASSERT_EQ(handOver->HandOverSink(old.get(), next.get()), S_OK);
    for (; i < 30; ++i) ASSERT_EQ(rig.pushFrame(i, kInterval), S_OK);
    EXPECT_EQ(handOver->WaitForHandOver(old.get(), 0), S_FALSE);
    ASSERT_EQ(next->Open(second.c_str()), S_OK);
    EXPECT_EQ(handOver->WaitForHandOver(old.get(), 0), S_FALSE);  // nothing written by the new one yet
    for (; i < 50; ++i) ASSERT_EQ(rig.pushFrame(i, kInterval), S_OK);
    EXPECT_EQ(handOver->WaitForHandOver(old.get(), 0), S_OK);
    DWORD sinks = 0;
    ASSERT_EQ(rig.advanced->GetSinkCount(&sinks), S_OK);
    EXPECT_EQ(sinks, 1u);  // the old one left the list, though it is still open
    EXPECT_EQ(rig.advanced->RemoveSink(old.get()), S_OK);
    EXPECT_EQ(old->Close(), S_OK);
    rig.endOfStream();
    EXPECT_TRUE(rig.graph->waitForEvent(EC_COMPLETE));
    rig.stop();

    EXPECT_EQ(countVideoFrames(first), 30);
    EXPECT_EQ(countVideoFrames(second), 20);
    EXPECT_EQ(framesInFiles({first, second}), 50);
    ASSERT_EQ(recorder->closed().size(), 2u);
    EXPECT_EQ(recorder->closed()[0].file, first);
    EXPECT_EQ(recorder->closed()[1].file, second);
}

TEST_F(SinkHandOverTest, RefusesWhatIsNotAHandOver) {
    WriterRig rig(2, 320, 240, false);
    auto handOver = rig.advanced.as<IWMWriterSinkHandOver>();
    ComPtr<IWMWriterFileSink3> a = rig.openFileSink(path("a.wmv"), nullptr);
    ComPtr<IWMWriterFileSink> b, c;
    ASSERT_EQ(WMCreateWriterFileSink(b.put()), S_OK);
    ASSERT_EQ(WMCreateWriterFileSink(c.put()), S_OK);
    ASSERT_EQ(rig.run(), S_OK);
    struct Case {
        IWMWriterSink* outgoing;
        IWMWriterSink* incoming;
        HRESULT expected;
    };
    const Case cases[] = {
        {nullptr, b.get(), E_POINTER},    {a.get(), nullptr, E_POINTER},
        {a.get(), a.get(), E_INVALIDARG},                                    // one sink twice
        {b.get(), c.get(), E_INVALIDARG},                                    // the outgoing one is not the writer's
        {a.get(), b.get(), S_OK},         {a.get(), c.get(), E_INVALIDARG},  // already being handed over
    };
    for (const Case& k : cases) EXPECT_EQ(handOver->HandOverSink(k.outgoing, k.incoming), k.expected);
    // Removing the incoming sink cancels the hand-over: the old one is a plain sink again.
    ASSERT_EQ(rig.advanced->RemoveSink(b.get()), S_OK);
    EXPECT_EQ(handOver->WaitForHandOver(a.get(), 0), S_OK);
    DWORD sinks = 0;
    ASSERT_EQ(rig.advanced->GetSinkCount(&sinks), S_OK);
    EXPECT_EQ(sinks, 1u);
    for (int64_t i = 0; i < 5; ++i) ASSERT_EQ(rig.pushFrame(i, kInterval), S_OK);
    rig.stop();
    EXPECT_EQ(countVideoFrames(path("a.wmv")), 5);
}

// Frames pushed on a streaming thread as fast as the writer takes them while the owner's thread
// splits the recording three times: the files together hold each frame exactly once.
TEST_F(SinkHandOverTest, SplitsWhileFramesArriveOnAnotherThreadLoseAndRepeatNoFrame) {
    WriterRig rig(2, 320, 240);
    ComPtr<StatusRecorder> recorder(new StatusRecorder());
    std::vector<std::string> files{path("0.wmv")};
    ComPtr<IWMWriterFileSink3> sink = rig.openFileSink(files[0], recorder.get());
    ASSERT_EQ(rig.run(), S_OK);
    // The streaming thread keeps pushing until the last split is done, so that each hand-over
    // happens while frames arrive; then a few more for the last file.
    std::atomic<int64_t> pushed{0};
    std::atomic<bool> splitting{true};
    std::thread streaming([&] {
        int64_t i = 0;
        for (int64_t after = 0; splitting.load() || after < 20; ++i, after += !splitting.load()) {
            if (FAILED(rig.pushFrame(i, kInterval))) break;
            pushed = i + 1;
        }
    });
    for (int n = 1; n <= 3; ++n) {
        while (pushed.load() < n * 30) std::this_thread::yield();
        files.push_back(path(std::to_string(n) + ".wmv"));
        sink = split(rig, sink.get(), files.back(), recorder.get());
    }
    splitting = false;
    streaming.join();
    ASSERT_GE(pushed.load(), 110);
    rig.endOfStream();
    EXPECT_TRUE(rig.graph->waitForEvent(EC_COMPLETE));
    rig.stop();

    EXPECT_EQ(framesInFiles(files), pushed.load());
    ASSERT_EQ(recorder->closed().size(), files.size());
    for (size_t k = 0; k < files.size(); ++k) EXPECT_EQ(recorder->closed()[k].file, files[k]);
}

// The writer stops with a hand-over unfinished or finished but the old sink not yet removed:
// both files end (WMT_CLOSED each) and the waiting owner is released.
TEST_F(SinkHandOverTest, StoppingDuringAHandOverEndsBothFiles) {
    struct Case {
        const char* name;
        int framesAfterHandOver;  // 0: the new sink never wrote anything
        int oldFrames, newFrames;
    };
    const Case cases[] = {{"unfinished", 0, 10, 0}, {"finished", 6, 10, 6}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriterRig rig(2, 320, 240);
        ComPtr<StatusRecorder> recorder(new StatusRecorder());
        const std::string first = path(std::string(k.name) + "-old.wmv");
        const std::string second = path(std::string(k.name) + "-new.wmv");
        ComPtr<IWMWriterFileSink3> old = rig.openFileSink(first, recorder.get());
        ASSERT_EQ(rig.run(), S_OK);
        int64_t i = 0;
        for (; i < 10; ++i) ASSERT_EQ(rig.pushFrame(i, kInterval), S_OK);
        ComPtr<IWMWriterFileSink> next;
        ASSERT_EQ(WMCreateWriterFileSink(next.put()), S_OK);
        ASSERT_EQ(next.as<IWMRegisterCallback>()->Advise(recorder.get(), nullptr), S_OK);
        ASSERT_EQ(next->Open(second.c_str()), S_OK);
        auto handOver = rig.advanced.as<IWMWriterSinkHandOver>();
        ASSERT_EQ(handOver->HandOverSink(old.get(), next.get()), S_OK);
        for (; i < 10 + k.framesAfterHandOver; ++i) ASSERT_EQ(rig.pushFrame(i, kInterval), S_OK);
        std::thread owner([&] { EXPECT_EQ(handOver->WaitForHandOver(old.get(), 10000), S_OK); });
        rig.stop();
        owner.join();

        bool closed = false;
        EXPECT_EQ(old->IsClosed(&closed), S_OK);
        EXPECT_TRUE(closed);
        EXPECT_EQ(next.as<IWMWriterFileSink3>()->IsClosed(&closed), S_OK);
        EXPECT_TRUE(closed);
        EXPECT_EQ(recorder->closed().size(), 2u);
        EXPECT_EQ(countVideoFrames(first), k.oldFrames);
        if (k.newFrames > 0) {
            EXPECT_EQ(countVideoFrames(second), k.newFrames);
        }
        // The owner removes the old sink after its wait; the new one is then the writer's only sink.
        rig.advanced->RemoveSink(old.get());
        DWORD sinks = 0;
        ASSERT_EQ(rig.advanced->GetSinkCount(&sinks), S_OK);
        EXPECT_EQ(sinks, 1u);
    }
}

namespace {
int countAudioPackets(const std::string& path) {
    const std::string out = runCommand("ffprobe -v error -select_streams a -count_packets -show_entries "
                                       "stream=nb_read_packets -of csv=p=0 " +
                                       shellQuote(path));
    return out.empty() ? -1 : std::stoi(out);
}

// Pushes 50 frames with their sound into `first`, handing over to `second` after frame 20 when
// `second` is given; returns when both files are closed.
void recordFiftyFrames(const std::string& first, const std::string& second) {
    WriterRig rig(2, 320, 240);
    ComPtr<StatusRecorder> recorder(new StatusRecorder());
    ComPtr<IWMWriterFileSink3> sink = rig.openFileSink(first, recorder.get());
    ASSERT_EQ(rig.run(), S_OK);
    std::atomic<bool> splitDone{second.empty()};
    std::thread splitter;
    for (int64_t i = 0; i < 50; ++i) {
        ASSERT_EQ(rig.pushFrame(i, kInterval), S_OK);
        if (i == 20 && !second.empty())
            splitter = std::thread([&] {
                sink = split(rig, sink.get(), second, recorder.get());
                splitDone = true;
            });
    }
    if (splitter.joinable()) splitter.join();
    ASSERT_TRUE(splitDone);
    rig.endOfStream();
    EXPECT_TRUE(rig.graph->waitForEvent(EC_COMPLETE));
    rig.stop();
}
}  // namespace

// Sound is encoded behind the picture: what was stamped before the new file's key frame but comes
// out of the encoder after it still belongs to the old file.
TEST_F(SinkHandOverTest, SoundStampedBeforeTheSplitStaysInTheOldFile) {
    const std::string whole = path("whole.wmv"), first = path("first.wmv"), second = path("second.wmv");
    recordFiftyFrames(whole, "");
    recordFiftyFrames(first, second);
    const int reference = countAudioPackets(whole);
    ASSERT_GT(reference, 0);
    EXPECT_EQ(countAudioPackets(first) + countAudioPackets(second), reference);
    EXPECT_EQ(framesInFiles({first, second}), 50);
}
