// Starts the built program headless against a station installed by the built kavro-setup in
// temporary folders, and lets it quit by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/KavroCCTVConsts.h"
#include "platform/sys/SingleInstance.h"
#include "tests/tools/ProgramRun.h"

namespace {

TEST(KavroCCTVProgram, StartsOffscreenAndQuitsCleanly) {
    Station station;
    station.install();
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    EXPECT_EQ(runProgram("--quit-after 500 /NOSPLASH").exitCode, 0);
}

// Without any display the program picks the offscreen platform by itself.
TEST(KavroCCTVProgram, RunsHeadlessWithoutADisplay) {
    Station station;
    station.install();
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    ScopedEnv x11("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(runProgram("--quit-after 500").exitCode, 0);
}

TEST(KavroCCTVProgram, WithoutADatabaseItStopsWithTheMessage) {
    Station station;  // nothing installed
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const ProgramRun r = runProgram("--quit-after 500");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Nie można otworzyć bazy danych (KavroCCTV.db)"), std::string::npos) << r.output;
}

TEST(KavroCCTVProgram, ASecondInstanceIsRefusedWhileTheFirstRuns) {
    Station station;
    station.install();
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::execl(kProgram.c_str(), kProgram.c_str(), "--quit-after", "30000", "/NOSPLASH", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait (bounded) until the first instance holds the lock.
    for (int i = 0; i < 1000 && !singleinstance::isHeldElsewhere(kMutexName); ++i) ::usleep(10000);
    ASSERT_TRUE(singleinstance::isHeldElsewhere(kMutexName));

    const ProgramRun second = runProgram("--quit-after 500");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.output.find("Program jest już uruchomiony."), std::string::npos) << second.output;

    int status = 0;
    EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0);  // the first is untouched and still runs
    ::kill(first, SIGTERM);
    ::waitpid(first, &status, 0);
}

}  // namespace
