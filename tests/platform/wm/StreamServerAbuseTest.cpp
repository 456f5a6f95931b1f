// The stream server against peers that try to starve it: idle and trickling connections, oversized
// requests, a flood of connection attempts, and a process that runs out of descriptors.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "WriterRig.h"
#include "platform/sys/FileLimit.h"
#include "platform/wm/WriterNetworkSink.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

ComPtr<IWMWriterNetworkSink> makeSink(const CWMWriterNetworkSink::Limits& limits, CWMWriterNetworkSink** raw) {
    auto* obj = new CWMWriterNetworkSink();
    obj->setLimits(limits);
    ComPtr<IWMWriterNetworkSink> sink;
    obj->nonDelegatingQueryInterface(IID_IWMWriterNetworkSink, sink.putVoid());
    if (raw) *raw = obj;
    return sink;
}

int connectLoopback(DWORD port, bool blocking = true) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// Reads until the peer closes (or resets) the connection or `limit` passes; returns what came.
std::string readUntilClosed(int fd, std::chrono::milliseconds limit, bool* closed) {
    std::string out;
    *closed = false;
    const auto deadline = Clock::now() + limit;
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    while (Clock::now() < deadline) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            out.append(buf, size_t(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            *closed = true;
            break;
        }
    }
    return out;
}

// utime + stime, in clock ticks, of the thread named `name` in process `pid`; -1 when none.
long threadCpuTicks(pid_t pid, const std::string& name) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string c;
        std::getline(comm, c);
        if (c != name) continue;
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(stat.substr(close + 2));
        std::string skip;
        for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
        long utime = 0, stime = 0;
        fields >> utime >> stime;
        return utime + stime;
    }
    return -1;
}

// Share of one processor the thread used over `span`.
double threadCpuShare(pid_t pid, const std::string& name, std::chrono::milliseconds span) {
    const long before = threadCpuTicks(pid, name);
    std::this_thread::sleep_for(span);
    const long after = threadCpuTicks(pid, name);
    if (before < 0 || after < 0) return -1;
    return double(after - before) / double(::sysconf(_SC_CLK_TCK)) / (double(span.count()) / 1000.0);
}

}  // namespace

