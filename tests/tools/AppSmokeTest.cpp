// Starts the built program headless and lets it quit by itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

int runProgram(const std::string& args) {
    const std::string command = std::string("'") + KAVRO_BIN_DIR + "/../app/KavroCCTV' " + args;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KavroCCTVProgram, StartsOffscreenAndQuitsCleanly) {
    TestFolders folders;
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    EXPECT_EQ(runProgram("--quit-after 500"), 0);
}

// Without any display the program picks the offscreen platform by itself.
TEST(KavroCCTVProgram, RunsHeadlessWithoutADisplay) {
    TestFolders folders;
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    ScopedEnv x11("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(runProgram("--quit-after 500"), 0);
}

}  // namespace
