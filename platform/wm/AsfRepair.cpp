#include "AsfRepair.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "AsfHeader.h"

KAVRO_DS_GUID(ASF_Simple_Index_Object, 0x33000890, 0xE5B1, 0x11CF, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB);

namespace {

constexpr uint64_t kIndexIntervalMs = 1000;  // one index entry per second, as the muxer writes them
constexpr size_t kDataObjectPrefix = 50;     // GUID, size, file id, packet count, 2 reserved

// Offsets into the File Properties body (after the 24-byte object prefix).
constexpr size_t kFpFileSize = 16, kFpPackets = 32, kFpPlayDuration = 40, kFpSendDuration = 48;
// Offsets into the data object (from its start).
constexpr size_t kDoSize = 16, kDoFileId = 24, kDoPackets = 40;

uint64_t getLe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}
void setLe(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

bool readAt(int fd, uint8_t* p, size_t n, uint64_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, p + done, n - done, off_t(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}
bool writeAt(int fd, const uint8_t* p, size_t n, uint64_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd, p + done, n - done, off_t(at + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// What the header says about the layout of an unfinished file.
struct Layout {
    uint64_t headerSize = 0;
    uint64_t filePropertiesAt = 0;  // file offset of the File Properties object
    uint64_t packetSize = 0;
    uint64_t prerollMs = 0;
    uint64_t fileLength = 0;
    uint64_t dataAt = 0;  // file offset of the data object
    uint8_t fileId[16] = {};
    std::vector<uint8_t> header;  // the header object's bytes as read
};

// Reads the header of an open file; true when it describes an unfinished recording with fixed-size
// packets behind it.
bool readUnfinishedLayout(int fd, Layout* l) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    l->fileLength = uint64_t(st.st_size);
    uint8_t prefix[kAsfHeaderPrefix];
    if (!readAt(fd, prefix, sizeof prefix, 0)) return false;
    l->headerSize = getLe(prefix + 16, 8);
    if (l->headerSize < kAsfHeaderPrefix || l->headerSize > kAsfMaxHeaderSize ||
        l->headerSize + kDataObjectPrefix > l->fileLength)
        return false;
    l->header.resize(l->headerSize);
    if (!readAt(fd, l->header.data(), l->header.size(), 0)) return false;
    AsfHeader parsed;
    if (FAILED(parseAsfHeader(l->header.data(), l->header.size(), &parsed))) return false;
    if (parsed.dataPackets != 0 || (parsed.flags & 1)) return false;  // finished, or a broadcast file

    l->packetSize = parsed.minPacketSize;
    if (l->packetSize == 0 || l->packetSize != parsed.maxPacketSize) return false;
    l->prerollMs = parsed.prerollMs;
    // Where File Properties stands among the children: its numbers are written over in place.
    uint64_t at = kAsfHeaderPrefix;
    while (at + kAsfObjectPrefix <= l->headerSize) {
        const uint64_t size = getLe(&l->header[at + 16], 8);
        if (size < kAsfObjectPrefix || size > l->headerSize - at) return false;
        if (std::memcmp(&l->header[at], &ASF_File_Properties_Object, 16) == 0 &&
            size >= kAsfObjectPrefix + kFpSendDuration + 8) {
            l->filePropertiesAt = at;
            break;
        }
        at += size;
    }
    if (!l->filePropertiesAt) return false;

    uint8_t data[kDataObjectPrefix];
    l->dataAt = l->headerSize;
    if (!readAt(fd, data, sizeof data, l->dataAt)) return false;
    if (std::memcmp(data, &ASF_Data_Object, 16) != 0) return false;
    if (getLe(data + kDoPackets, 8) != 0) return false;
    std::memcpy(l->fileId, data + kDoFileId, 16);
    return l->fileLength >= l->dataAt + kDataObjectPrefix + l->packetSize;
}

// The number of whole packets from the start of the data: a packet counts when it is complete and
// starts as every packet of the writer does (error correction present, two bytes of it, zero).
uint64_t countWholePackets(int fd, const Layout& l) {
    const uint64_t first = l.dataAt + kDataObjectPrefix;
    const uint64_t room = (l.fileLength - first) / l.packetSize;
    uint64_t n = 0;
    for (; n < room; ++n) {
        uint8_t b[3];
        if (!readAt(fd, b, sizeof b, first + n * l.packetSize)) break;
        if (b[0] != 0x82 || b[1] != 0 || b[2] != 0) break;
    }
    return n;
}

struct KeyFrame {
    uint64_t second;  // index interval it starts in (time including the preroll)
    uint64_t packet;
    uint64_t packetCount;
};

// Reads the media of the first `packets` packets through libavformat's demuxer: the end time of the
// latest object, the index interval of the latest start, and where the video key frames are.
bool scanMedia(const std::string& path, const Layout& l, uint64_t packets, uint64_t* endMs, uint64_t* lastSecond,
               std::vector<KeyFrame>* keys) {
    AVFormatContext* fmt = nullptr;
    const AVInputFormat* asf = av_find_input_format("asf");
    if (avformat_open_input(&fmt, path.c_str(), asf, nullptr) < 0) return false;
    const int64_t firstPacket = int64_t(l.dataAt + kDataObjectPrefix);
    const int64_t dataEnd = firstPacket + int64_t(packets * l.packetSize);
    AVPacket* pkt = av_packet_alloc();
    *endMs = 0;
    *lastSecond = 0;
    int64_t lastKeyPos = -1;
    // A frame fills packets up to their payload room (a packet's own header and a payload's take
    // about 30 bytes).
    const uint64_t room = l.packetSize > 64 ? l.packetSize - 32 : l.packetSize;
    while (pkt && av_read_frame(fmt, pkt) >= 0) {
        const AVStream* st = fmt->streams[pkt->stream_index];
        if (pkt->pts != AV_NOPTS_VALUE && pkt->pos >= firstPacket && pkt->pos < dataEnd) {
            const int64_t ms = av_rescale_q(pkt->pts + std::max<int64_t>(pkt->duration, 0), st->time_base, {1, 1000});
            if (ms > 0) *endMs = std::max(*endMs, uint64_t(ms));
            const int64_t startMs = std::max<int64_t>(av_rescale_q(pkt->pts, st->time_base, {1, 1000}), 0);
            *lastSecond = std::max(*lastSecond, (uint64_t(startMs) + l.prerollMs) / kIndexIntervalMs);
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (pkt->flags & AV_PKT_FLAG_KEY) &&
                pkt->pos != lastKeyPos) {
                const uint64_t packet = uint64_t(pkt->pos - firstPacket) / l.packetSize;
                const uint64_t span = std::max<uint64_t>((uint64_t(pkt->size) + room - 1) / room, 1);
                keys->push_back({(uint64_t(startMs) + l.prerollMs) / kIndexIntervalMs, packet,
                                 std::min<uint64_t>(span, packets - packet)});
                lastKeyPos = pkt->pos;
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return true;
}

// The simple index as the muxer writes it: entry i names the packet of the last key frame that
// starts before second i (the first key frame for the seconds before it), up to the second of the
// latest start of any stream.
std::vector<uint8_t> simpleIndex(const Layout& l, const std::vector<KeyFrame>& keys, uint64_t lastSecond,
                                 uint32_t* entries) {
    std::vector<std::pair<uint32_t, uint16_t>> table;
    uint64_t maxCount = 0;
    uint64_t nextSecond = 0;
    KeyFrame last{0, 0, 1};
    bool any = false;
    for (const KeyFrame& k : keys) {
        if (k.second > nextSecond) {
            if (!any) last = k;
            while (table.size() < k.second)
                table.emplace_back(uint32_t(last.packet), uint16_t(std::min<uint64_t>(last.packetCount, 0xFFFF)));
        }
        maxCount = std::max(maxCount, k.packetCount);
        last = k;
        any = true;
        nextSecond = k.second;
    }
    if (any)
        while (table.size() < lastSecond + 1)
            table.emplace_back(uint32_t(last.packet), uint16_t(std::min<uint64_t>(last.packetCount, 0xFFFF)));
    *entries = uint32_t(table.size());
    std::vector<uint8_t> out;
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&ASF_Simple_Index_Object),
               reinterpret_cast<const uint8_t*>(&ASF_Simple_Index_Object) + 16);
    putLe(out, 24 + 16 + 8 + 4 + 4 + 6 * table.size(), 8);
    out.insert(out.end(), l.fileId, l.fileId + 16);
    putLe(out, kIndexIntervalMs * 10000, 8);
    putLe(out, std::min<uint64_t>(maxCount, 0xFFFFFFFF), 4);
    putLe(out, table.size(), 4);
    for (const auto& [packet, count] : table) {
        putLe(out, packet, 4);
        putLe(out, count, 2);
    }
    return out;
}

}  // namespace

int holdAsfWriterLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void releaseAsfWriterLock(int lockFd) {
    if (lockFd >= 0) ::close(lockFd);  // closing the descriptor releases its lock
}

bool isUnfinishedAsf(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Layout l;
    return fd.get() >= 0 && readUnfinishedLayout(fd.get(), &l);
}

HRESULT repairUnfinishedAsf(const std::string& path, AsfRepairResult* result) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return HRESULT_FILE_NOT_FOUND;
        if (errno == EACCES || errno == EPERM || errno == EROFS) return E_ACCESSDENIED;
        return E_FAIL;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? kAsfFileInUse : E_FAIL;

    Layout l;
    if (!readUnfinishedLayout(fd.get(), &l)) return S_FALSE;
    const uint64_t packets = countWholePackets(fd.get(), l);
    if (packets == 0) return S_FALSE;
    uint64_t endMs = 0, lastSecond = 0;
    std::vector<KeyFrame> keys;
    if (!scanMedia(path, l, packets, &endMs, &lastSecond, &keys)) return S_FALSE;

    // 1. Drop what follows the last whole packet (a cut-short packet, an index of an earlier,
    //    interrupted repair) and append the index.
    const uint64_t dataEnd = l.dataAt + kDataObjectPrefix + packets * l.packetSize;
    uint32_t entries = 0;
    const std::vector<uint8_t> index = simpleIndex(l, keys, lastSecond, &entries);
    if (::ftruncate(fd.get(), off_t(dataEnd)) != 0) return E_FAIL;
    if (!writeAt(fd.get(), index.data(), index.size(), dataEnd)) return E_FAIL;
    if (::fdatasync(fd.get()) != 0) return E_FAIL;

    // 2. The data object's size and packet count, then File Properties: from here on the file is
    //    finished.
    uint8_t dataHead[kDataObjectPrefix];
    if (!readAt(fd.get(), dataHead, sizeof dataHead, l.dataAt)) return E_FAIL;
    setLe(dataHead + kDoSize, kDataObjectPrefix + packets * l.packetSize, 8);
    setLe(dataHead + kDoPackets, packets, 8);
    if (!writeAt(fd.get(), dataHead, sizeof dataHead, l.dataAt)) return E_FAIL;
    if (::fdatasync(fd.get()) != 0) return E_FAIL;

    uint8_t* fp = &l.header[l.filePropertiesAt + kAsfObjectPrefix];
    const uint64_t fileSize = dataEnd + index.size();
    setLe(fp + kFpFileSize, fileSize, 8);
    setLe(fp + kFpPackets, packets, 8);
    setLe(fp + kFpPlayDuration, (endMs + l.prerollMs) * 10000, 8);
    setLe(fp + kFpSendDuration, endMs * 10000, 8);
    if (!writeAt(fd.get(), fp, kFpSendDuration + 8, l.filePropertiesAt + kAsfObjectPrefix)) return E_FAIL;
    if (::fdatasync(fd.get()) != 0) return E_FAIL;

    if (result) {
        result->packets = packets;
        result->droppedBytes = l.fileLength > dataEnd ? l.fileLength - dataEnd : 0;
        result->durationMs = endMs;
        result->indexEntries = entries;
    }
    return S_OK;
}
