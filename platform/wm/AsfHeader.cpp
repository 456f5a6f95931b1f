/*
 * Decodes an ASF header object into an AsfHeader and builds the bytes again from one.
 * readAsfHeaderFile reads as much of the file as the header claims and hands it to parseAsfHeader,
 * which walks the children with a Reader, keeps a raw copy of each and sends the known kinds
 * through a decode function. serializeAsfHeader goes the other way: it takes the order and the
 * other objects from the raw copies, but the two description objects from the decoded fields, so
 * edits to those fields reach the output. Sizes and counts are worked out afresh.
 */
#include "AsfHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "AsfUtf16.h"

const char* const kAsfContentFieldNames[5] = {"Title", "Author", "Copyright", "Description", "Rating"};

namespace {

// Bounds-checked little-endian reader over one object body.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    size_t left() const { return n_ - pos_; }
    const uint8_t* here() const { return p_ + pos_; }
    // Past the end it returns 0 and marks the reader as failed for good, so a caller can read a
    // run of fields and ask ok() once. Bytes 34 12 read with le(2) give 0x1234.
    uint64_t le(int bytes) {
        if (!need(size_t(bytes))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t(p_[pos_ + i]) << (8 * i);
        pos_ += size_t(bytes);
        return v;
    }
    GUID guid() {
        GUID g{};
        if (!need(16)) return g;
        std::memcpy(&g, p_ + pos_, 16);
        pos_ += 16;
        return g;
    }
    const uint8_t* take(size_t bytes) {
        if (!need(bytes)) return nullptr;
        const uint8_t* at = p_ + pos_;
        pos_ += bytes;
        return at;
    }

private:
    bool need(size_t bytes) {
        // pos_ never exceeds n_, so the subtraction cannot wrap, whereas pos_ + bytes could if
        // bytes were huge.
        if (!ok_ || bytes > n_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

void putLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putGuid(std::vector<uint8_t>& out, const GUID& g) {
    const auto* b = reinterpret_cast<const uint8_t*>(&g);
    out.insert(out.end(), b, b + 16);
}
// A length field holds 16 bits: cut longer UTF-16 text at a unit boundary, keeping the
// terminating zero.
std::vector<uint8_t> fitUtf16(std::vector<uint8_t> u) {
    if (u.size() <= 0xFFFE) return u;
    // 65532 bytes of text plus 2 of terminator make 65534, the largest even number that 16 bits
    // can hold.
    size_t keep = 0xFFFC;  // bytes of text before the terminator
    const unsigned last = u[keep - 2] | unsigned(u[keep - 1]) << 8;
    if (last >= 0xD800 && last < 0xDC00) keep -= 2;  // do not split a surrogate pair
    u.resize(keep + 2);
    u[keep] = u[keep + 1] = 0;
    return u;
}

void putObject(std::vector<uint8_t>& out, const GUID& id, const std::vector<uint8_t>& body) {
    putGuid(out, id);
    // The stored size counts the 24-byte prefix too: a body of 10 bytes is written as 34.
    putLe(out, body.size() + 24, 8);
    out.insert(out.end(), body.begin(), body.end());
}

// Extended Content Description value types on the wire.
enum : uint16_t { kEcdString = 0, kEcdBinary = 1, kEcdBool = 2, kEcdDword = 3, kEcdQword = 4, kEcdWord = 5 };

// Reads 80 bytes in their fixed order without checking each; a shorter body leaves the reader
// failed, and the final ok() refuses it. parseAsfHeader then drops its local header, half-filled
// fields included.
bool decodeFileProperties(const std::vector<uint8_t>& body, AsfHeader* h) {
    Reader r(body.data(), body.size());
    r.guid();  // file id
    h->fileSize = r.le(8);
    h->creationDate = r.le(8);
    h->dataPackets = r.le(8);
    h->playDuration = r.le(8);
    h->sendDuration = r.le(8);
    h->prerollMs = r.le(8);
    h->flags = uint32_t(r.le(4));
    h->minPacketSize = uint32_t(r.le(4));
    h->maxPacketSize = uint32_t(r.le(4));
    h->maxBitrate = uint32_t(r.le(4));
    return r.ok();
}

bool decodeContentDescription(const std::vector<uint8_t>& body, AsfHeader* h) {
    Reader r(body.data(), body.size());
    uint16_t lengths[5];
    // All five byte lengths come before the first string, so they are collected before any text is
    // taken. A length of 0 gives an empty field.
    for (uint16_t& l : lengths) l = uint16_t(r.le(2));
    for (int i = 0; i < 5; ++i) {
        const uint8_t* s = r.take(lengths[i]);
        if (!s) return false;
        h->contentFields[i] = utf16leToUtf8(s, lengths[i]);
    }
    return r.ok();
}

bool decodeExtendedContent(const std::vector<uint8_t>& body, AsfHeader* h) {
    Reader r(body.data(), body.size());
    const uint16_t count = uint16_t(r.le(2));
    // The count comes from the file; the loop ends at the first entry that does not fit, whatever
    // the count claims.
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
        const uint16_t nameLength = uint16_t(r.le(2));
        const uint8_t* name = r.take(nameLength);
        const uint16_t type = uint16_t(r.le(2));
        const uint16_t valueLength = uint16_t(r.le(2));
        const uint8_t* value = r.take(valueLength);
        // Must come before name and value are used: take() gives null for a length that runs past
        // the body.
        if (!r.ok()) return false;
        AsfAttribute a;
        a.name = utf16leToUtf8(name, nameLength);
        switch (type) {
            case kEcdString: {
                a.type = WMT_TYPE_STRING;
                std::string text = utf16leToUtf8(value, valueLength);
                a.value.assign(text.begin(), text.end());
                break;
            }
            case kEcdBinary:
                a.type = WMT_TYPE_BINARY;
                a.value.assign(value, value + valueLength);
                break;
            case kEcdBool:
            case kEcdDword:
            case kEcdQword:
            case kEcdWord: {
                const size_t need = type == kEcdQword ? 8 : type == kEcdWord ? 2 : 4;
                // Some writers store BOOL in 2 bytes; widen or cut to our fixed sizes.
                a.type = type == kEcdBool    ? WMT_TYPE_BOOL
                         : type == kEcdDword ? WMT_TYPE_DWORD
                         : type == kEcdQword ? WMT_TYPE_QWORD
                                             : WMT_TYPE_WORD;
                a.value.assign(need, 0);
                // A BOOL stored as 01 00 becomes 01 00 00 00: the zeros come from assign() and
                // only the bytes present are copied.
                std::memcpy(a.value.data(), value, std::min<size_t>(need, valueLength));
                break;
            }
            default:
                return false;
        }
        h->extended.push_back(std::move(a));
    }
    return r.ok();
}

}  // namespace

HRESULT parseAsfHeader(const uint8_t* data, size_t size, AsfHeader* header) {
    if (!header || (!data && size)) return E_POINTER;
    if (size < 16) return size == 0 ? NS_E_ASF_FILE_TRUNCATED : NS_E_INVALID_ASF_FILE;
    Reader top(data, size);
    if (top.guid() != ASF_Header_Object) return NS_E_INVALID_ASF_FILE;
    if (size < kAsfHeaderPrefix) return NS_E_ASF_FILE_TRUNCATED;
    const uint64_t headerSize = top.le(8);
    const uint32_t count = uint32_t(top.le(4));
    top.le(2);  // reserved bytes 1 and 2 (not checked: some writers differ)
    if (headerSize < kAsfHeaderPrefix || headerSize > kAsfMaxHeaderSize) return NS_E_INVALID_ASF_FILE;
    if (headerSize > size) return NS_E_ASF_FILE_TRUNCATED;

    // Filled locally and moved out at the end, so the caller's header stays as it was on every
    // error.
    AsfHeader h;
    h.headerSize = headerSize;
    Reader r(data + kAsfHeaderPrefix, size_t(headerSize) - kAsfHeaderPrefix);
    bool haveFileProperties = false;
    for (uint32_t i = 0; i < count; ++i) {
        AsfObject obj;
        obj.id = r.guid();
        const uint64_t objSize = r.le(8);
        // The order matters: objSize must be known to be at least 24 before 24 is subtracted, or a
        // small value would wrap to a huge one. A body may fill exactly what is left. An inflated
        // child count also ends here, once the bytes run out.
        if (!r.ok() || objSize < 24 || objSize - 24 > r.left()) return NS_E_INVALID_ASF_FILE;
        const uint8_t* body = r.take(size_t(objSize - 24));
        obj.body.assign(body, body + (objSize - 24));
        bool good = true;
        if (obj.id == ASF_File_Properties_Object) {
            good = decodeFileProperties(obj.body, &h);
            haveFileProperties = true;
        } else if (obj.id == ASF_Content_Description_Object) {
            good = decodeContentDescription(obj.body, &h);
        } else if (obj.id == ASF_Extended_Content_Description_Object) {
            good = decodeExtendedContent(obj.body, &h);
        } else if (obj.id == ASF_Stream_Properties_Object && obj.body.size() >= 16) {
            GUID type;
            std::memcpy(&type, obj.body.data(), 16);
            if (type == ASF_Audio_Media) h.hasAudio = true;
            if (type == ASF_Video_Media) h.hasVideo = true;
        }
        if (!good) return NS_E_INVALID_ASF_FILE;
        h.objects.push_back(std::move(obj));
    }
    if (!haveFileProperties) return NS_E_INVALID_ASF_FILE;
    *header = std::move(h);
    return S_OK;
}

HRESULT readAsfHeaderFile(const std::string& path, AsfHeader* header) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return HRESULT_FILE_NOT_FOUND;
        if (errno == EACCES || errno == EPERM) return E_ACCESSDENIED;
        return E_FAIL;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a folder or a device is no recording
        ::close(fd);
        return HRESULT_FILE_NOT_FOUND;
    }
    // Returns fewer than n bytes at the end of the file or on a read error; interrupted and
    // partial reads go on from where they stopped. The callers treat both cases as a short file.
    auto readAll = [fd](uint8_t* p, size_t n, size_t at) -> size_t {
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd, p + done, n - done, off_t(at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += size_t(got);
        }
        return done;
    };
    uint8_t prefix[kAsfHeaderPrefix];
    const size_t got = readAll(prefix, sizeof prefix, 0);
    HRESULT result;
    if (got < sizeof prefix) {
        // Fewer than 30 bytes cannot succeed here; the parser only picks the code: 20 bytes with
        // the right GUID are truncated, 10 bytes are invalid.
        result = parseAsfHeader(prefix, got, header);
        if (SUCCEEDED(result)) result = NS_E_ASF_FILE_TRUNCATED;
    } else {
        uint64_t size = 0;
        for (int i = 0; i < 8; ++i) size |= uint64_t(prefix[16 + i]) << (8 * i);
        // Checked before the buffer is allocated, so a broken size field cannot ask for more than
        // kAsfMaxHeaderSize.
        if (std::memcmp(prefix, &ASF_Header_Object, 16) != 0 || size < kAsfHeaderPrefix || size > kAsfMaxHeaderSize) {
            result = NS_E_INVALID_ASF_FILE;
        } else {
            std::vector<uint8_t> all(size_t(size), 0);
            const size_t n = readAll(all.data(), all.size(), 0);
            result = parseAsfHeader(all.data(), n, header);
        }
    }
    ::close(fd);
    return result;
}

