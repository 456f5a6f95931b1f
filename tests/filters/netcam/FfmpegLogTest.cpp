// FFmpeg's own messages while cameras are read: warnings and errors reach the error output with
// no account of a camera URL in them; the chatter below warnings does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

extern "C" {
#include <libavutil/log.h>
}

#include "NetcamTestSupport.h"
#include "filters/netcam/FfmpegLog.h"
#include "filters/netcam/RtspSession.h"
#include "tests/support/TestFolders.h"

TEST(FfmpegLog, UserInformationIsRemovedFromEveryUrl) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"rtsp://jan:tajne@127.0.0.1:554/stream", "rtsp://127.0.0.1:554/stream"},
        {"[rtsp @ 0x1] Opening 'rtsp://jan:ta@jne@cam/s' failed", "[rtsp @ 0x1] Opening 'rtsp://cam/s' failed"},
        {"a http://x@h/p and tcp://u:p@h:1?timeout=5", "a http://h/p and tcp://h:1?timeout=5"},
        {"rtsp://cam/path@2 stays", "rtsp://cam/path@2 stays"},
        {"no url at all", "no url at all"},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutUserInfo(c.in), c.out) << c.in;
}

// The process's error output is caught in a file while FFmpeg logs through the hook, and while a
// real session is refused by a camera with a login.
TEST(FfmpegLog, TheErrorOutputNeverCarriesTheAccount) {
    TestFolders folders;
    const std::string caught = folders.root() + "/stderr.txt";
    RtspCamera camera({"--auth", "digest", "--credentials", "jan:tajne", "--size", "320x240"});
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    ASSERT_NE(std::freopen(caught.c_str(), "w", stderr), nullptr);
    routeFfmpegLog();
    av_log(nullptr, AV_LOG_ERROR, "Opening %s failed\n", "rtsp://jan:Sekret7@127.0.0.1/x");
    av_log(nullptr, AV_LOG_VERBOSE, "verbose chatter\n");
    {
        TRtspSession session;
        EXPECT_FALSE(session.open(camera.url("/stream", "jan:Sekret7"), 15000));
        EXPECT_EQ(session.failure(), TRtspSession::Failure::Refused);
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream f(caught);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("Opening rtsp://127.0.0.1/x failed"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("verbose chatter"), std::string::npos);
    EXPECT_EQ(text.str().find("Sekret7"), std::string::npos) << text.str();
}
