/*
 * Turns a command line into an argument list and spawns it with posix_spawnp. runCommand polls the
 * child for a bounded time, then hands it to a detached thread that collects its exit status, so
 * every started child is waited for in one of the two places.
 */
#include "ProcessStart.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace processstart {

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string cur;
    // have marks that an argument has begun even if cur is empty, so that a "" b yields three
    // arguments, the middle one empty.
    bool inQuotes = false, have = false;
    for (size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        // Tested before the plain quote, so that \" does not toggle grouping. A backslash before
        // anything else is kept as it is.
        if (c == '\\' && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
            cur += '"';
            have = true;
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (have) args.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have) args.push_back(cur);
    return args;
}

Result runCommand(const std::string& commandLine, int waitMs) {
    Result r;
    std::vector<std::string> args = splitCommandLine(commandLine);
    if (args.empty()) {
        r.error = ENOENT;
        return r;
    }
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay unchanged until the spawn has
    // returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Descriptors above stderr are closed in the child; the program's own files, sockets and the
    // single-instance lock stay with the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Blocked and ignored signals would otherwise pass through exec to the child; it starts with
    // none blocked and all at their default action. Group 0 means a new group numbered by the
    // child's own pid.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    pid_t pid = -1;
    // The error number is the return value here, not errno.
    r.error = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (r.error != 0) return r;
    r.pid = pid;

    if (waitMs > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                r.finished = true;
                // A child killed by a signal counts as finished but leaves exitCode at -1.
                if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
                return r;
            }
            if (done < 0 || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // pid is captured by value because the thread outlives this call.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return r;
}

}  // namespace processstart
