/*
 * Checks that a named lock has one holder at a time, within a process and between processes, and
 * that it becomes free on release or when its holder dies. The fixture points KAVRO_RUN_DIR at a
 * temporary folder, so the lock files stay apart from those of a running program.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/sys/SingleInstance.h"
#include "tests/support/TestFolders.h"

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // folders_ is a member and therefore already built here, with a root of its own for each test.
    void SetUp() override { setenv("KAVRO_RUN_DIR", folders_.root().c_str(), 1); }
    void TearDown() override { unsetenv("KAVRO_RUN_DIR"); }
    TestFolders folders_;
};

TEST_F(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstReleases) {
    const std::string name = "KAVRO CCTV Capture Unique Mutex Name";
    SingleInstanceLock first(name);
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_TRUE(std::filesystem::exists(singleinstance::lockFilePath(name)));
    // rfind with position 0 can match only at the start, so this asks whether the path begins with
    // the run folder.
    EXPECT_EQ(singleinstance::lockFilePath(name).rfind(folders_.root(), 0), 0u);

    SingleInstanceLock second(name);
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_EQ(second.errorCode(), EWOULDBLOCK);
    EXPECT_TRUE(singleinstance::isHeldElsewhere(name));
    EXPECT_FALSE(singleinstance::isHeldElsewhere("another name"));

    first.release();
    EXPECT_FALSE(singleinstance::isHeldElsewhere(name));
    EXPECT_TRUE(second.tryAcquire());
}

TEST_F(SingleInstanceTest, ANameWithSlashesStaysInTheRunFolder) {
    const std::string path = singleinstance::lockFilePath("Global\\a/b");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(folders_.root()));
}

// The lock belongs to the process: another process sees it, and it goes when the holder ends,
// however it ends.
TEST_F(SingleInstanceTest, AnotherProcessSeesTheLockUntilItsHolderDies) {
    const std::string name = "cross-process";
    // The child reports through this pipe once it has tried the lock; without that the parent
    // could look too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child never leaves this block by itself, so no destructor frees the lock: only the
        // death of the process does.
        SingleInstanceLock lock(name);
        const char ok = lock.tryAcquire() ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        ::pause();  // killed by the parent
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    EXPECT_TRUE(singleinstance::isHeldElsewhere(name));
    SingleInstanceLock mine(name);
    EXPECT_FALSE(mine.tryAcquire());
    ::kill(child, SIGKILL);
    // kill only sends the signal. Waiting for the child makes sure it has ended before the lock is
    // tried again.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(mine.tryAcquire());
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
