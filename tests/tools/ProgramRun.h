// Running the built program in tests: a station installed by the built kavro-setup in temporary
// folders, environment settings for one test, the program's exit code and output.
#pragma once

#include <string>

#include "tests/support/TestFolders.h"

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// The built program.
extern const std::string kProgram;

// A station in temporary folders: data, user config and the single-instance run folder.
class Station {
public:
    Station();
    // Runs the built kavro-setup with `args`; a gtest failure when it fails.
    void install(const std::string& args = {}) const;
    // Registers the built filter modules (detectors, network camera) as the installer does.
    void registerModules() const;
    std::string root() const { return folders_.root(); }
    std::string databasePath() const;

private:
    TestFolders folders_;
    ScopedEnv run_;
};

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stderr and stdout
};

// Runs the program with `args` (a shell word list) to its end.
ProgramRun runProgram(const std::string& args);
// Runs a shell command; its standard output, *status the exit code.
std::string shellOutput(const std::string& command, int* status = nullptr);
std::string shellQuote(const std::string& s);
