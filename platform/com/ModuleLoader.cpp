/*
 * Loads shared objects with dlopen, finds exports in them and runs their registration functions. A
 * path goes to loadLocked, which returns a cached handle or loads the file, and moduleExport then
 * looks the name up in that handle. The handles and the last error text share one process-wide
 * state under one mutex, which is released before a registration export runs. A failure sets the
 * text and a success leaves it alone, so callRegistrationExport clears it first.
 */
#include "ModuleLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "ClassFactory.h"
#include "ComRuntime.h"

namespace com::detail {
namespace {

struct LoaderState {
    std::mutex lock;
    std::unordered_map<std::string, void*> modules;  // guarded by lock; real path -> dlopen handle, never closed
    std::string lastError;                           // guarded by lock
};

LoaderState& state() {
    static LoaderState s;
    return s;
}

bool hasElfMagic(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[4] = {};
    const bool elf = ::read(fd, magic, 4) == 4 && std::memcmp(magic,
                                                              "\x7f"
                                                              "ELF",
                                                              4) == 0;
    ::close(fd);
    return elf;
}

// dlopen once per real path. Caller holds state().lock.
HRESULT loadLocked(LoaderState& s, const std::string& path, void** handle) {
    char resolved[PATH_MAX];
    // Resolving links and relative parts gives one file one cache entry, whatever path it was
    // asked for by.
    if (!::realpath(path.c_str(), resolved)) {
        // Saved at once, because building the message may change errno.
        const int err = errno;
        s.lastError = path + ": " + std::strerror(err);
        return (err == ENOENT || err == ENOTDIR) ? HRESULT_MOD_NOT_FOUND : HRESULT_BAD_EXE_FORMAT;
    }
    const std::string real = resolved;
    if (auto it = s.modules.find(real); it != s.modules.end()) {
        *handle = it->second;
        return S_OK;
    }
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        s.lastError = real + ": not a regular file";
        return HRESULT_BAD_EXE_FORMAT;
    }
    ::dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps the module's symbols from later loaded ones. The module's initialisers run while the
    // lock is held, so they must not call this loader.
    void* h = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        s.lastError = e ? e : real + ": cannot load";
        // An ELF file that fails only because a library it needs is missing is a missing module,
        // as the platform reports it; anything else is not a module of this system.
        const bool missingDependency = hasElfMagic(real) && s.lastError.find("No such file") != std::string::npos;
        return missingDependency ? HRESULT_MOD_NOT_FOUND : HRESULT_BAD_EXE_FORMAT;
    }
    s.modules.emplace(real, h);
    *handle = h;
    return S_OK;
}

}  // namespace

HRESULT moduleExport(const std::string& path, const char* exportName, void** fn) {
    *fn = nullptr;
    LoaderState& s = state();
    std::lock_guard guard(s.lock);
    void* handle = nullptr;
    if (const HRESULT r = loadLocked(s, path, &handle); FAILED(r)) return r;
    ::dlerror();
    void* sym = ::dlsym(handle, exportName);
    if (!sym) {
        const char* e = ::dlerror();
        s.lastError = e ? e : path + ": no export " + exportName;
        return HRESULT_PROC_NOT_FOUND;
    }
    *fn = sym;
    return S_OK;
}

void setLastModuleError(std::string text) {
    LoaderState& s = state();
    std::lock_guard guard(s.lock);
    s.lastError = std::move(text);
}

}  // namespace com::detail

std::string lastModuleError() {
    auto& s = com::detail::state();
    std::lock_guard guard(s.lock);
    // Copied while the lock is held, since another thread may replace the text.
    return s.lastError;
}

namespace {

HRESULT callRegistrationExport(const std::string& path, const char* exportName) {
    com::detail::setLastModuleError({});
    void* fn = nullptr;
    if (const HRESULT r = com::detail::moduleExport(path, exportName, &fn); FAILED(r)) return r;
    // The lock is free by now, so the export may use the loader itself. Its result is passed on
    // unchanged, and a failure of its own adds no text here.
    return reinterpret_cast<DllRegisterServerFn>(fn)();
}

}  // namespace

HRESULT registerModule(const std::string& path) { return callRegistrationExport(path, "DllRegisterServer"); }

HRESULT unregisterModule(const std::string& path) { return callRegistrationExport(path, "DllUnregisterServer"); }
