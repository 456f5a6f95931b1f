#include "Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <mutex>

#include "platform/sys/FileModes.h"
#include "platform/sys/Folders.h"
#include "RegistryTree.h"

namespace registry {
namespace {

using detail::RegKeyNode;

// What identifies one version of a hive file. Every change replaces the file by rename, so a new
// inode tells that another process wrote it; the cache keeps the version it read open, so that
// its inode cannot be reused by a later version. Size and times catch edits made in place.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileStamp of(const struct stat& st) {
        FileStamp s;
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        s.ctime = st.st_ctim;
        return s;
    }
    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        if (a.exists != b.exists) return false;
        if (!a.exists) return true;
        return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
               a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
               a.ctime.tv_nsec == b.ctime.tv_nsec;
    }
};

// The process's copy of one hive, re-read whenever the file on disk is another version than the
// one the copy came from. The hive's path can change at run time (tests move the folders).
struct HiveCache {
    std::mutex lock;
    bool loaded = false;               // guarded by lock
    std::string path;                  // guarded by lock
    FileStamp stamp;                   // guarded by lock
    std::unique_ptr<RegKeyNode> root;  // guarded by lock
    bool corrupt = false;              // guarded by lock; the file exists but did not parse
    int fd = -1;                       // guarded by lock; the version read, held open
};

HiveCache& cacheOf(RegHive hive) {
    static HiveCache caches[2];
    return caches[hive == RegHive::Machine ? 0 : 1];
}

bool readAll(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buf, size_t(n));
    }
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Reads the file into the cache. A missing, unreadable or malformed file gives an empty hive.
void keepOpen(HiveCache& c, int fd) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = fd;
}

void load(HiveCache& c, const std::string& path) {
    c.path = path;
    c.loaded = true;
    c.corrupt = false;
    c.stamp = FileStamp{};
    c.root = std::make_unique<RegKeyNode>();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    keepOpen(c, fd);
    if (fd < 0) return;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && readAll(fd, text)) {
        c.stamp = FileStamp::of(st);
        if (auto parsed = detail::parseHive(text))
            c.root = std::move(parsed);
        else
            c.corrupt = !text.empty();
    }
}

// Brings the cache up to date with the file; caller holds c.lock.
void refresh(HiveCache& c, const std::string& path) {
    if (c.loaded && c.path == path) {
        struct stat st {};
        const FileStamp now = ::stat(path.c_str(), &st) == 0 ? FileStamp::of(st) : FileStamp{};
        if (now == c.stamp) return;
    }
    load(c, path);
}

