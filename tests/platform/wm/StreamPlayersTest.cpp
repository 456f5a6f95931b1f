// The live stream with the players people use: VLC (run as a normal user, its stream output
// written to a file) and ffmpeg, over mmsh:// and http:// at once while the camera records, each
// for a live window of more than ten seconds. What each player received is judged by ffprobe:
// at least 95 % of the frames of ten seconds, starting at a key frame.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "WmTestSupport.h"
#include "WriterRig.h"
#include "platform/wm/WriterNetworkSink.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace std::chrono_literals;

constexpr int kFps = 15;
constexpr int kWindowSeconds = 10;
constexpr int kMinFrames = kFps * kWindowSeconds * 95 / 100;

bool haveVlc() { return ::access("/usr/bin/cvlc", X_OK) == 0 && ::access("/usr/sbin/runuser", X_OK) == 0; }

// VLC as the user "nobody" plays `url` for `seconds` of wall-clock time (then is asked to quit, as
// a user closing it) and writes what it received into `out`. Not --run-time: VLC measures that on
// the stream's own clock, which for a live stream runs since the station started streaming.
void vlcRecord(const std::string& url, const std::string& out, int seconds) {
    runCommand("runuser -u nobody -- timeout -s INT -k 10 " + std::to_string(seconds) +
               " cvlc -q -I dummy --no-media-library --play-and-exit " + shellQuote(url) + " --sout " +
               shellQuote("#std{access=file,mux=asf,dst=" + out + "}") + " >/dev/null 2>&1");
}

// ffmpeg reads `url` live for `seconds` of stream time and copies it into `out`.
void ffmpegRecord(const std::string& url, const std::string& out, int seconds) {
    runCommand("timeout -s KILL " + std::to_string(seconds + 25) + " ffmpeg -nostdin -v error -i " + shellQuote(url) +
               " -t " + std::to_string(seconds) + " -map 0 -c copy -f asf -y " + shellQuote(out) + " >/dev/null 2>&1");
}

struct Received {
    int frames = -1;
    bool startsAtKeyFrame = false;
};

Received judge(const std::string& file) {
    Received r;
    r.frames = countVideoFrames(file);
    const std::vector<bool> keys = videoPacketKeyFlags(file);
    r.startsAtKeyFrame = !keys.empty() && keys.front();
    return r;
}

// A camera's writer streaming on a port of its own, fed in real time once started; a folder that
// VLC, running as "nobody", may write into.
class StreamPlayers : public ::testing::Test {
protected:
    void SetUp() override {
        dir = folders.root() + "/players";
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        ::chmod(folders.root().c_str(), 0755);
        ::chmod(dir.c_str(), 0777);
        ASSERT_EQ(WMCreateWriterNetworkSink(sink.put()), S_OK);
        ASSERT_EQ(rig.advanced->AddSink(sink.get()), S_OK);
        ASSERT_EQ(sink->SetMaximumClients(50), S_OK);
        ASSERT_EQ(sink->Open(&port), S_OK);
    }
    void start() {
        ASSERT_EQ(rig.run(), S_OK);
        feed = std::make_unique<LiveFeed>(rig, kFps);
    }
    void TearDown() override {
        feed.reset();
        EXPECT_EQ(sink->Close(), S_OK);
    }

    TestFolders folders;
    std::string dir;
    WriterRig rig{1, 320, 240};
    ComPtr<IWMWriterNetworkSink> sink;
    DWORD port = 0;
    std::unique_ptr<LiveFeed> feed;
};

}  // namespace

TEST_F(StreamPlayers, VlcAndFfmpegPlayMmshAndHttpLiveWhileTheCameraRecords) {
    if (!haveVlc()) GTEST_SKIP() << "VLC (cvlc) is not installed";
    ComPtr<StatusRecorder> recorder(new StatusRecorder());
    ComPtr<IWMWriterFileSink3> recording = rig.openFileSink(dir + "/recording.wmv", recorder.get());
    start();
    std::this_thread::sleep_for(5s);  // the viewers join a stream that has been running for a while

    const std::string p = std::to_string(port);
    const int seconds = kWindowSeconds + 2;
    // VLC gets its start-up (caching, probing) on top of the window.
    auto vlcMmsh = std::async(std::launch::async, [&] { vlcRecord("mmsh://127.0.0.1:" + p + "/", dir + "/vlc-mmsh.asf", seconds + 4); });
    auto vlcHttp = std::async(std::launch::async, [&] { vlcRecord("http://127.0.0.1:" + p + "/", dir + "/vlc-http.asf", seconds + 4); });
    auto ffMmsh = std::async(std::launch::async, [&] { ffmpegRecord("mmsh://127.0.0.1:" + p + "/", dir + "/ff-mmsh.asf", seconds); });
    auto ffHttp = std::async(std::launch::async, [&] { ffmpegRecord("http://127.0.0.1:" + p + "/", dir + "/ff-http.asf", seconds); });
    vlcMmsh.get();
    vlcHttp.get();
    ffMmsh.get();
    ffHttp.get();

    for (const char* name : {"vlc-mmsh", "vlc-http", "ff-mmsh", "ff-http"}) {
        const Received r = judge(dir + "/" + name + ".asf");
        std::printf("%s: %d frames (at least %d wanted), first a key frame: %s\n", name, r.frames, kMinFrames,
                    r.startsAtKeyFrame ? "yes" : "no");
        EXPECT_GE(r.frames, kMinFrames) << name;
        EXPECT_TRUE(r.startsAtKeyFrame) << name;
    }
    rig.closeAndRemove(recording.get());
    EXPECT_GT(countVideoFrames(dir + "/recording.wmv"), kMinFrames);
}

