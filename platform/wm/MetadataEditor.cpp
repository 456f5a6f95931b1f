/*
 * Loads the header attributes of one ASF file into a WMAttributeStore, lets callers edit them
 * there, and writes a header rebuilt from the store back to disk. Open parses and fills; edits
 * stay in memory until Flush, which turns the entries back into header fields and picks
 * writeInPlace or writeBeside by size. A successful Flush ends in Close, so further changes need a
 * new Open, while a failed one keeps the store and its edits. store_ doubles as the open flag:
 * while it is null, Flush and Close return NS_E_EDITOR_NOT_OPEN.
 */
#include "MetadataEditor.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex gSeamLock;
std::function<bool(uint64_t)> gCopyCheck;  // guarded by gSeamLock

// Copies the value's memory as it stands, so the bytes are in the machine's own order. The width
// of T decides the length: a BOOL must be passed as uint32_t to get the 4 bytes that checkValue
// expects.
template <class T>
std::vector<uint8_t> bytesOf(T v) {
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

// The readOnly mark makes the store refuse changes to the entry and makes Flush leave it out of
// the attributes it writes.
WMAttributeStore::Entry derived(const char* name, WMT_ATTR_DATATYPE type, std::vector<uint8_t> value) {
    WMAttributeStore::Entry e;
    e.attr.name = name;
    e.attr.type = type;
    e.attr.value = std::move(value);
    e.readOnly = true;
    return e;
}

// Case is ignored, as in the store's own name lookups. Returns 0 to 4, or -1 for a name that
// belongs in the extended list.
int contentFieldIndex(const std::string& name) {
    for (int i = 0; i < 5; ++i)
        if (strcasecmp(name.c_str(), kAsfContentFieldNames[i]) == 0) return i;
    return -1;
}

HRESULT errnoResult(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return HRESULT_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return E_ACCESSDENIED;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return hr(0x80070070);  // disk full
        default:
            return E_FAIL;
    }
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. On false,
// errno still holds the cause for errnoResult.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

void CWMMetadataEditor::setCopyCheckForTest(std::function<bool(uint64_t)> check) {
    std::lock_guard g(gSeamLock);
    gCopyCheck = std::move(check);
}

HRESULT CWMMetadataEditor::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IWMMetadataEditor) return getInterface(static_cast<IWMMetadataEditor*>(this), ppv);
    if (riid == IID_IWMHeaderInfo) return getInterface(static_cast<IWMHeaderInfo*>(this), ppv);
    if (riid == IID_IWMHeaderInfo3) return getInterface(static_cast<IWMHeaderInfo3*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

// The members are set only after every step that can fail, so a failed Open leaves the editor
// closed and ready for another try.
HRESULT CWMMetadataEditor::Open(const char* fileName) {
    if (!fileName) return E_POINTER;
    if (store_) return E_UNEXPECTED;
    AsfHeader header;
    HRESULT h = readAsfHeaderFile(fileName, &header);
    if (FAILED(h)) return h;
    struct stat st {};
    if (::stat(fileName, &st) != 0) return errnoResult(errno);

    std::vector<WMAttributeStore::Entry> entries;
    entries.push_back(derived("Duration", WMT_TYPE_QWORD, bytesOf<uint64_t>(header.duration())));
    entries.push_back(derived("FileSize", WMT_TYPE_QWORD, bytesOf<uint64_t>(uint64_t(st.st_size))));
    entries.push_back(derived("Bitrate", WMT_TYPE_DWORD, bytesOf<uint32_t>(header.maxBitrate)));
    // Bit 1 of the file flags means seekable, bit 0 broadcast: flags 2 gives Seekable 1 and
    // Broadcast 0.
    entries.push_back(derived("Seekable", WMT_TYPE_BOOL, bytesOf<uint32_t>((header.flags & 2) ? 1 : 0)));
    entries.push_back(derived("Broadcast", WMT_TYPE_BOOL, bytesOf<uint32_t>((header.flags & 1) ? 1 : 0)));
    entries.push_back(derived("HasAudio", WMT_TYPE_BOOL, bytesOf<uint32_t>(header.hasAudio ? 1 : 0)));
    entries.push_back(derived("HasVideo", WMT_TYPE_BOOL, bytesOf<uint32_t>(header.hasVideo ? 1 : 0)));
    std::string fields[5];
    for (int i = 0; i < 5; ++i) fields[i] = header.contentFields[i];
    std::vector<WMAttributeStore::Entry> extended;
    for (const AsfAttribute& a : header.extended) {
        if (a.name == kAsfHeaderReserveName) continue;  // room, not an attribute: Flush reuses it
        int field = contentFieldIndex(a.name);
        if (field >= 0) {
            // An extended entry only fills a field that is still empty, so the Content Description
            // value wins, and among several entries the first non-empty one does.
            if (fields[field].empty() && a.type == WMT_TYPE_STRING)
                fields[field].assign(a.value.begin(), a.value.end());
            continue;
        }
        WMAttributeStore::Entry e;
        e.attr = a;
        extended.push_back(std::move(e));
    }
    // The seven derived entries come first, so these fields take indices 7 to 11 and the extended
    // attributes start at 12. Callers address attributes by index, so the order matters.
    for (int i = 0; i < 5; ++i) {
        WMAttributeStore::Entry e;
        e.attr.name = kAsfContentFieldNames[i];
        e.attr.type = WMT_TYPE_STRING;
        e.attr.value.assign(fields[i].begin(), fields[i].end());
        entries.push_back(std::move(e));
    }
    for (auto& e : extended) entries.push_back(std::move(e));

    store_ = std::make_unique<WMAttributeStore>();
    store_->assign(std::move(entries));
    header_ = std::move(header);
    path_ = fileName;
    return S_OK;
}

// Edits not yet flushed are dropped with the store.
HRESULT CWMMetadataEditor::Close() {
    if (!store_) return NS_E_EDITOR_NOT_OPEN;
    store_.reset();
    header_ = AsfHeader{};
    path_.clear();
    return S_OK;
}

HRESULT CWMMetadataEditor::Flush() {
    if (!store_) return NS_E_EDITOR_NOT_OPEN;
    AsfHeader out = header_;
    // The fields and the extended list are emptied and refilled from the store alone, so an
    // attribute removed there also disappears from the file. The rest of the header is carried
    // over from the copy.
    for (std::string& f : out.contentFields) f.clear();
    out.extended.clear();
    bool fieldSet[5] = {};
    for (const WMAttributeStore::Entry& e : store_->entries()) {
        if (e.readOnly) continue;
        int field = contentFieldIndex(e.attr.name);
        // The first string entry of a field name goes into the fixed field; a second one with the
        // same name goes to the extended list.
        if (field >= 0 && e.attr.type == WMT_TYPE_STRING && !fieldSet[field]) {
            out.contentFields[field].assign(e.attr.value.begin(), e.attr.value.end());
            fieldSet[field] = true;
            continue;
        }
        out.extended.push_back(e.attr);
    }
    // Padding objects are free room: they are dropped here and made again to fit.
    std::erase_if(out.objects, [](const AsfObject& o) { return o.id == ASF_Padding_Object; });
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return errnoResult(errno);
    // Without this check the unsigned subtraction below would wrap around for a file that has
    // shrunk since Open.
    if (uint64_t(st.st_size) < header_.headerSize) return NS_E_ASF_FILE_TRUNCATED;
    const uint64_t rest = uint64_t(st.st_size) - header_.headerSize;
    const size_t newHeaderSize = serializeAsfHeader(out, 0).size();
    // A file cut short while being written has size 0 in its header; keep it so, readers then
    // take the size from the file itself.
    const bool sizeKnown = header_.fileSize != 0;

    // The new header fits where the old one was (exactly, or with room for a padding object):
    // only the header is written, the media data stays where it is.
    if (newHeaderSize == header_.headerSize || newHeaderSize + kAsfObjectPrefix <= header_.headerSize) {
        AsfHeader padded = out;
        // With an old header of 5000 bytes and a new one of 4000, the payload is 1000 less
        // kAsfObjectPrefix, which brings the whole back to 5000. A gap smaller than the prefix
        // cannot be filled and takes the other path.
        if (newHeaderSize != header_.headerSize)
            padded.objects.push_back(
                {ASF_Padding_Object, std::vector<uint8_t>(header_.headerSize - newHeaderSize - kAsfObjectPrefix, 0)});
        const std::vector<uint8_t> bytes = serializeAsfHeader(padded, sizeKnown ? uint64_t(st.st_size) : 0);
        // Any other length would overwrite media data or leave old header bytes before it, so a
        // mismatch falls through to the full rewrite.
        if (bytes.size() == header_.headerSize) {
            HRESULT h = writeInPlace(bytes);
            if (FAILED(h)) return h;
            return Close();
        }
    }
    HRESULT h = writeBeside(serializeAsfHeader(out, sizeKnown ? newHeaderSize + rest : 0), header_.headerSize);
    if (FAILED(h)) return h;
    return Close();
}

// Opens without O_TRUNC and writes from offset 0, so everything behind the header keeps its place.
HRESULT CWMMetadataEditor::writeInPlace(const std::vector<uint8_t>& header) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errnoResult(errno);
    HRESULT result = S_OK;
    size_t done = 0;
    while (done < header.size()) {
        const ssize_t w = ::pwrite(fd, header.data() + done, header.size() - done, off_t(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands in for it.
            result = errnoResult(w < 0 ? errno : EIO);
            break;
        }
        done += size_t(w);
    }
    if (SUCCEEDED(result) && ::fdatasync(fd) != 0) result = errnoResult(errno);
    // close can report a late write error; it counts only when nothing failed earlier.
    if (::close(fd) != 0 && SUCCEEDED(result)) result = errnoResult(errno);
    return result;
}

HRESULT CWMMetadataEditor::writeBeside(const std::vector<uint8_t>& header, uint64_t restFrom) {
    const size_t slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash);
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    // The temporary file must be in the same directory, because rename cannot cross file systems.
    // "/rec/a.wmv" gives "/rec/.a.wmv.flush", and a bare "a.wmv" gives "./.a.wmv.flush".
    const std::string temp = dir + "/." + base + ".flush";

    const int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errnoResult(errno);
    struct stat st {};
    ::fstat(in, &st);
    // Takes over the original's permission bits, less the umask. O_TRUNC clears what an
    // interrupted flush may have left under this name.
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        HRESULT e = errnoResult(errno);
        ::close(in);
        return e;
    }
    std::function<bool(uint64_t)> check;
    {
        // The check is copied out so that it runs without the lock held.
        std::lock_guard g(gSeamLock);
        check = gCopyCheck;
    }
    HRESULT result = S_OK;
    if (!writeAll(out, header.data(), header.size())) result = errnoResult(errno);
    off_t from = off_t(restFrom);
    uint64_t copied = 0;
    std::vector<uint8_t> buf(1 << 20);
    while (SUCCEEDED(result)) {
        // Asked before each block of up to 1 MiB, the first time with 0.
        if (check && !check(copied)) {
            result = hr(0x80070070);
            break;
        }
        ssize_t n = ::pread(in, buf.data(), buf.size(), from);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = errnoResult(errno);
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, buf.data(), size_t(n))) {
            result = errnoResult(errno);
            break;
        }
        from += n;
        copied += uint64_t(n);
    }
    // The data must be on disk before the rename, or a crash could leave the recording's name on
    // an incomplete file.
    if (SUCCEEDED(result) && ::fsync(out) != 0) result = errnoResult(errno);
    if (::close(out) != 0 && SUCCEEDED(result)) result = errnoResult(errno);
    ::close(in);
    if (SUCCEEDED(result) && ::rename(temp.c_str(), path_.c_str()) != 0) result = errnoResult(errno);
    if (FAILED(result)) {
        ::unlink(temp.c_str());
        return result;
    }
    // Syncing the directory makes the rename itself durable. The new file is already in place, so
    // a failure here is not reported.
    if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return S_OK;
}

HRESULT WMCreateEditor(IWMMetadataEditor** editor) {
    if (!editor) return E_POINTER;
    auto* obj = new CWMMetadataEditor();
    return obj->nonDelegatingQueryInterface(IID_IWMMetadataEditor, reinterpret_cast<void**>(editor));
}
