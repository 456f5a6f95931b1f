// Playback source: a recording rendered in a real filter graph; a seek shows the frame at the
// position (compared with ffmpeg's own decoding), the stop position ends with EC_COMPLETE, a
// snapshot picture gives one frame, and broken or unknown files are clear errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "WmTestSupport.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/FilterGraph.h"
#include "platform/wm/AsfWriter.h"
#include "platform/wm/MediaFileSource.h"
#include "tests/support/FilterHarness.h"
#include "tests/support/TestFolders.h"

namespace {

constexpr int kW = 320, kH = 240;

// The local ComPtr gives back its reference on return, so the result is a borrowed pointer that
// relies on the filter keeping its pins. A null result means that FindPin failed, which the graph
// below takes as "this file has no such stream".
IPin* pinNamed(IBaseFilter* f, const char* id) {
    ComPtr<IPin> pin;
    return SUCCEEDED(f->FindPin(id, pin.put())) ? pin.get() : nullptr;
}

// Builds source to video sink, plus a null renderer when the source has sound. An ASSERT cannot
// leave a constructor, so failures are only recorded here, and each test checks `source` before it
// goes on.
struct PlaybackGraph {
    explicit PlaybackGraph(const std::string& file) {
        registerWindowsMediaClasses();
        EXPECT_EQ(createInstance(CLSID_FilterGraph, graph), S_OK);
        graph.as<IMediaFilter>()->SetSyncSource(nullptr);  // as fast as the sinks take it
        HRESULT h = graph->AddSourceFilter(file.c_str(), "source", source.put());
        EXPECT_EQ(h, S_OK);
        // Without a source there are no pins to look up, and pinNamed would call FindPin through a
        // null pointer.
        if (FAILED(h)) return;
        graph->AddFilter(video.get(), "video sink");
        EXPECT_EQ(graph->ConnectDirect(pinNamed(source.get(), "Video"), video->pin(), nullptr), S_OK);
        // A file without an Audio pin is not an error: `audio` then stays null, which the snapshot
        // test checks.
        if (IPin* audioOut = pinNamed(source.get(), "Audio")) {
            EXPECT_EQ(createInstance(CLSID_NullRenderer, audio), S_OK);
            graph->AddFilter(audio.get(), "audio renderer");
            EXPECT_EQ(graph->ConnectDirect(audioOut, pinNamed(audio.get(), "In"), nullptr), S_OK);
        }
    }
    // The destructor body runs before the members are released, so the graph is stopped while the
    // source and both sinks still exist.
    ~PlaybackGraph() {
        if (graph) graph.as<IMediaControl>()->Stop();
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source, audio;
    ComPtr<TestCaptureSink> video{new TestCaptureSink()};
};

// Every frame of the file as ffmpeg decodes it, top row first, BGRA.
std::vector<std::vector<uint8_t>> referenceFrames(const std::string& file) {
    // Passthrough makes ffmpeg neither repeat nor drop frames to even out the rate, so the
    // position in this list can be compared with the packet index from frameAt.
    std::string raw = runCommand("timeout 20 ffmpeg -v error -i " + shellQuote(file) +
                                 " -vsync passthrough -f rawvideo -pix_fmt bgra - 2>/dev/null");
    // 320 x 240 x 4 = 307200 bytes for one picture.
    const size_t size = size_t(kW) * kH * 4;
    std::vector<std::vector<uint8_t>> frames;
    // A partial picture at the end of the output is left out. Failed decoding with no output gives
    // an empty list, which the caller's count check catches.
    for (size_t at = 0; at + size <= raw.size(); at += size)
        frames.emplace_back(raw.begin() + long(at), raw.begin() + long(at + size));
    return frames;
}

// Index of the video frame whose time span holds `seconds` (by the packet times ffprobe reads).
size_t frameAt(const std::string& file, double seconds) {
    // The csv form with p=0 prints the bare time without a section name, so each line can go
    // straight to atof.
    std::string out =
        runCommand("timeout 20 ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 " +
                   shellQuote(file) + " 2>/dev/null");
    std::vector<double> times;
    // Splits at line ends. Empty lines are skipped, and a last line without a line end still
    // counts.
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (end > at) times.push_back(std::atof(out.substr(at, end - at).c_str()));
        at = end + 1;
    }
    // Packets are listed in file order, while referenceFrames lists pictures in display order;
    // sorting the times brings the two into line.
    std::sort(times.begin(), times.end());
    size_t index = 0;
    // Keeps the last frame that starts at or before the position. The small tolerance lets a frame
    // starting exactly there count despite rounding: at 15 fps from 0, frame 24 starts at 24/15 =
    // 1.6 s. With no times, or a position before the first one, the result is 0.
    for (size_t i = 0; i < times.size(); ++i)
        if (times[i] <= seconds + 1e-6) index = i;
    return index;
}

// Mean absolute difference of a bottom-up BGRA picture and a top-down reference.
double difference(const std::vector<BYTE>& bottomUp, const std::vector<uint8_t>& topDown) {
    // Row y of the reference is compared with row kH - 1 - y of the sample, so y = 0 reads row
    // 239. Only the three colour bytes count, the fourth is skipped, hence the divisor of 320 x
    // 240 x 3. The result lies between 0 and 255, and both buffers must hold a full picture.
    double sum = 0;
    const size_t row = size_t(kW) * 4;
    for (int y = 0; y < kH; ++y)
        for (size_t x = 0; x < row; x += 4)
            for (int c = 0; c < 3; ++c)
                sum +=
                    std::abs(int(bottomUp[size_t(kH - 1 - y) * row + x + c]) - int(topDown[size_t(y) * row + x + c]));
    return sum / (double(kW) * kH * 3);
}

class MediaFileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = folders_.root() + "/2024-05-05-[Kamera_1]-10-20-00.wmv";
        ASSERT_TRUE(makeReferenceAsf(file_, 3));
    }
    TestFolders folders_;
    std::string file_;
};

}  // namespace

