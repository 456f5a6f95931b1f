// The network sink with real clients: ffmpeg over mmsh:// and over http:// at once, the client
// limit, addresses in the reports, a client that stops reading, a port in use, Close.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "WmTestSupport.h"
#include "WriterRig.h"
#include "platform/wm/WriterNetworkSink.h"

namespace {

// Opens a TCP connection to the sink on loopback and sends a GET at once, so the sink sees a
// client without any read on this side. Returns the descriptor, which the caller must close, or -1
// when the connection is refused.
int connectTo(DWORD port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The size has to be set before connect, because TCP settles its window scaling during the
    // handshake. Zero keeps the system default.
    if (receiveBuffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Bounds every recv on this socket to five seconds, so a silent server makes a test fail
    // instead of hang.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const char* get = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a connection already closed by the peer into an error return; a SIGPIPE
    // would end the whole test process.
    [[maybe_unused]] ssize_t n = ::send(fd, get, std::strlen(get), MSG_NOSIGNAL);
    return fd;
}

// May return more than `atLeast`, since a whole chunk of up to 4096 bytes is appended, or less
// when the stream ends first. Callers have to cope with a short result.
std::string readSome(int fd, size_t atLeast) {
    std::string out;
    char buf[4096];
    while (out.size() < atLeast) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is the peer's orderly close; a negative value is an error, including the receive
        // timeout.
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

// Frames decoded by an ffmpeg client of `url` (it stops after `frames`).
int ffmpegClientFrames(const std::string& url, int frames) {
    std::string out = runCommand("timeout 25 ffmpeg -nostdin -v error -i " + url + " -frames:v " +
                                 std::to_string(frames) + " -f null - -progress pipe:1 2>/dev/null");
    // The progress output repeats its counters, so only the last one is final: "frame=12 ...
    // frame=40" gives 40, read 6 characters past the match. No counter at all gives -1.
    const size_t at = out.rfind("frame=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

}  // namespace

TEST(NetworkSink, ServesMmshAndHttpClientsAtOnceUpToTheLimit) {
    WriterRig rig(1, 320, 240);
    ComPtr<StatusRecorder> recorder(new StatusRecorder());
    ComPtr<IWMWriterNetworkSink> sink;
    ASSERT_EQ(WMCreateWriterNetworkSink(sink.put()), S_OK);
    ASSERT_EQ(rig.advanced->AddSink(sink.get()), S_OK);
    // Registered before Open, so that no client can connect unreported.
    ASSERT_EQ(sink.as<IWMRegisterCallback>()->Advise(recorder.get(), nullptr), S_OK);
    ASSERT_EQ(sink->SetMaximumClients(2), S_OK);
    DWORD port = 0;
    ASSERT_EQ(sink->Open(&port), S_OK);
    ASSERT_NE(port, 0u);
    ASSERT_EQ(rig.run(), S_OK);
    LiveFeed streaming(rig, 15);

    const std::string p = std::to_string(port);
    // The futures are declared after `p` and `streaming`, so they are destroyed first. As a
    // std::async future waits for its task, the captured references stay valid even if an
    // assertion leaves the test early.
    auto mmsh = std::async(std::launch::async, [&] { return ffmpegClientFrames("mmsh://127.0.0.1:" + p + "/", 40); });
    auto http = std::async(std::launch::async, [&] { return ffmpegClientFrames("http://127.0.0.1:" + p + "/", 40); });
    // Both places must be taken before the third connection, or that one could be let in instead
    // of an ffmpeg client.
    ASSERT_TRUE(recorder->waitForClients(2, 15000));
    // A third viewer is refused while both are connected.
    const int third = connectTo(port);
    ASSERT_GE(third, 0);
    EXPECT_EQ(readSome(third, 12).substr(0, 12), "HTTP/1.0 503");
    ::close(third);

    EXPECT_EQ(mmsh.get(), 40);
    EXPECT_EQ(http.get(), 40);
    // Four reports are two connects and two disconnects; the refused viewer must add none.
    ASSERT_TRUE(recorder->waitForClients(4, 10000));
    int connects = 0, disconnects = 0;
    for (const auto& c : recorder->clients()) {
        EXPECT_EQ(c.address, "127.0.0.1");
        connects += c.status == WMT_CLIENT_CONNECT_EX;
        disconnects += c.status == WMT_CLIENT_DISCONNECT_EX;
    }
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(disconnects, 2);
    EXPECT_EQ(sink->Close(), S_OK);
}

TEST(NetworkSink, AClientThatStopsReadingIsDroppedWithoutHoldingBackTheOthers) {
    WriterRig rig(2, 640, 480);
    ComPtr<StatusRecorder> recorder(new StatusRecorder());
    ComPtr<IWMWriterNetworkSink> sink;
    ASSERT_EQ(WMCreateWriterNetworkSink(sink.put()), S_OK);
    rig.advanced->AddSink(sink.get());
    sink.as<IWMRegisterCallback>()->Advise(recorder.get(), nullptr);
    DWORD port = 0;
    ASSERT_EQ(sink->Open(&port), S_OK);
    ASSERT_EQ(rig.run(), S_OK);

    // With a small receive buffer and no reads, the sink's data for this client soon has nowhere
    // to go.
    const int stalled = connectTo(port, 4096);  // never reads
    const int reader = connectTo(port);
    ASSERT_TRUE(recorder->waitForClients(2));
    std::atomic<size_t> readBytes{0};
    std::atomic<bool> done{false};
    std::thread drain([&] {
        char buf[65536];
        while (!done) {
            const ssize_t n = ::recv(reader, buf, sizeof buf, 0);
            if (n <= 0) break;
            readBytes += size_t(n);
        }
    });
    // Frames go in as fast as the writer takes them; the stalled client must go, the writer must not wait.
    int64_t i = 0;
    // Ends at the third report, or after 3000 frames (120 s of stream time at 400000 units of 100
    // ns). `i` outlives the loop so that the later pushes continue the numbering.
    for (; i < 3000 && recorder->clients().size() < 3; ++i) ASSERT_EQ(rig.pushFrame(i, 400000), S_OK);
    ASSERT_EQ(recorder->clients().size(), 3u);
    EXPECT_EQ(recorder->clients()[2].status, WMT_CLIENT_DISCONNECT_EX);
    // Taken after the drop, so a higher count later means bytes that arrived without the stalled
    // client.
    const size_t before = readBytes.load();
    for (int64_t k = 0; k < 50; ++k) ASSERT_EQ(rig.pushFrame(i + k, 400000), S_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readBytes.load() <= before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(readBytes.load(), before);  // the reader is still served
    // Close disconnects everyone: the reader sees the end of its stream.
    EXPECT_EQ(sink->Close(), S_OK);
    // Close makes recv return 0, which ends the thread. The descriptors are closed only after the
    // join, so recv cannot meet a reused number.
    drain.join();
    done = true;
    ::close(stalled);
    ::close(reader);
    EXPECT_EQ(recorder->clients().size(), 4u);
}

TEST(NetworkSink, APortInUseIsAClearError) {
    ComPtr<IWMWriterNetworkSink> first, second;
    WMCreateWriterNetworkSink(first.put());
    WMCreateWriterNetworkSink(second.put());
    DWORD port = 0;
    ASSERT_EQ(first->Open(&port), S_OK);
    // Open also writes to its argument, so a copy keeps `port` intact for the URL check.
    DWORD same = port;
    EXPECT_EQ(second->Open(&same), NS_E_PORT_IN_USE);
    std::string url;
    // The failed Open must leave the second sink closed but usable, as it is opened again below.
    EXPECT_EQ(second->GetHostURL(&url), NS_E_SINK_NOT_OPEN);
    EXPECT_EQ(first->GetHostURL(&url), S_OK);
    // The colon and slash pin the whole number: 8080 would not match inside 80801.
    EXPECT_NE(url.find(":" + std::to_string(port) + "/"), std::string::npos);
    EXPECT_EQ(first->Close(), S_OK);
    EXPECT_EQ(second->Open(&same), S_OK);  // free again after Close
    EXPECT_EQ(second->Close(), S_OK);
}
