/*
 * Finds when a recording began and how long it lasts. ReadFileTimes takes a local wall-clock start
 * from the header stamp, or else from the file name, and passes it with a hint from the
 * modification time to LocalWallToInstantMs, which makes it an instant. Instants are in
 * milliseconds and durations in 100-ns units, hence the factors of 10000. DurationFromPackets
 * supplies a missing length for files without a stamp.
 */
#include "uRecordingTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/wm/AsfHeader.h"

namespace {

constexpr int64_t kFileTimeToUnixMs = 11644473600000LL;  // 1601-01-01 to 1970-01-01

int64_t offsetMsAt(int64_t instantMs) {
    // Rounds down to whole seconds also before 1970: -1 ms becomes (-1 - 999) / 1000 = -1, where
    // plain division would give 0.
    const time_t t = time_t(instantMs >= 0 ? instantMs / 1000 : (instantMs - 999) / 1000);
    tm local{};
    localtime_r(&t, &local);
    return int64_t(local.tm_gmtoff) * 1000;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Fills the whole buffer or fails: short reads are continued, an interrupted read is repeated, and
// reaching the end of the file counts as failure.
bool readAt(int fd, uint64_t offset, uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The send time (ms) of one data packet, or -1 when the bytes are not a packet's start.
int64_t packetSendTime(const uint8_t* p, size_t size) {
    size_t at = 0;
    if (size < 1) return -1;
    if (p[0] & 0x80) {  // error correction data: its length is in the low four bits
        if (p[0] & 0x60) return -1;
        // One flag byte plus the data it announces: a first byte of 0x82 puts the next field at
        // offset 3.
        at = 1 + (p[0] & 0x0F);
    }
    if (at + 2 > size) return -1;
    const uint8_t lengthFlags = p[at];
    at += 2;  // length type flags, property flags
    // A two-bit code gives the width of a field: 0, 1 and 2 are that many bytes, 3 means four.
    auto fieldSize = [](int type) { return type == 3 ? 4 : type; };
    at += size_t(fieldSize((lengthFlags >> 5) & 3));  // packet length
    at += size_t(fieldSize((lengthFlags >> 1) & 3));  // sequence
    at += size_t(fieldSize((lengthFlags >> 3) & 3));  // padding length
    if (at + 6 > size) return -1;
    return int64_t(p[at]) | int64_t(p[at + 1]) << 8 | int64_t(p[at + 2]) << 16 | int64_t(p[at + 3]) << 24;
}

const AsfAttribute* attributeNamed(const AsfHeader& h, const char* name) {
    for (const AsfAttribute& a : h.extended)
        if (a.name == name) return &a;
    return nullptr;
}

}  // namespace

int64_t InstantToLocalWallMs(int64_t instantMs) { return instantMs + offsetMsAt(instantMs); }

int64_t LocalWallToInstantMs(int64_t wallMs, int64_t hintMs) {
    const int64_t day = 86400000;
    // The offsets a day before and a day after bracket a clock change near wallMs; away from one
    // they are equal and give the same candidate, kept once.
    const int64_t before = offsetMsAt(wallMs - day), after = offsetMsAt(wallMs + day);
    std::vector<int64_t> valid;
    for (int64_t offset : {before, after}) {
        const int64_t candidate = wallMs - offset;
        // An offset counts only if the zone really uses it at the instant it yields. With a spring
        // change from +1 h to +2 h at 01:00 UTC, local 02:30 gives 01:30 and 00:30 UTC; neither
        // passes, and the first, shown locally as 03:30, is returned below.
        if (offsetMsAt(candidate) == offset && (valid.empty() || valid.front() != candidate)) valid.push_back(candidate);
    }
    if (valid.empty()) return wallMs - before;  // in the spring gap: moved forward by the gap
    if (valid.size() == 1) return valid.front();
    const int64_t early = std::min(valid[0], valid[1]), late = std::max(valid[0], valid[1]);
    if (hintMs < 0) return early;
    // For an autumn 02:30 that is either 00:30 or 01:30 UTC, a hint of 01:20 UTC picks the later;
    // a tie goes to the earlier.
    return std::llabs(hintMs - late) < std::llabs(hintMs - early) ? late : early;
}

QDateTime StartFromRecordingName(const std::string& path) {
    static const QRegularExpression name(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})-\\[Kamera_\\d+\\]-(\\d{2})-(\\d{2})-(\\d{2})\\.wmv$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = name.match(QFileInfo(QString::fromStdString(path)).fileName());
    if (!m.hasMatch()) return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time, Qt::UTC);  // wall-clock fields, no zone
}