// Each kind of abusive peer, against a server with a short request timeout; each is refused or
// closed, and a viewer that comes afterwards is answered at once.
TEST(StreamServerAbuse, AbusivePeersAreRefusedOrClosedAndViewersStillServed) {
    CWMWriterNetworkSink::Limits limits;
    limits.idleTimeout = 500ms;
    limits.maxPending = 8;
    CWMWriterNetworkSink* raw = nullptr;
    ComPtr<IWMWriterNetworkSink> sink = makeSink(limits, &raw);
    DWORD port = 0;
    ASSERT_EQ(sink->Open(&port), S_OK);

    struct Case {
        const char* name;
        std::function<void(int fd)> act;  // what the peer does after connecting
        const char* answer;               // expected start of the answer; "" = closed without one
    };
    const std::string longLine = "GET /" + std::string(20000, 'a') + " HTTP/1.0\r\n\r\n";
    std::string manyHeaders = "GET / HTTP/1.0\r\n";
    while (manyHeaders.size() < 20000) manyHeaders += "X-Filler: " + std::string(100, 'b') + "\r\n";
    manyHeaders += "\r\n";
    const Case cases[] = {
        {"idle, never sends", [](int) {}, ""},
        {"incomplete request line", [](int fd) { sendAll(fd, "GET / HTTP/1.0"); }, ""},
        {"trickles headers without ending them",
         [](int fd) {
             sendAll(fd, "GET / HTTP/1.0\r\n");
             for (int i = 0; i < 12; ++i) {
                 std::this_thread::sleep_for(100ms);
                 if (!sendAll(fd, "X-Slow: 1\r\n")) break;
             }
         },
         ""},
        {"20 KB request line", [&](int fd) { sendAll(fd, longLine); }, "HTTP/1.0 414"},
        {"20 KB of headers", [&](int fd) { sendAll(fd, manyHeaders); }, "HTTP/1.0 431"},
        {"not a GET", [](int fd) { sendAll(fd, "POST / HTTP/1.0\r\n\r\n"); }, "HTTP/1.0 400"},
        {"not HTTP (MMS over TCP)", [](int fd) { sendAll(fd, std::string("\x01\x00\x00\x00\xce\xfa\x0b\xb0", 8)); },
         "HTTP/1.0 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connectLoopback(port);
        ASSERT_GE(fd, 0);
        const auto start = Clock::now();
        c.act(fd);
        bool closed = false;
        const std::string answer = readUntilClosed(fd, 10s, &closed);
        EXPECT_TRUE(closed);
        if (*c.answer) {
            EXPECT_EQ(answer.substr(0, std::strlen(c.answer)), c.answer);
        } else {
            EXPECT_EQ(answer, "");
            EXPECT_GE(Clock::now() - start, 400ms);  // the timeout, not an immediate refusal
        }
        ::close(fd);
    }

    // A request of 1 MB: the server stops reading and closes long before it has all of it.
    {
        const int fd = connectLoopback(port);
        ASSERT_GE(fd, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        std::string huge = "GET / HTTP/1.0\r\n";
        while (huge.size() < (1u << 20)) huge += "X-Big: " + std::string(1000, 'c') + "\r\n";
        size_t sent = 0;
        bool failed = false;
        while (sent < huge.size()) {
            const ssize_t n = ::send(fd, huge.data() + sent, huge.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                failed = true;
                break;
            }
            sent += size_t(n);
        }
        EXPECT_TRUE(failed);
        EXPECT_LT(sent, huge.size() / 2);
        ::close(fd);
    }

    // Idle connections beyond the bound push out the oldest; a viewer is answered at once.
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(connectLoopback(port));
    std::this_thread::sleep_for(100ms);
    const int viewer = connectLoopback(port);
    ASSERT_GE(viewer, 0);
    ASSERT_TRUE(sendAll(viewer, "GET / HTTP/1.0\r\n\r\n"));
    char buf[32] = {};
    timeval tv{5, 0};
    ::setsockopt(viewer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t n = ::recv(viewer, buf, 12, MSG_WAITALL);
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), "HTTP/1.0 200");
    ::close(viewer);
    for (int fd : idle) ::close(fd);
    EXPECT_GE(raw->refusedConnections(), 40u);
    EXPECT_EQ(sink->Close(), S_OK);
}

// The real timeout: a connection that sends nothing is closed after ten seconds, not before.
TEST(StreamServerAbuse, AnIdleConnectionIsClosedAfterTenSeconds) {
    ComPtr<IWMWriterNetworkSink> sink = makeSink({}, nullptr);
    DWORD port = 0;
    ASSERT_EQ(sink->Open(&port), S_OK);
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const auto start = Clock::now();
    bool closed = false;
    readUntilClosed(fd, 30s, &closed);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_TRUE(closed);
    EXPECT_GE(waited, 9900ms);
    EXPECT_LE(waited, 20s);
    ::close(fd);
    EXPECT_EQ(sink->Close(), S_OK);
}

// 1100 connection attempts against a station process with a low descriptor limit, then the same
// process running out of descriptors altogether: the stream thread stays nearly idle, the process
// can still open files while the flood lasts, and a normal viewer is served afterwards.
// The station side runs in a child process so that its limit is its own.
TEST(StreamServerAbuse, AConnectionFloodUnderALowFileLimitStarvesNeitherFilesNorViewers) {
    if (filelimit::raiseSoftLimit() < 1400) GTEST_SKIP() << "this process cannot hold 1100 connections";
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The station: 256 descriptors, a writer fed in real time, a network sink.
        ::close(toChild[1]);
        ::close(fromChild[0]);
        rlimit r{256, 256};
        ::setrlimit(RLIMIT_NOFILE, &r);
        auto reply = [&](const std::string& line) { return ::write(fromChild[1], line.data(), line.size()); };
        {
            WriterRig rig(1, 320, 240);
            ComPtr<IWMWriterNetworkSink> sink;
            WMCreateWriterNetworkSink(sink.put());
            rig.advanced->AddSink(sink.get());
            sink->SetMaximumClients(50);
            DWORD port = 0;
            if (sink->Open(&port) != S_OK || rig.run() != S_OK) ::_exit(2);
            auto feed = std::make_unique<LiveFeed>(rig, 15);
            reply(std::to_string(port) + "\n");
            std::vector<int> filler;
            for (char cmd; ::read(toChild[0], &cmd, 1) == 1 && cmd != 'Q';) {
                if (cmd == 'F') {  // open files as a recording split would
                    int opened = 0;
                    std::vector<int> files;
                    for (int i = 0; i < 20; ++i) {
                        const int f = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                        if (f >= 0) files.push_back(f);
                    }
                    opened = int(files.size());
                    for (int f : files) ::close(f);
                    reply(std::to_string(opened) + "\n");
                } else if (cmd == 'E') {  // use up every descriptor
                    for (int f; (f = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(f);
                    reply(std::to_string(filler.size()) + "\n");
                } else if (cmd == 'R') {
                    for (int f : filler) ::close(f);
                    filler.clear();
                    reply("0\n");
                }
            }
            feed.reset();
            sink->Close();
            rig.stop();
        }
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    auto ask = [&](char cmd) {
        if (::write(toChild[1], &cmd, 1) != 1) return -1;
        std::string line;
        for (char ch; ::read(fromChild[0], &ch, 1) == 1 && ch != '\n';) line += ch;
        return line.empty() ? -1 : std::atoi(line.c_str());
    };
    std::string portLine;
    for (char ch; ::read(fromChild[0], &ch, 1) == 1 && ch != '\n';) portLine += ch;
    const DWORD port = DWORD(std::atoi(portLine.c_str()));
    ASSERT_NE(port, 0u);

    std::vector<int> attempts;
    for (int i = 0; i < 1100; ++i) {
        const int fd = connectLoopback(port, false);
        if (fd >= 0) attempts.push_back(fd);
    }
    EXPECT_EQ(attempts.size(), 1100u);
    const double floodShare = threadCpuShare(child, "kavro-stream", 3000ms);
    std::printf("stream thread during the flood: %.3f of a processor\n", floodShare);
    EXPECT_GE(floodShare, 0.0);
    EXPECT_LT(floodShare, 0.5);
    EXPECT_EQ(ask('F'), 20);  // the reserve: files still open during the flood

    // Out of descriptors: accept fails with EMFILE; the thread must back off, not spin.
    EXPECT_GT(ask('E'), 0);
    for (int i = 0; i < 100; ++i) {
        const int fd = connectLoopback(port, false);
        if (fd >= 0) attempts.push_back(fd);
    }
    const double starvedShare = threadCpuShare(child, "kavro-stream", 2000ms);
    std::printf("stream thread out of descriptors: %.3f of a processor\n", starvedShare);
    EXPECT_GE(starvedShare, 0.0);
    EXPECT_LT(starvedShare, 0.5);
    EXPECT_EQ(ask('R'), 0);
    for (int fd : attempts) ::close(fd);

    // A normal viewer afterwards gets the stream: the answer, the header and data.
    const int viewer = connectLoopback(port);
    ASSERT_GE(viewer, 0);
    ASSERT_TRUE(sendAll(viewer, "GET / HTTP/1.0\r\n\r\n"));
    std::string got;
    char buf[8192];
    const auto deadline = Clock::now() + 15s;
    while (got.size() < 40000 && Clock::now() < deadline) {
        const ssize_t n = ::recv(viewer, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    ::close(viewer);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.0 200");
    EXPECT_GE(got.size(), 40000u);

    ask('Q');
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