std::vector<uint8_t> serializeAsfHeader(const AsfHeader& h, uint64_t fileSize) {
    std::vector<uint8_t> content;
    bool anyContent = false;
    for (const std::string& f : h.contentFields) anyContent |= !f.empty();
    if (anyContent) {
        std::vector<uint8_t> strings;
        for (const std::string& f : h.contentFields) {
            std::vector<uint8_t> u = f.empty() ? std::vector<uint8_t>{} : fitUtf16(utf8ToUtf16le(f, true));
            putLe(content, u.size(), 2);
            strings.insert(strings.end(), u.begin(), u.end());
        }
        content.insert(content.end(), strings.begin(), strings.end());
    }

    std::vector<uint8_t> extended;
    putLe(extended, h.extended.size(), 2);
    for (const AsfAttribute& a : h.extended) {
        std::vector<uint8_t> name = fitUtf16(utf8ToUtf16le(a.name, true));
        putLe(extended, name.size(), 2);
        extended.insert(extended.end(), name.begin(), name.end());
        uint16_t type = kEcdBinary;
        std::vector<uint8_t> value = a.value;
        switch (a.type) {
            case WMT_TYPE_STRING:
                type = kEcdString;
                value = fitUtf16(utf8ToUtf16le(std::string(a.value.begin(), a.value.end()), true));
                break;
            case WMT_TYPE_BOOL:
                type = kEcdBool;
                break;
            case WMT_TYPE_DWORD:
                type = kEcdDword;
                break;
            case WMT_TYPE_QWORD:
                type = kEcdQword;
                break;
            case WMT_TYPE_WORD:
                type = kEcdWord;
                break;
            default:
                type = kEcdBinary;
                break;
        }
        if (value.size() > 0xFFFF) value.resize(0xFFFF);
        putLe(extended, type, 2);
        putLe(extended, value.size(), 2);
        extended.insert(extended.end(), value.begin(), value.end());
    }

    std::vector<uint8_t> children;
    uint32_t count = 0;
    bool wroteContent = false, wroteExtended = false;
    // The flag is set even when nothing was written, so each description object appears at most
    // once, at the first place that asks for it; repeated ones in h.objects vanish.
    auto writeContent = [&] {
        if (!wroteContent && anyContent) putObject(children, ASF_Content_Description_Object, content), ++count;
        wroteContent = true;
    };
    auto writeExtended = [&] {
        if (!wroteExtended && !h.extended.empty())
            putObject(children, ASF_Extended_Content_Description_Object, extended), ++count;
        wroteExtended = true;
    };
    for (const AsfObject& o : h.objects) {
        if (o.id == ASF_Content_Description_Object) {
            writeContent();
        } else if (o.id == ASF_Extended_Content_Description_Object) {
            writeExtended();
        } else if (o.id == ASF_File_Properties_Object) {
            std::vector<uint8_t> body = o.body;
            // The size follows the 16-byte file id, low byte first: 0x0102 is stored as 02 01 and
            // six zeros. It is patched into a copy, and the other bytes go out as stored; a body
            // under 24 bytes is left alone.
            for (int i = 0; i < 8 && body.size() >= 24; ++i) body[16 + i] = uint8_t(fileSize >> (8 * i));
            putObject(children, o.id, body);
            ++count;
            // Descriptions not written yet go right here, even if their own object stands later in
            // the list; that later turn then does nothing.
            writeContent();
            writeExtended();
        } else {
            putObject(children, o.id, o.body);
            ++count;
        }
    }
    // Work is left here only when h.objects holds no File Properties object and no matching
    // description object.
    writeContent();
    writeExtended();

    std::vector<uint8_t> out;
    putGuid(out, ASF_Header_Object);
    // 200 bytes of children give 230: the header's size includes its own 30-byte prefix.
    // h.headerSize is not used, since edits may have changed it.
    putLe(out, children.size() + kAsfHeaderPrefix, 8);
    putLe(out, count, 4);
    out.push_back(1);
    out.push_back(2);
    out.insert(out.end(), children.begin(), children.end());
    return out;
}
