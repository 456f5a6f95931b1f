// Runs the built kavro-inspect as a child process (with relocated data folders, inherited from
// this process) and checks what it lists.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "platform/media/BuiltinFilters.h"
#include "tests/support/TestFolders.h"

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
};

// Runs the tool with `args` through the shell; stdout is captured, stderr goes to the test log.
RunResult runInspect(const std::string& args) {
    // The quotes keep the program path one shell word. args stays unquoted, so it can carry
    // several options or a redirection such as 2>/dev/null.
    const std::string command = std::string("'") + KAVRO_BIN_DIR + "/kavro-inspect' " + args;
    RunResult r;
    FILE* pipe = popen(command.c_str(), "r");
    // exitCode is still -1 here, which no normal exit gives, so a check for 0 or 2 fails.
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code; it has to be unpacked, and an abnormal end
    // becomes -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The text of one "== title ==" section, up to the next section.
std::string section(const std::string& out, const std::string& title) {
    const std::string head = "== " + title + " ==\n";
    const size_t begin = out.find(head);
    // A missing title gives an empty string, so callers that expect some text in the section fail.
    if (begin == std::string::npos) return {};
    // The search starts behind the heading, so the section cannot end at its own title. The + 1
    // keeps the newline of the last line: in "== A ==\nx\n== B ==\n" end is 9 and ten characters
    // are returned, up to and including the newline after x.
    const size_t end = out.find("\n== ", begin + head.size());
    return out.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

// Gives each test its own relocated folders and puts KAVRO_TEST_DEVICES back afterwards, since the
// tests change it for the whole process. folders_ is built before SetUp and destroyed after
// TearDown, so every child started by a test body sees the temporary folders.
class KavroInspect : public ::testing::Test {
protected:
    void SetUp() override {
        const char* v = std::getenv("KAVRO_TEST_DEVICES");
        hadTestDevices_ = v != nullptr;
        if (v) savedTestDevices_ = v;
    }
    void TearDown() override {
        if (hadTestDevices_)
            setenv("KAVRO_TEST_DEVICES", savedTestDevices_.c_str(), 1);
        else
            unsetenv("KAVRO_TEST_DEVICES");
    }

    TestFolders folders_;
    bool hadTestDevices_ = false;
    std::string savedTestDevices_;
};

TEST_F(KavroInspect, ListsTestDevicesWhenEnabled) {
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    const RunResult r = runInspect("--devices-only");
    ASSERT_EQ(r.exitCode, 0) << r.out;

    const std::string video = section(r.out, "Video capture devices");
    const std::string audio = section(r.out, "Audio capture devices");
    EXPECT_NE(video.find("Kavro Test Pattern"), std::string::npos) << r.out;
    EXPECT_NE(audio.find("Kavro Test Tone"), std::string::npos) << r.out;
    // Opened from its moniker: an output pin offering video formats.
    EXPECT_NE(video.find("\": output"), std::string::npos) << video;
    EXPECT_NE(video.find("type 1: Video "), std::string::npos) << video;
    EXPECT_NE(audio.find("type 1: Audio "), std::string::npos) << audio;
    // Holds for the whole video section: one device that cannot be opened fails the test, even if
    // another one lists its types.
    EXPECT_EQ(video.find("cannot open"), std::string::npos) << video;
}

TEST_F(KavroInspect, HidesTestDevicesByDefault) {
    // Unset explicitly, because the environment the tests were started from may have it set.
    unsetenv("KAVRO_TEST_DEVICES");
    const RunResult r = runInspect("--devices-only");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The heading must be there, so that the missing device names below are not just the result of
    // a missing section.
    EXPECT_NE(r.out.find("== Video capture devices =="), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Kavro Test Pattern"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Kavro Test Tone"), std::string::npos) << r.out;
}

TEST_F(KavroInspect, ListsBuiltInFiltersWithMeritAndPins) {
    const RunResult r = runInspect("--filters-only");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string filters = section(r.out, "Filters");
    const size_t at = filters.find("Color Space Converter {");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Cuts out the one line of this filter, so that the merit of another filter cannot satisfy the
    // check.
    const std::string line = filters.substr(at, filters.find('\n', at) - at);
    EXPECT_NE(line.find(" merit 0x"), std::string::npos) << line;
    // Searching from at skips the pins of filters listed earlier.
    EXPECT_NE(filters.find("pin 1: input", at), std::string::npos) << filters;
}

// A filter registered in the (relocated) machine hive, as a module's DllRegisterServer does it,
// is listed by the child with the merit and pins read back from its registration.
TEST_F(KavroInspect, ListsRegisteredFiltersWithTheirPins) {
    static constexpr GUID kProbe{0x6B1A0C99, 0x1234, 0x4C3A, {0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x99, 0x01}};
    // The mapper is a built-in class of the media library; asking for the built-ins also keeps
    // that library loaded in this process.
    ASSERT_FALSE(builtinFilters().empty());
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(createInstance(CLSID_FilterMapper2, mapper), S_OK);
    const REGPINTYPES inTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
    const REGPINTYPES outTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
    // The array order gives the pin numbers in the listing. Flags of 0 make pin 1 an input;
    // REG_PINFLAG_B_OUTPUT makes pin 2 an output, the only one with a category.
    const REGFILTERPINS2 pins[] = {{0, 1, 1, inTypes, 0, nullptr, nullptr},
                                   {REG_PINFLAG_B_OUTPUT, 1, 1, outTypes, 0, nullptr, &PIN_CATEGORY_CAPTURE}};
    // MERIT_DO_NOT_USE is 0x200000, so the listing must show 0x00200005. The uncommon value shows
    // that the merit really comes from this registration.
    const REGFILTER2 reg{2, MERIT_DO_NOT_USE + 5, 2, pins};
    ASSERT_EQ(
        mapper->RegisterFilter(kProbe, "Kavro Inspect Probe", nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &reg),
        S_OK);

    const RunResult r = runInspect("--filters-only");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Compared as one block, so the order of the lines, their indentation and the absence of
    // anything between them count too. The GUID_NULL subtype of the input is expected as "Any".
    const std::string expected = "  Kavro Inspect Probe " + guidToString(kProbe) +
                                 " merit 0x00200005\n"
                                 "    pin 1: input\n"
                                 "      type Video Any\n"
                                 "    pin 2: output, category Capture\n"
                                 "      type Audio PCM\n";
    EXPECT_NE(section(r.out, "Filters").find(expected), std::string::npos) << r.out;
}

// One command line with the sections it must print; devices stands for the video and the audio
// heading together.
struct SectionCase {
    const char* name;
    const char* args;
    bool categories, filters, devices;
};

// Deriving from KavroInspect gives each parameter the same fresh folders and restored environment
// as the plain tests.
class KavroInspectSections : public KavroInspect, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(KavroInspectSections, OptionsSelectSections) {
    const SectionCase& c = GetParam();
    const RunResult r = runInspect(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Comparing presence with the flag catches a missing section as well as an unwanted one: for
    // DevicesOnly, categories is false, so the heading must not be found.
    EXPECT_EQ(r.out.find("== Categories ==") != std::string::npos, c.categories) << r.out;
    EXPECT_EQ(r.out.find("== Filters ==") != std::string::npos, c.filters) << r.out;
    EXPECT_EQ(r.out.find("== Video capture devices ==") != std::string::npos, c.devices) << r.out;
    EXPECT_EQ(r.out.find("== Audio capture devices ==") != std::string::npos, c.devices) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Options, KavroInspectSections,
                         ::testing::Values(SectionCase{"All", "", true, true, true},
                                           SectionCase{"FiltersOnly", "--filters-only", true, true, false},
                                           SectionCase{"DevicesOnly", "--devices-only", false, false, true}),
                         [](const ::testing::TestParamInfo<SectionCase>& info) {
                             // The name becomes part of the test name, where googletest accepts no
                             // dashes; the option text itself could not be used.
                             return std::string(info.param.name);
                         });

TEST_F(KavroInspect, RejectsUnknownOptions) {
    // The shell drops stderr here, so the expected complaint stays out of the test log; out holds
    // stdout alone, which must stay empty.
    const RunResult bad = runInspect("--bogus 2>/dev/null");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.out.empty()) << bad.out;
    // Each option is valid alone; together they must be refused with the same code 2.
    const RunResult both = runInspect("--filters-only --devices-only 2>/dev/null");
    EXPECT_EQ(both.exitCode, 2);
}

TEST_F(KavroInspect, OutputIsStableAcrossRuns) {
    // Test devices are switched on so that the comparison covers listed devices as well.
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    const RunResult first = runInspect("");
    const RunResult second = runInspect("");
    // Checked before the comparison, since two failed runs with the same output would also be
    // equal.
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(first.out, second.out);
}

}  // namespace
