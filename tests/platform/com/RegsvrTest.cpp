// kavro-regsvr as an installer runs it: a separate process writing the machine hive that this
// process then reads to create the module's class.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "TestObjectInterface.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/Registry.h"
#include "tests/support/TestFolders.h"

namespace {

// The exit code stays -1 when the command could not be started or did not exit normally, which
// differs from the codes 0, 1 and 2 the tests expect.
struct RunResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Wraps an argument for the shell in single quotes, inside which no character but the quote itself
// is special. A quote closes the string, adds an escaped quote and opens it again: a'b becomes
// 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs kavro-regsvr with `args` in folder `cwd` (empty: this process's), environment inherited.
RunResult runRegsvr(const std::vector<std::string>& args, const std::string& cwd = {}) {
    std::string cmd;
    // With "&&" the program does not run when the folder cannot be entered, and the shell's own
    // failure code comes back instead.
    if (!cwd.empty()) cmd = "cd " + quoted(cwd) + " && ";
    cmd += quoted(std::string(KAVRO_BIN_DIR) + "/kavro-regsvr");
    for (const auto& a : args) cmd += " " + quoted(a);
    // popen passes on standard output alone, so error messages have to be joined to it here to
    // reach the output field.
    cmd += " 2>&1";
    RunResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // Reading until end of file comes first, so the child cannot block on a full pipe while pclose
    // waits for it.
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The same class id as CLSID_KavroTestObject, written as text. The two must be changed together.
const std::string kClassKey = "Software\\Classes\\CLSID\\{6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01}";

class RegsvrTest : public ::testing::Test {
protected:
    TestFolders folders_;
};

TEST_F(RegsvrTest, RegisteredModuleIsCreatedByClassIdUntilUnregistered) {
    const RunResult reg = runRegsvr({KAVRO_TEST_MODULE_PATH});
    ASSERT_EQ(reg.exitCode, 0) << reg.output;
    EXPECT_NE(reg.output.find(KAVRO_TEST_MODULE_PATH), std::string::npos) << reg.output;

    EXPECT_EQ(classServerPath(CLSID_KavroTestObject), std::filesystem::canonical(KAVRO_TEST_MODULE_PATH).string());
    EXPECT_EQ(classCompany(CLSID_KavroTestObject), "Kavro Software");
    ComPtr<ITestObject> obj;
    ASSERT_EQ(createInstance(CLSID_KavroTestObject, obj), S_OK);
    EXPECT_EQ(obj->Add(-5, 12), 7);
    EXPECT_EQ(obj->Next(), 1);
    // Releases the object while its module is still registered, and leaves obj empty for the
    // failed creation below.
    obj.reset();

    const RunResult unreg = runRegsvr({"-u", KAVRO_TEST_MODULE_PATH});
    ASSERT_EQ(unreg.exitCode, 0) << unreg.output;
    EXPECT_FALSE(registry::keyExists(RegHive::Machine, kClassKey));
    EXPECT_EQ(createInstance(CLSID_KavroTestObject, obj), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(obj);
}

TEST_F(RegsvrTest, RelativePathIsRegisteredAsAbsolute) {
    const std::filesystem::path module(KAVRO_TEST_MODULE_PATH);
    // The program runs in the module's folder and gets the bare file name. This process has its
    // own working folder, so a path stored as given could not be relied on to load here.
    const RunResult reg = runRegsvr({"-s", module.filename().string()}, module.parent_path().string());
    ASSERT_EQ(reg.exitCode, 0) << reg.output;
    EXPECT_EQ(reg.output, "");  // -s: nothing printed on success
    EXPECT_EQ(registry::getString(RegHive::Machine, kClassKey + "\\InprocServer32", ""),
              std::filesystem::canonical(module).string());
    ComPtr<ITestObject> obj;
    EXPECT_EQ(createInstance(CLSID_KavroTestObject, obj), S_OK);
}

TEST_F(RegsvrTest, BadFilesFailWithTheirCodeAndTheRestIsStillDone) {
    const std::string text = folders_.root() + "/readme.so";
    std::ofstream(text) << "not a module\n";
    const std::string missing = folders_.root() + "/missing.so";

    // The good module stands between two bad files, so the run must continue after the first
    // failure and still report the second.
    const RunResult r = runRegsvr({text, KAVRO_TEST_MODULE_PATH, missing});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(hresultMessage(HRESULT_BAD_EXE_FORMAT)), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(hresultMessage(HRESULT_MOD_NOT_FOUND)), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
    // The good module between them was registered.
    EXPECT_EQ(registry::getString(RegHive::Machine, kClassKey, ""), "Kavro Test Object");
}

TEST_F(RegsvrTest, WrongCommandLineIsAUsageError) {
    // No arguments, an option without a module, and an unknown option. These give 2, which a
    // caller can tell from the 1 of a module that failed.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-u"}, {"-x", KAVRO_TEST_MODULE_PATH}}) {
        const RunResult r = runRegsvr(args);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("kavro-regsvr"), std::string::npos) << r.output;
    }
    // The last command line did name a valid module, so this shows that an unknown option stops
    // the run before anything is registered.
    EXPECT_FALSE(registry::keyExists(RegHive::Machine, kClassKey));
}

}  // namespace