int64_t DurationFromPackets(const std::string& path) {
    AsfHeader header;
    if (FAILED(readAsfHeaderFile(path, &header))) return -1;
    const uint64_t packetSize = header.minPacketSize;
    // Packets are located by multiplication, which needs one fixed size.
    if (packetSize == 0 || packetSize != header.maxPacketSize || packetSize > (1u << 20)) return -1;
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return -1;
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) return -1;
    const uint64_t firstPacket = header.headerSize + 50;  // data object: GUID, size, file id, count, reserved
    if (uint64_t(st.st_size) < firstPacket + packetSize) return -1;
    const uint64_t packets = (uint64_t(st.st_size) - firstPacket) / packetSize;
    std::vector<uint8_t> buffer(64);
    // Send times count from the first packet (writers differ in whether they add the preroll).
    if (!readAt(f.fd, firstPacket, buffer.data(), buffer.size())) return -1;
    const int64_t firstMs = packetSendTime(buffer.data(), buffer.size());
    if (firstMs < 0) return -1;
    // The last packets may be partly written; a few are tried from the end.
    for (uint64_t back = 1; back <= 8 && back <= packets; ++back) {
        if (!readAt(f.fd, firstPacket + (packets - back) * packetSize, buffer.data(), buffer.size())) continue;
        const int64_t sendMs = packetSendTime(buffer.data(), buffer.size());
        // Also passes over the -1 of an unrecognised packet, since firstMs is not negative here.
        if (sendMs < firstMs) continue;
        return (sendMs - firstMs) * 10000;
    }
    return -1;
}

TRecordingTimes ReadFileTimes(const std::string& path) {
    AsfHeader header;
    const HRESULT h = readAsfHeaderFile(path, &header);
    if (h == HRESULT_FILE_NOT_FOUND || h == E_ACCESSDENIED)
        throw EKvFileOpen("Nie można otworzyć pliku " + path);
    if (FAILED(h)) throw std::runtime_error("Nieprawidłowy nagłówek pliku ASF");
    TRecordingTimes times;
    times.Duration = int64_t(header.duration());
    struct stat st{};
    const bool haveModified = ::stat(path.c_str(), &st) == 0;
    const int64_t modifiedMs = haveModified ? int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 : -1;

    const AsfAttribute* stamp = attributeNamed(header, "WM/EncodingTime");
    int64_t wallMs = 0;
    if (stamp && stamp->type == WMT_TYPE_QWORD && stamp->value.size() == 8) {
        uint64_t fileTime = 0;
        for (int i = 7; i >= 0; --i) fileTime = fileTime << 8 | stamp->value[size_t(i)];
        wallMs = int64_t(fileTime / 10000) - kFileTimeToUnixMs;
    } else {
        const QDateTime named = StartFromRecordingName(path);
        if (!named.isValid()) throw std::runtime_error("Brak czasu rozpoczęcia nagrania");
        wallMs = named.toMSecsSinceEpoch();
        times.Stamped = false;
        if (times.Duration <= 0) times.Duration = std::max<int64_t>(DurationFromPackets(path), 0);
    }
    // Must follow the packet fallback, as it subtracts the duration: a file closed at 10:05 with
    // 3000000000 units (300000 ms) gives 10:00. Without a modification time, -1 selects the
    // earlier instant of a repeated hour.
    const int64_t hint = modifiedMs >= 0 ? modifiedMs - times.Duration / 10000 : -1;
    times.StartMs = LocalWallToInstantMs(wallMs, hint);
    return times;
}
