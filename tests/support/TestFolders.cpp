/*
 * Points two environment variables at subfolders of a new temporary folder and puts them back on
 * destruction. The constructor saves each variable before overwriting it; the destructor restores
 * both, then deletes the folder. The environment belongs to the whole process, so child programs
 * started in between inherit the redirected paths.
 */
#include "TestFolders.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

void saveEnv(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    // An unset variable is kept apart from an empty one, so that restoring can unset it again.
    had = v != nullptr;
    if (had) value = v;
}

void restoreEnv(const char* name, const std::string& value, bool had) {
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

TestFolders::TestFolders() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kavro-test-XXXXXX").string();
    // mkdtemp writes the final name into tmpl itself, so root_ is copied only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    std::filesystem::create_directories(commonRoot());
    std::filesystem::create_directories(userRoot());
    saveEnv("KAVRO_COMMON_APPDATA", savedCommon_, hadCommon_);
    saveEnv("KAVRO_USER_CONFIG", savedUser_, hadUser_);
    setenv("KAVRO_COMMON_APPDATA", commonRoot().c_str(), 1);
    setenv("KAVRO_USER_CONFIG", userRoot().c_str(), 1);
}

TestFolders::~TestFolders() {
    restoreEnv("KAVRO_COMMON_APPDATA", savedCommon_, hadCommon_);
    restoreEnv("KAVRO_USER_CONFIG", savedUser_, hadUser_);
    // With an error code remove_all reports a failed deletion instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}
