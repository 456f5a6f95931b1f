// Starting another program the way the station's RunCommand wants: no inherited descriptors, a
// process group of its own (so that a console signal to the station does not reach it), normal
// priority, and an optional bounded wait.
#pragma once

#include <string>
#include <vector>

namespace processstart {

// Splits a command line into arguments: spaces separate, double quotes group (and are removed),
// a backslash before a double quote makes it literal.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

struct Result {
    int error = 0;  // errno of the start; 0 when the process started
    int pid = -1;
    bool finished = false;  // ended within the wait
    int exitCode = -1;      // when finished and it exited normally
};

// Starts the program named by the first argument (searched in PATH when it has no "/"). With
// waitMs > 0 waits up to waitMs for it to end. A child that outlives the wait (or is not waited
// for) is reaped by a detached thread when it ends, so it never stays a zombie.
Result runCommand(const std::string& commandLine, int waitMs);

}  // namespace processstart