// Runs `fn` on an up-to-date copy of the hive.
template <class Fn>
auto withHive(RegHive hive, Fn&& fn) {
    HiveCache& c = cacheOf(hive);
    std::lock_guard guard(c.lock);
    refresh(c, hivePath(hive));
    return fn(static_cast<const RegKeyNode&>(*c.root));
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Holds the hive's lock file exclusively (flock) for the life of the object; other processes
// changing the same hive wait for it.
class HiveFileLock {
public:
    explicit HiveFileLock(const std::string& lockPath) {
        fd_ = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~HiveFileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
    }
    HiveFileLock(const HiveFileLock&) = delete;
    HiveFileLock& operator=(const HiveFileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The machine hive is read by every user's processes; the user hive holds per-user values (camera
// formats, certificate pins) that no other user reads.
mode_t modeOf(RegHive hive) { return hive == RegHive::User ? filemodes::kPrivate : 0644; }

bool replaceFile(const std::string& path, const std::string& data, mode_t mode) {
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());  // created 0600
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// Keeps the bytes of a hive file that did not parse before it is replaced, once per file version.
void keepCorruptCopy(const std::string& path, mode_t mode) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    std::string text;
    if (readAll(in, text)) replaceFile(path + ".corrupt", text, mode);
    ::close(in);
}

// Applies `change` to the newest version of the hive and writes it back, all under the hive's
// file lock. `change` returns S_FALSE when it changed nothing (nothing is written then).
HRESULT modifyHive(RegHive hive, const std::function<HRESULT(RegKeyNode&)>& change) {
    HiveCache& c = cacheOf(hive);
    std::lock_guard guard(c.lock);
    const std::string path = hivePath(hive);
    if (!folders::ensureFolder(folderOf(path))) return REGDB_E_WRITEREGDB;
    HiveFileLock fileLock(path + ".lock");
    if (!fileLock.held()) return REGDB_E_WRITEREGDB;
    // Another process may have written within the resolution of the time stamps: read afresh.
    load(c, path);
    const HRESULT result = change(*c.root);
    if (result != S_OK) return result;
    if (c.corrupt) keepCorruptCopy(path, modeOf(hive));
    if (!replaceFile(path, detail::serializeHive(*c.root), modeOf(hive))) {
        c.loaded = false;  // the copy now differs from the file
        return REGDB_E_WRITEREGDB;
    }
    c.corrupt = false;
    // Still under the file lock: what is at the path now is what was just written.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    keepOpen(c, fd);
    struct stat st {};
    c.stamp = (fd >= 0 && ::fstat(fd, &st) == 0) ? FileStamp::of(st) : FileStamp{};
    if (fd < 0) c.loaded = false;
    return S_OK;
}

HRESULT setValue(RegHive hive, const std::string& key, RegValue v) {
    const auto parts = detail::splitKeyPath(key);
    const HRESULT r = modifyHive(hive, [&](RegKeyNode& root) {
        RegKeyNode* node = &root;
        bool created = false;
        for (const std::string& p : parts) node = node->ensureChild(p, &created);
        return (node->setValue(std::move(v)) || created) ? S_OK : S_FALSE;
    });
    return FAILED(r) ? r : S_OK;
}

std::optional<RegValue> findValue(RegHive hive, const std::string& key, const std::string& name, RegType type) {
    const auto parts = detail::splitKeyPath(key);
    return withHive(hive, [&](const RegKeyNode& root) -> std::optional<RegValue> {
        const RegKeyNode* node = root.find(parts);
        const RegValue* v = node ? node->value(name) : nullptr;
        if (!v || v->type != type) return std::nullopt;
        return *v;
    });
}

}  // namespace

std::string hivePath(RegHive hive) {
    return hive == RegHive::Machine ? folders::joinPath(folders::commonDataFolder(), "registry-machine.txt")
                                    : folders::joinPath(folders::userConfigFolder(), "registry-user.txt");
}

bool keyExists(RegHive hive, const std::string& key) {
    const auto parts = detail::splitKeyPath(key);
    return withHive(hive, [&](const RegKeyNode& root) { return root.find(parts) != nullptr; });
}

HRESULT createKey(RegHive hive, const std::string& key) {
    const auto parts = detail::splitKeyPath(key);
    const HRESULT r = modifyHive(hive, [&](RegKeyNode& root) {
        RegKeyNode* node = &root;
        bool created = false;
        for (const std::string& p : parts) node = node->ensureChild(p, &created);
        return created ? S_OK : S_FALSE;
    });
    return FAILED(r) ? r : S_OK;
}

HRESULT deleteKey(RegHive hive, const std::string& key) {
    auto parts = detail::splitKeyPath(key);
    if (parts.empty()) return E_INVALIDARG;  // the hive itself cannot be deleted
    const std::string last = parts.back();
    parts.pop_back();
    return modifyHive(hive, [&](RegKeyNode& root) {
        RegKeyNode* parent = root.find(parts);
        return (parent && parent->removeChild(last)) ? S_OK : S_FALSE;
    });
}

HRESULT deleteValue(RegHive hive, const std::string& key, const std::string& name) {
    const auto parts = detail::splitKeyPath(key);
    return modifyHive(hive, [&](RegKeyNode& root) {
        RegKeyNode* node = root.find(parts);
        return (node && node->removeValue(name)) ? S_OK : S_FALSE;
    });
}

HRESULT setString(RegHive hive, const std::string& key, const std::string& name, const std::string& value) {
    RegValue v;
    v.name = name;
    v.type = RegType::String;
    v.text = value;
    return setValue(hive, key, std::move(v));
}

HRESULT setDword(RegHive hive, const std::string& key, const std::string& name, uint32_t value) {
    RegValue v;
    v.name = name;
    v.type = RegType::Dword;
    v.dword = value;
    return setValue(hive, key, std::move(v));
}

HRESULT setBinary(RegHive hive, const std::string& key, const std::string& name, const std::vector<uint8_t>& value) {
    RegValue v;
    v.name = name;
    v.type = RegType::Binary;
    v.bytes = value;
    return setValue(hive, key, std::move(v));
}

std::optional<std::string> getString(RegHive hive, const std::string& key, const std::string& name) {
    auto v = findValue(hive, key, name, RegType::String);
    if (!v) return std::nullopt;
    return std::move(v->text);
}

std::optional<uint32_t> getDword(RegHive hive, const std::string& key, const std::string& name) {
    auto v = findValue(hive, key, name, RegType::Dword);
    if (!v) return std::nullopt;
    return v->dword;
}

std::optional<std::vector<uint8_t>> getBinary(RegHive hive, const std::string& key, const std::string& name) {
    auto v = findValue(hive, key, name, RegType::Binary);
    if (!v) return std::nullopt;
    return std::move(v->bytes);
}

std::optional<RegValue> getValue(RegHive hive, const std::string& key, const std::string& name) {
    const auto parts = detail::splitKeyPath(key);
    return withHive(hive, [&](const RegKeyNode& root) -> std::optional<RegValue> {
        const RegKeyNode* node = root.find(parts);
        const RegValue* v = node ? node->value(name) : nullptr;
        if (!v) return std::nullopt;
        return *v;
    });
}

std::vector<std::string> subKeys(RegHive hive, const std::string& key) {
    const auto parts = detail::splitKeyPath(key);
    return withHive(hive, [&](const RegKeyNode& root) {
        std::vector<std::string> names;
        if (const RegKeyNode* node = root.find(parts))
            for (const auto& c : node->children) names.push_back(c->name);
        return names;
    });
}

std::vector<RegValue> values(RegHive hive, const std::string& key) {
    const auto parts = detail::splitKeyPath(key);
    return withHive(hive, [&](const RegKeyNode& root) {
        const RegKeyNode* node = root.find(parts);
        return node ? node->values : std::vector<RegValue>{};
    });
}

}  // namespace registry
