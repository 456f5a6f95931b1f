// kavro-regsvr [-u] [-s] <module.so>...
// Registers (or with -u unregisters) COM modules in the machine registry hive by calling their
// DllRegisterServer (DllUnregisterServer). -s prints nothing on success.
// Exit code: 0 all files done, 1 at least one failed, 2 wrong command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ComRuntime.h"

namespace {

void usage() { std::fprintf(stderr, "użycie: kavro-regsvr [-u] [-s] <moduł.so>...\n"); }

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool silent = false;
    std::vector<std::string> files;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!optionsDone && a[0] == '-' && a[1] != '\0') {
            if (std::strcmp(a, "-u") == 0) {
                unregister = true;
            } else if (std::strcmp(a, "-s") == 0) {
                silent = true;
            } else if (std::strcmp(a, "--") == 0) {
                optionsDone = true;
            } else {
                std::fprintf(stderr, "kavro-regsvr: nieznana opcja %s\n", a);
                usage();
                return 2;
            }
            continue;
        }
        files.emplace_back(a);
    }
    if (files.empty()) {
        usage();
        return 2;
    }

    int exitCode = 0;
    for (const std::string& file : files) {
        const HRESULT r = unregister ? unregisterModule(file) : registerModule(file);
        if (SUCCEEDED(r)) {
            if (!silent) std::printf("%s: %s\n", unregister ? "Wyrejestrowano" : "Zarejestrowano", file.c_str());
            continue;
        }
        exitCode = 1;
        std::string line =
            std::string(unregister ? "Nie wyrejestrowano " : "Nie zarejestrowano ") + file + ": " + hresultMessage(r);
        if (const std::string detail = lastModuleError(); !detail.empty()) line += " " + detail;
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return exitCode;
}