// VLC tries "mms://" over MMS/TCP first; the server must turn that down at once so that VLC falls
// back to MMSH on the same port and plays.
TEST_F(StreamPlayers, VlcFallsBackFromMmsToMmshAndPlays) {
    if (!haveVlc()) GTEST_SKIP() << "VLC (cvlc) is not installed";
    start();
    vlcRecord("mms://127.0.0.1:" + std::to_string(port) + "/", dir + "/vlc-mms.asf", 10);
    const Received r = judge(dir + "/vlc-mms.asf");
    std::printf("vlc over mms://: %d frames\n", r.frames);
    EXPECT_GE(r.frames, kFps * 4);
    EXPECT_TRUE(r.startsAtKeyFrame);
}

namespace {

uint64_t le(const std::string& s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
    return v;
}

// Sends a request and reads until `bytes` arrived or the server closed.
std::string exchange(DWORD port, const std::string& request, size_t bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buf[8192];
        while (out.size() < bytes) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

// The MMSH exchange as a Windows Media client sees it: the describing request gets the broadcast
// Pragma and the framed header of a live broadcast (no duration, not seekable) and is closed; the
// playing request gets the header again, then data chunks numbered one after another, each an
// ASF packet of the header's packet size.
TEST_F(StreamPlayers, MmshFramingSequenceNumbersPacketSizeAndBroadcastHeader) {
    start();
    std::this_thread::sleep_for(1000ms);

    const std::string describe = exchange(port,
                                          "GET / HTTP/1.0\r\nUser-Agent: NSPlayer/4.1.0.3856\r\n"
                                          "Pragma: no-cache,rate=1.000000,stream-time=0,request-context=1\r\n\r\n",
                                          1 << 20);
    const size_t body = describe.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_NE(describe.substr(0, body).find("Pragma: features=\"broadcast\""), std::string::npos);
    const std::string header = describe.substr(body + 4);
    ASSERT_GE(header.size(), 12u);
    EXPECT_EQ(le(header, 0, 2), 0x4824u);                    // "$H"
    EXPECT_EQ(le(header, 2, 2) + 4, header.size());          // the one chunk, then closed
    EXPECT_EQ(le(header, 10, 2), le(header, 2, 2));          // the length repeated
    const char fileProperties[] = "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65";
    const size_t fp = header.find(std::string(fileProperties, 16));
    ASSERT_NE(fp, std::string::npos);
    EXPECT_EQ(le(header, fp + 64, 8), 0u);  // play duration
    EXPECT_EQ(le(header, fp + 72, 8), 0u);  // send duration
    EXPECT_EQ(le(header, fp + 88, 4), 1u);  // broadcast, not seekable
    const uint64_t packetSize = le(header, fp + 92, 4);
    EXPECT_EQ(packetSize, le(header, fp + 96, 4));
    ASSERT_GT(packetSize, 0u);

    const std::string play = exchange(port,
                                      "GET / HTTP/1.0\r\nUser-Agent: NSPlayer/4.1.0.3856\r\n"
                                      "Pragma: no-cache,rate=1.000000,request-context=2\r\nPragma: xPlayStrm=1\r\n"
                                      "Pragma: stream-switch-count=2\r\nPragma: stream-switch-entry=ffff:1:0 ffff:2:0 \r\n\r\n",
                                      200000);
    const size_t playBody = play.find("\r\n\r\n");
    ASSERT_NE(playBody, std::string::npos);
    size_t at = playBody + 4, dataChunks = 0;
    uint64_t lastSequence = 0;
    while (at + 12 <= play.size()) {
        const uint64_t type = le(play, at, 2), length = le(play, at + 2, 2);
        if (at + 4 + length > play.size()) break;
        EXPECT_EQ(le(play, at + 10, 2), length);
        if (type == 0x4424) {  // "$D"
            EXPECT_EQ(length - 8, packetSize);
            const uint64_t sequence = le(play, at + 4, 4);
            if (dataChunks > 0) {
                EXPECT_EQ(sequence, lastSequence + 1);
            }
            lastSequence = sequence;
            ++dataChunks;
        } else {
            EXPECT_EQ(type, 0x4824u);
            EXPECT_EQ(dataChunks, 0u);  // the header comes first
        }
        at += 4 + length;
    }
    EXPECT_GT(dataChunks, 10u);
}
