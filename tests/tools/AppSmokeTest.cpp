// Starts the built program headless against a station installed by the built kavro-setup in
// temporary folders, and lets it quit by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/KavroCCTVConsts.h"
#include "platform/sys/Folders.h"
#include "platform/sys/SingleInstance.h"
#include "tests/support/TestFolders.h"

namespace {

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

const std::string kProgram = std::string(KAVRO_BIN_DIR) + "/../app/KavroCCTV";

// A station in temporary folders: data, user config and the single-instance run folder.
class Station {
public:
    Station() : run_("KAVRO_RUN_DIR", folders_.root().c_str()) {}
    void install() const {
        const std::string cmd = std::string("'") + KAVRO_BIN_DIR + "/kavro-setup' > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

private:
    TestFolders folders_;
    ScopedEnv run_;
};

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stderr and stdout
};

ProgramRun runProgram(const std::string& args) {
    ProgramRun r;
    const std::string command = "'" + kProgram + "' " + args + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 512> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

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
