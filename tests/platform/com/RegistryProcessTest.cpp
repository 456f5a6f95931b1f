// The registry as several processes share it: each test forks children that change a hive while
// this process holds a cached copy of it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "platform/com/Registry.h"
#include "tests/support/TestFolders.h"

namespace {

const std::string kKey = "Software\\KAVRO Software\\KavroCCTV\\DvrSwitchDelay";

// Runs `body` in a child process; the child's exit code is 0 when body returned true.
pid_t startChild(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    return pid;
}

int waitChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RegistryProcesses : public ::testing::Test {
protected:
    TestFolders folders_;
};

TEST_F(RegistryProcesses, ChangeByAnotherProcessIsSeenAtTheNextRead) {
    ASSERT_EQ(registry::setDword(RegHive::User, kKey, "Card 1", 100), S_OK);
    ASSERT_EQ(registry::setDword(RegHive::User, kKey, "Card 2", 200), S_OK);
    ASSERT_EQ(registry::getDword(RegHive::User, kKey, "Card 1"), 100u);  // cached here now

    const pid_t child = startChild([] {
        return registry::setDword(RegHive::User, kKey, "Card 1", 150) == S_OK &&
               registry::deleteValue(RegHive::User, kKey, "Card 2") == S_OK &&
               registry::setString(RegHive::User, kKey + "\\Sub", "", "from child") == S_OK;
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitChild(child), 0);

    EXPECT_EQ(registry::getDword(RegHive::User, kKey, "Card 1"), 150u);
    EXPECT_FALSE(registry::getDword(RegHive::User, kKey, "Card 2").has_value());
    EXPECT_EQ(registry::getString(RegHive::User, kKey + "\\Sub", ""), "from child");

    // And the other way round: the child sees what this process wrote after it started.
    ASSERT_EQ(registry::deleteKey(RegHive::User, kKey + "\\Sub"), S_OK);
    const pid_t reader = startChild([] {
        return !registry::keyExists(RegHive::User, kKey + "\\Sub") &&
               registry::getDword(RegHive::User, kKey, "Card 1") == 150u;
    });
    ASSERT_GT(reader, 0);
    EXPECT_EQ(waitChild(reader), 0);
}

TEST_F(RegistryProcesses, ProcessesWritingAtOnceLoseNoChange) {
    constexpr int kChildren = 4, kEach = 20;
    // A value this process wrote before: no child may drop it by writing back an old copy.
    ASSERT_EQ(registry::setString(RegHive::Machine, kKey, "Before", "kept"), S_OK);
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        children.push_back(startChild([c] {
            bool ok = true;
            for (int i = 0; i < kEach; ++i)
                ok = registry::setDword(RegHive::Machine, kKey, "c" + std::to_string(c) + "-" + std::to_string(i),
                                        uint32_t(c * 100 + i)) == S_OK &&
                     ok;
            return ok;
        }));
        ASSERT_GT(children.back(), 0);
    }
    for (pid_t pid : children) EXPECT_EQ(waitChild(pid), 0);

    EXPECT_EQ(registry::values(RegHive::Machine, kKey).size(), size_t(kChildren * kEach + 1));
    EXPECT_EQ(registry::getString(RegHive::Machine, kKey, "Before"), "kept");
    for (int c = 0; c < kChildren; ++c)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(registry::getDword(RegHive::Machine, kKey, "c" + std::to_string(c) + "-" + std::to_string(i)),
                      uint32_t(c * 100 + i));
}

}  // namespace
