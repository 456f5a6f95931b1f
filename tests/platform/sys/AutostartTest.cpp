/*
 * Checks that the autostart entry is written, read back and removed, and that program paths
 * survive the quoting of its Exec line. Each test creates TestFolders before it calls autostart,
 * so the entry lands under a temporary user root and not in the real configuration.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/sys/Autostart.h"
#include "tests/support/TestFolders.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Autostart, EntryIsWrittenUnderTheUserConfigRootAndRemoved) {
    TestFolders folders;
    EXPECT_EQ(autostart::autostartFilePath(), folders.userRoot() + "/autostart/KavroCCTV.desktop");
    EXPECT_FALSE(autostart::isEnabled());
    ASSERT_TRUE(autostart::enable("/opt/kavro/bin/KavroCCTV"));
    const std::string text = readFile(autostart::autostartFilePath());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/kavro/bin/KavroCCTV\"\n"), std::string::npos);
    EXPECT_TRUE(autostart::isEnabled());
    EXPECT_TRUE(autostart::disable());
    EXPECT_FALSE(autostart::isEnabled());
    EXPECT_TRUE(autostart::disable());  // nothing to remove is fine
}

TEST(Autostart, ProgramPathsWithSpecialCharactersRoundTrip) {
    TestFolders folders;
    const char* paths[] = {
        "/usr/bin/KavroCCTV",
        "/home/jan kowalski/Programy/Kavro CCTV/KavroCCTV",
        "/opt/$HOME/`x`/\"q\"/back\\slash/KavroCCTV",
        "/opt/zażółć/KavroCCTV",
    };
    // No disable() between the passes: each enable() has to replace the entry of the previous
    // path.
    for (const char* p : paths) {
        ASSERT_TRUE(autostart::enable(p)) << p;
        EXPECT_EQ(autostart::registeredProgram(), p);
    }
    // The dollar sign ends up behind two backslashes in the file: one escapes it inside the
    // quotes, and desktop entry strings need that backslash doubled.
    EXPECT_EQ(autostart::quoteExecArgument("/a b/$c"), "\"/a b/\\\\$c\"");
}

}  // namespace