TEST_F(MediaFileSourceTest, SeekShowsTheFrameAtThePosition) {
    const auto reference = referenceFrames(file_);
    ASSERT_EQ(reference.size(), 45u);
    PlaybackGraph g(file_);
    ASSERT_TRUE(g.source);
    ComPtr<IMediaSeeking> seeking = g.graph.as<IMediaSeeking>();
    int64_t duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(double(duration) / 1e7, 3.0, 0.15);
    // Positions are in units of 100 ns, so this is 1.6 s. It is set before Run, so the first
    // sample received must already come from there.
    int64_t at = 16000000;
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(g.graph.as<IMediaControl>()->Run(), S_OK);
    ASSERT_TRUE(g.video->pin()->waitForSamples(3));
    auto got = g.video->pin()->received();
    EXPECT_EQ(got[0].start, 0);  // stream time restarts at the position
    EXPECT_TRUE(got[0].discontinuity);
    // Looks for the closest of all 45 reference pictures instead of testing only the expected one,
    // so a seek that is one frame off shows up as a different index.
    size_t best = 0;
    double bestDiff = 1e9;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = difference(got[0].data, reference[i]);
        if (d < bestDiff) bestDiff = d, best = i;
    }
    EXPECT_EQ(best, frameAt(file_, 1.6));
    // frameAt gives 0 when ffprobe prints nothing; this bound keeps two wrong zeros from agreeing.
    EXPECT_GT(best, 20u);
    EXPECT_LT(bestDiff, 3.0);

    // A second seek while running, backwards.
    at = 5000000;
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    // The seek's first sample is the second one marked as a discontinuity.
    auto marked = [](const std::vector<TestCapturePin::Received>& all) {
        std::vector<size_t> m;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].discontinuity) m.push_back(i);
        return m;
    };
    // Samples from before the seek stay in the sink's list and more may still arrive, so a plain
    // sample count would not tell where the new position begins.
    ASSERT_TRUE(g.video->pin()->waitUntil([&](const auto& all) { return marked(all).size() >= 2; }));
    got = g.video->pin()->received();
    const auto& first = got[marked(got)[1]];
    EXPECT_EQ(first.start, 0);
    // `best` needs no reset: a difference is at most 255, so the first reference picture replaces
    // it.
    bestDiff = 1e9;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = difference(first.data, reference[i]);
        if (d < bestDiff) bestDiff = d, best = i;
    }
    // 0.5 s falls between frame 7 (7/15 = 0.467 s) and frame 8 (8/15 = 0.533 s), so at an even 15
    // fps the index is 7.
    EXPECT_EQ(best, frameAt(file_, 0.5));
    EXPECT_LT(bestDiff, 3.0);
}

