/*
 * Checks how a command line is split into arguments and what runCommand reports about a real
 * child: exit code, start error, pid and whether it was waited for. Children that must be looked
 * at from inside are shell commands that write what they see into files under TestFolders, which
 * the test reads back afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/sys/ProcessStart.h"
#include "tests/support/TestFolders.h"

namespace {

// A file that cannot be opened gives an empty string, which lets a caller poll for a file that
// does not exist yet.
std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(ProcessStart, CommandLinesSplitLikeTheShellOfTheStation) {
    // Quotes group text without ending an argument, so x"y z"w is the one argument xy zw, while a
    // bare "" still counts as an empty argument.
    const struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"\"/opt/k k/KavroCCTV\" /SUSPEND /RESTARTWRITE", {"/opt/k k/KavroCCTV", "/SUSPEND", "/RESTARTWRITE"}},
        {"  a   \"\"  b ", {"a", "", "b"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"x\"y z\"w", {"xy zw"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(processstart::splitCommandLine(c.line), c.args) << c.line;
}

TEST(ProcessStart, WaitsForTheChildAndReportsItsExitCode) {
    const processstart::Result r = processstart::runCommand("/bin/sh -c \"exit 7\"", 10000);
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 7);
}

TEST(ProcessStart, MissingProgramIsAnError) {
    const processstart::Result r = processstart::runCommand("/nonexistent/program --x", 1000);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_EQ(r.pid, -1);
}

// No descriptor of the station reaches the child, and the child leads a process group of its own.
TEST(ProcessStart, ChildInheritsNoDescriptorsAndHasItsOwnProcessGroup) {
    TestFolders folders;
    const int fd = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC on purpose
    ASSERT_GE(fd, 0);
    // A fixed high number is easy to find in the child's list. dup2 leaves close-on-exec off, so
    // 77 would survive the exec unless runCommand sees to it.
    ASSERT_EQ(::dup2(fd, 77), 77);
    const std::string fds = folders.root() + "/fds";
    const std::string pgid = folders.root() + "/pgid";
    // $$ is the pid of the shell itself, and the fifth field of its stat file is its process
    // group.
    const processstart::Result r = processstart::runCommand(
        "/bin/sh -c \"ls /proc/$$/fd > '" + fds + "'; cut -d' ' -f5 /proc/$$/stat > '" + pgid + "'\"", 10000);
    ::close(77);
    ::close(fd);
    ASSERT_TRUE(r.finished);
    std::istringstream list(readFile(fds));
    std::string entry;
    std::vector<std::string> entries;
    while (list >> entry) entries.push_back(entry);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "77"), 0);
    // A group id equal to the child's pid means that the child leads the group.
    EXPECT_EQ(std::stoi(readFile(pgid)), r.pid);
}

TEST(ProcessStart, WithoutWaitTheCallReturnsAndTheChildRunsOnItsOwn) {
    TestFolders folders;
    const std::string mark = folders.root() + "/mark";
    const processstart::Result r = processstart::runCommand("/bin/sh -c \"echo done > '" + mark + "'\"", 0);
    EXPECT_EQ(r.error, 0);
    EXPECT_GT(r.pid, 0);
    EXPECT_FALSE(r.finished);
    // Waits up to about 10 s (1000 * 10 ms). The content is compared because the shell creates the
    // file before echo fills it.
    for (int i = 0; i < 1000 && readFile(mark) != "done\n"; ++i) usleep(10000);
    EXPECT_EQ(readFile(mark), "done\n");
}

}  // namespace
