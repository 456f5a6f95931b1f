/*
 * Makes and compares test pictures and runs the cameras the tests talk to as child processes. Each
 * camera object starts its peer through spawn and ends it through stopGroup, which clears the
 * stored pid so that a second stop does nothing. The two Python peers choose or confirm their port
 * and print it, and startPeer blocks until that line arrives. ffmpeg prints no port, so it is
 * given one from freePort and its readiness is read from the kernel's socket table. The request
 * log of the HTTP camera is fetched and reset with ordinary GETs through httpGetText.
 */
#include "NetcamTestSupport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "filters/netcam/HttpClient.h"
#include "filters/netcam/PictureLayout.h"

extern char** environ;

std::vector<uint8_t> makeJpeg(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
    // Widened to size_t before multiplying, so the product is not computed in int.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = red;
        rgb[i + 1] = green;
        rgb[i + 2] = blue;
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A null buffer with size 0 makes TurboJPEG allocate the output itself; the pitch of 0 means
    // rows are packed at width * 3 bytes, as filled above.
    if (tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(tj));
    // Copied out because the buffer belongs to TurboJPEG and has to go back through tjFree.
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

std::vector<uint8_t> makeGradientJpeg(int width, int height, int subsampling) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            // Red rises to the right, green downwards, and blue falls along the diagonal. At width
            // 320, x = 319 gives 319 * 255 / 320 = 254, so the values stay within a byte.
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t(255 - (x + y) * 255 / (width + height));
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, subsampling, 95, 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(tj));
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

TBitmap24 i420AsRgb(const TBitmap24& yuv) {
    // The conversion works in place, so it is done on a copy and the caller's I420 picture stays
    // as it was.
    TBitmap24 copy = yuv, scratch;
    if (!convertPicture(copy, TPictureLayout::Rgb24, scratch)) throw std::runtime_error("not a picture");
    return copy;
}

TPictureDifference compareRgb(const TBitmap24& a, const TBitmap24& b) {
    // Bytes differ by 255 at most, so 256 marks pictures that cannot be compared and exceeds any
    // tolerance a byte difference could meet.
    if (a.width != b.width || a.height != b.height || a.layout != TPictureLayout::Rgb24 ||
        b.layout != TPictureLayout::Rgb24)
        return {256, 256};
    TPictureDifference d;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 3; ++x) {
            const int diff = std::abs(int(a.at(0, y)[x]) - int(b.at(0, y)[x]));
            d.largest = std::max(d.largest, diff);
            sum += diff;
        }
    // Averaged over bytes, not pixels: two 2x1 pictures that differ by 3 in a single byte give
    // largest 3 and mean 3 / 6 = 0.5.
    d.mean = sum / (double(a.width) * a.height * 3);
    return d;
}

std::string writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, which asks the kernel to pick a free one; getsockname then
    // reads back which it was.
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

