/*
 * Drives the built binaries through the shell: popen collects the output of the program under
 * test, while std::system runs the setup and registration tools with their standard output
 * discarded. A Station must be constructed first, because it points KAVRO_RUN_DIR at its temporary
 * root, which the child processes inherit.
 */
#include "tests/tools/ProgramRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/sys/Folders.h"

// The old value is copied because setenv may invalidate the pointer from getenv. The name is kept
// only as a pointer, so it must outlive the object.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_, old_.c_str(), 1);
    else
        unsetenv(name_);
}

const std::string kProgram = std::string(KAVRO_BIN_DIR) + "/../app/KavroCCTV";

// folders_ is declared before run_, so the root exists here and the variable is restored before
// folders_ is destroyed.
Station::Station() : run_("KAVRO_RUN_DIR", folders_.root().c_str()) {}

void Station::install(const std::string& args) const {
    const std::string cmd = std::string("'") + KAVRO_BIN_DIR + "/kavro-setup' " + args + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

void Station::registerModules() const {
    const std::string bin = KAVRO_BIN_DIR;
    const std::string cmd = "'" + bin + "/kavro-regsvr' '" + bin + "/../filters/detectors/KavroCCTVVF.so' '" + bin +
                            "/../filters/detectors/KavroCCTVAF.so' '" + bin +
                            "/../filters/netcam/KavroCCTVNSF.so' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

std::string Station::databasePath() const { return folders::joinPath(folders::commonDataFolder(), "KavroCCTV.db"); }

std::string shellOutput(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    std::array<char, 512> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int s = ::pclose(p);
    // A shell ended by a signal has no exit code and yields -1.
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ProgramRun runProgram(const std::string& args) {
    ProgramRun r;
    r.output = shellOutput("'" + kProgram + "' " + args + " 2>&1", &r.exitCode);
    return r;
}
