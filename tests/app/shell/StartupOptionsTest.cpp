/*
 * Runs argument lists through parseStartupOptions and compares the switches and the optional quit
 * time with a hand-made result, field by field; one table holds both the accepted and the ignored
 * spellings.
 */
#include <gtest/gtest.h>

#include "app/shell/StartupOptions.h"

namespace {

struct Case {
    std::vector<std::string> args;
    StartupOptions expect;
};

StartupOptions make(std::initializer_list<bool StartupOptions::*> on, std::optional<int> quit = {}) {
    StartupOptions o;
    for (auto f : on) o.*f = true;
    o.quitAfterMs = quit;
    return o;
}

TEST(StartupOptions, SwitchesAreMatchedWithoutCaseAfterSlashOrDash) {
    using S = StartupOptions;
    // A name without a prefix, with a letter too many or after two slashes sets nothing, and
    // neither does a lone slash. The value after --quit-after is consumed, so /nosplash behind 250
    // still counts, while abc and -5 leave the time empty.
    const Case cases[] = {
        {{}, make({})},
        {{"/SUSPEND", "/RESTARTWRITE"}, make({&S::suspend, &S::restartWrite})},
        {{"-nosplash", "/NoMenu"}, make({&S::noSplash, &S::noMenu})},
        {{"/noresize", "-NOMOVE", "/Noclose"}, make({&S::noResize, &S::noMove, &S::noClose})},
        {{"NOCLOSE", "/NOCLOSEX", "//NOCLOSE", "/"}, make({})},
        {{"--quit-after", "250", "/nosplash"}, make({&S::noSplash}, 250)},
        {{"--quit-after", "abc"}, make({})},
        {{"--quit-after", "-5"}, make({})},
    };
    for (const Case& c : cases) {
        const StartupOptions o = parseStartupOptions(c.args);
        // The rows share the checks below, so the label tells which arguments failed.
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        EXPECT_EQ(o.suspend, c.expect.suspend) << label;
        EXPECT_EQ(o.restartWrite, c.expect.restartWrite) << label;
        EXPECT_EQ(o.noSplash, c.expect.noSplash) << label;
        EXPECT_EQ(o.noMenu, c.expect.noMenu) << label;
        EXPECT_EQ(o.noResize, c.expect.noResize) << label;
        EXPECT_EQ(o.noMove, c.expect.noMove) << label;
        EXPECT_EQ(o.noClose, c.expect.noClose) << label;
        EXPECT_EQ(o.quitAfterMs, c.expect.quitAfterMs) << label;
    }
}

}  // namespace