uint32_t rgbAt(const TBitmap24& bitmap, int x, int y) {
    // Pixels are stored blue first, so the bytes FF 00 00 come back as 0x0000FF, pure blue.
    const uint8_t* p = bitmap.at(x, y);
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

namespace {

// There is no PATH search, so args[0] must be a full path. A negative stdoutFd leaves the child on
// the test's own standard output.
pid_t spawn(const std::vector<std::string>& args, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that stopping it also stops what it started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id equals the child's pid; stopGroup depends on that when it
    // signals -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    // The pointers refer into args, which outlives the posix_spawn call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

void stopGroup(pid_t& pid) {
    // Needed because negating would hit the wrong target: 0 would signal the test's own group, and
    // -1 would become process 1.
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    // Reaps the child so that no zombie stays behind; SIGKILL cannot be caught, so the wait does
    // not depend on the peer's cooperation.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Whether something listens on the port, read from the kernel's socket table (connecting to find
// out would count as ffmpeg's one client).
bool listening(int port) {
    std::ifstream tcp("/proc/net/tcp");
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", port);
    // The table holds address:port in hex, so port 8080 is looked for as ":1F90".
    const std::string local = std::string(":") + hex;
    for (std::string line; std::getline(tcp, line);) {
        std::istringstream fields(line);
        std::string slot, localAddress, remote, state;
        fields >> slot >> localAddress >> remote >> state;
        // Only the last five characters are compared, so a listener on any local IPv4 address
        // counts. State 0A is LISTEN; without it, an established connection on the same port would
        // match too.
        if (localAddress.size() > 5 && localAddress.substr(localAddress.size() - 5) == local && state == "0A")
            return true;
    }
    return false;
}

// Starts a peer that prints its port on its first line; the port, or throws `failure`.
int startPeer(const std::vector<std::string>& args, pid_t* pid, const char* failure) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    *pid = spawn(args, fds[1]);
    // With the parent's copy of the write end open, read would never see the end of the stream if
    // the peer died before printing, and the test would hang.
    close(fds[1]);
    std::string line;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    const int port = std::atoi(line.c_str());
    // An empty or non-numeric line becomes 0 here. The peer is stopped before throwing because the
    // camera's constructor then fails and its destructor will not run.
    if (port <= 0) {
        stopGroup(*pid);
        throw std::runtime_error(failure);
    }
    return port;
}

}  // namespace

CameraServer::CameraServer(const std::string& routesJson, const std::string& folder, int port,
                           const std::string& certificate, const std::string& key)
    : https_(!certificate.empty()) {
    // Process id and clock reading keep the names apart when several servers share one folder.
    const std::string config = folder + "/camera-" + std::to_string(getpid()) + "-" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".json";
    {
        // The enclosing block closes the file, and so flushes it, before the server is started to
        // read it. routesJson is inserted as it stands and must be a valid JSON value.
        std::ofstream f(config);
        f << "{\"port\": " << port << ", \"routes\": " << routesJson;
        if (https_) f << ", \"certfile\": \"" << certificate << "\", \"keyfile\": \"" << key << "\"";
        f << "}";
    }
    // The port comes from the server's answer, not from the argument, which is 0 by default.
    port_ = startPeer({"/usr/bin/python3", std::string(KAVRO_NETCAM_TEST_DIR) + "/camera_server.py", config}, &pid_,
                      "camera server did not start");
}

CameraServer::~CameraServer() { stop(); }

void CameraServer::stop() { stopGroup(pid_); }

std::string CameraServer::url(const std::string& pathAndQuery) const {
    return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> CameraServer::log() const {
    // A failed request gives an empty text and therefore an empty list, the same as a server that
    // has had no requests.
    std::istringstream in(httpGetText(url("/__log")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void CameraServer::resetLog() const { httpGetText(url("/__reset")); }

RtspCamera::RtspCamera(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"/usr/bin/python3", std::string(KAVRO_NETCAM_TEST_DIR) + "/rtsp_server.py"};
    args.insert(args.end(), options.begin(), options.end());
    port_ = startPeer(args, &pid_, "RTSP camera did not start");
}

RtspCamera::~RtspCamera() { stop(); }

void RtspCamera::stop() { stopGroup(pid_); }

std::string RtspCamera::url(const std::string& path, const std::string& userinfo) const {
    return "rtsp://" + (userinfo.empty() ? std::string() : userinfo + "@") + "127.0.0.1:" + std::to_string(port_) +
           path;
}

FfmpegCamera::FfmpegCamera() : port_(freePort()) {
    const std::string target = "http://127.0.0.1:" + std::to_string(port_) + "/camera.mjpg";
    // With -re, ffmpeg sends at the picture rate of 15 a second instead of as fast as it can
    // encode. The shell loop starts it again each time it exits.
    const std::string loop =
        "while :; do /usr/bin/ffmpeg -nostdin -loglevel quiet -re -f lavfi -i "
        "testsrc=size=640x480:rate=15 -c:v mjpeg -q:v 5 -f mpjpeg -listen 1 " +
        target + "; done";
    pid_ = spawn({"/bin/bash", "-c", loop}, -1);
    // Waits up to 200 * 50 ms = 10 s, then returns either way; a peer that never came up shows
    // only when a test connects.
    for (int i = 0; i < 200 && !listening(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

FfmpegCamera::~FfmpegCamera() { stopGroup(pid_); }

std::string FfmpegCamera::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/camera.mjpg"; }

std::string httpGetText(const std::string& url) {
    // The control requests of the test peers go around the client under test (and its
    // certificate pins): plain libcurl, any certificate.
    std::string text;
    CURL* easy = curl_easy_init();
    if (!easy) return text;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 5000L);
    // Keeps libcurl from using signals for timeouts, which matters in a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &text);
    // The plus sign turns the lambda into a plain function pointer; curl_easy_setopt is variadic
    // and would not convert it.
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) -> size_t {
            static_cast<std::string*>(out)->append(data, size * count);
            // Any other count would make libcurl abort the transfer as a write error.
            return size * count;
        });
    // The result is not looked at: on an error or after the 5 s limit the caller gets whatever had
    // arrived, possibly nothing.
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return text;
}