TEST_F(MediaFileSourceTest, StopPositionEndsWithComplete) {
    PlaybackGraph g(file_);
    ASSERT_TRUE(g.source);
    ComPtr<IMediaSeeking> seeking = g.graph.as<IMediaSeeking>();
    int64_t start = 0, stop = 10000000;  // the first second: frames 0..14
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    int64_t reported = 0;
    seeking->GetStopPosition(&reported);
    EXPECT_EQ(reported, stop);
    ASSERT_EQ(g.graph.as<IMediaControl>()->Run(), S_OK);
    long code = 0;
    ASSERT_EQ(g.graph.as<IMediaEvent>()->WaitForCompletion(15000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The count below is final only once the sink itself has seen the end of the stream.
    ASSERT_TRUE(g.video->pin()->waitForEndOfStream());
    // Frame 15 would start at 15/15 = 1 s, exactly the stop position, so the stop position itself
    // is excluded.
    EXPECT_EQ(g.video->pin()->receivedCount(), 15u);
}

TEST_F(MediaFileSourceTest, SnapshotPictureGivesOneFrame) {
    const std::string bmp = folders_.root() + "/2024-05-05-[Kamera_1]-10-20-00.bmp";
    int status = 0;
    runCommand("timeout 20 ffmpeg -v error -y -f lavfi -i testsrc=s=320x240:d=1 -frames:v 1 " + shellQuote(bmp),
               &status);
    ASSERT_EQ(status, 0);
    PlaybackGraph g(bmp);
    ASSERT_TRUE(g.source);
    EXPECT_FALSE(g.audio);
    ASSERT_EQ(g.graph.as<IMediaControl>()->Run(), S_OK);
    // Waiting for the end, not for the first sample, is what shows that no second frame follows.
    ASSERT_TRUE(g.video->pin()->waitForEndOfStream());
    auto got = g.video->pin()->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data.size(), size_t(kW) * kH * 4);
}

TEST_F(MediaFileSourceTest, BrokenAndUnknownFilesAreClearErrors) {
    const std::vector<uint8_t> good = readWholeFile(file_);
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::string p = folders_.root() + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is used.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return p;
    };
    // The last three cases hold the same 500 bytes and differ only in name, so the different
    // errors show that the extension takes part in choosing how a file is read. The first 300
    // bytes of a good recording count as truncated, not as invalid.
    const struct {
        std::string file;
        HRESULT expected;
    } cases[] = {
        {folders_.root() + "/missing.wmv", HRESULT_FILE_NOT_FOUND},
        {write("truncated.wmv", {good.begin(), good.begin() + 300}), NS_E_ASF_FILE_TRUNCATED},
        {write("text.wmv", std::vector<uint8_t>(500, 'a')), NS_E_INVALID_ASF_FILE},
        {write("notes.txt", std::vector<uint8_t>(500, 'a')), VFW_E_UNKNOWN_FILE_TYPE},
        {write("picture.jpg", std::vector<uint8_t>(500, 'a')), VFW_E_INVALID_FILE_FORMAT},
    };
    // PlaybackGraph does this for the other tests; here the graphs are created directly, so the
    // classes must be registered first.
    registerWindowsMediaClasses();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(createInstance(CLSID_FilterGraph, graph), S_OK);
        EXPECT_EQ(graph->RenderFile(c.file.c_str(), nullptr), c.expected);
    }
}
