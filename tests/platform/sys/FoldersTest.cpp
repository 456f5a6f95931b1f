/*
 * Checks how folder paths are joined, which environment variables decide the data, configuration
 * and temp folders, and how missing folders are made. The environment is shared by the whole
 * process, so ScopedEnv and TestFolders change it for one scope and put it back on the way out.
 * Nested objects unwind in reverse order, which lets an inner one restore what an outer one had
 * set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/sys/Folders.h"
#include "tests/support/TestFolders.h"

namespace {

// Sets (or with nullopt removes) one environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after the setenv or unsetenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a value set since.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; the tests pass literals.
    const char* name_;
    // Empty optional: the variable did not exist and is removed again. This differs from a
    // variable that existed with an empty value, which is set back to empty.
    std::optional<std::string> old_;
};

TEST(JoinPath, PutsExactlyOneSlashBetweenParts) {
    const struct {
        const char* a;
        const char* b;
        const char* joined;
    } table[] = {
        {"/var/lib", "Kavro Software", "/var/lib/Kavro Software"},
        {"/var/lib/", "Kavro Software", "/var/lib/Kavro Software"},
        {"/var/lib", "/Kavro Software", "/var/lib/Kavro Software"},
        {"/var/lib/", "/Kavro Software", "/var/lib/Kavro Software"},
        {"", "file.txt", "file.txt"},
        {"/data", "", "/data"},
        {"", "", ""},
        {"/", "x", "/x"},
        {"relative", "a/b", "relative/a/b"},
        {"/keeps/Case", "MiXeD.TXT", "/keeps/Case/MiXeD.TXT"},
    };
    for (const auto& row : table)
        EXPECT_EQ(folders::joinPath(row.a, row.b), row.joined) << '"' << row.a << "\" + \"" << row.b << '"';
}

TEST(Folders, CommonDataFolderFollowsItsVariable) {
    {
        ScopedEnv env("KAVRO_COMMON_APPDATA", "/srv/kavro-root");
        EXPECT_EQ(folders::commonDataFolder(), "/srv/kavro-root/Kavro Software/Kavro CCTV");
    }
    // A variable that is set but empty counts as unset, so both passes expect the default root.
    for (std::optional<std::string> unset : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        ScopedEnv env("KAVRO_COMMON_APPDATA", unset);
        EXPECT_EQ(folders::commonDataFolder(), "/var/lib/Kavro Software/Kavro CCTV");
    }
}

TEST(Folders, UserConfigFolderPrefersOwnVariableThenXdgThenHome) {
    // Set for all three blocks, yet it shows only in the last, where the other two variables give
    // nothing.
    ScopedEnv home("HOME", "/home/operator");
    {
        ScopedEnv own("KAVRO_USER_CONFIG", "/tmp/cfg");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/home/operator/.xdg");
        EXPECT_EQ(folders::userConfigFolder(), "/tmp/cfg/Kavro Software/Kavro CCTV");
    }
    {
        ScopedEnv own("KAVRO_USER_CONFIG", std::nullopt);
        ScopedEnv xdg("XDG_CONFIG_HOME", "/home/operator/.xdg");
        EXPECT_EQ(folders::userConfigFolder(), "/home/operator/.xdg/Kavro Software/Kavro CCTV");
    }
    {
        ScopedEnv own("KAVRO_USER_CONFIG", "");
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(folders::userConfigFolder(), "/home/operator/.config/Kavro Software/Kavro CCTV");
    }
}

TEST(Folders, TempFolderHasNoTrailingSlash) {
    // Repeated slashes at the end all go, so "/scratch//" becomes "/scratch", but the root "/" has
    // to stay as it is.
    const struct {
        std::optional<std::string> tmpdir;
        const char* expected;
    } table[] = {
        {std::nullopt, "/tmp"}, {"", "/tmp"}, {"/var/tmp/", "/var/tmp"}, {"/scratch//", "/scratch"}, {"/", "/"},
    };
    for (const auto& row : table) {
        ScopedEnv env("TMPDIR", row.tmpdir);
        EXPECT_EQ(folders::tempFolder(), row.expected) << row.tmpdir.value_or("(unset)");
    }
}

TEST(Folders, TestFoldersRelocateBothRootsAndRestoreThem) {
    // Both are set before TestFolders exists, so they are the state it must bring back: one
    // variable with a value and one that is absent.
    ScopedEnv common("KAVRO_COMMON_APPDATA", "/before/common");
    ScopedEnv user("KAVRO_USER_CONFIG", std::nullopt);
    // Kept outside the block because the path is still needed once the TestFolders object is gone.
    std::string root;
    {
        TestFolders t;
        root = t.root();
        EXPECT_EQ(folders::commonDataFolder(), t.commonRoot() + "/Kavro Software/Kavro CCTV");
        EXPECT_EQ(folders::userConfigFolder(), t.userRoot() + "/Kavro Software/Kavro CCTV");
        EXPECT_TRUE(std::filesystem::is_directory(t.commonRoot()));
        EXPECT_TRUE(std::filesystem::is_directory(t.userRoot()));
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(folders::commonDataFolder(), "/before/common/Kavro Software/Kavro CCTV");
    // A null pointer, not an empty string: the variable must be removed again, not merely cleared.
    EXPECT_EQ(std::getenv("KAVRO_USER_CONFIG"), nullptr);
}

TEST(Folders, EnsureFolderMakesParentsAndRefusesAFileInTheWay) {
    TestFolders t;
    // The common data folder lies under the root of `t` here, so the new folders disappear
    // together with it.
    const std::string deep = folders::joinPath(folders::commonDataFolder(), "a/b/c");
    EXPECT_TRUE(folders::ensureFolder(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(folders::ensureFolder(deep));  // already there

    const std::string file = folders::joinPath(t.root(), "plain-file");
    std::ofstream(file) << "x";
    EXPECT_FALSE(folders::ensureFolder(file));
    // A plain file stands where a parent folder would be needed, so this must fail too.
    EXPECT_FALSE(folders::ensureFolder(folders::joinPath(file, "below")));
}

}  // namespace
