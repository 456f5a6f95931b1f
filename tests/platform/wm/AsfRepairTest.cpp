// Repair of recordings left unfinished by a killed writer. The unfinished files are real: a copy of
// a recording taken while our file sink was still writing it (what a kill leaves on disk, since
// the sink flushes every packet), and a file of the ffmpeg command line killed with SIGKILL.
// ffprobe and ffmpeg judge the result.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <fstream>

#include "WmTestSupport.h"
#include "WriterRig.h"
#include "platform/wm/AsfHeader.h"
#include "platform/wm/AsfRepair.h"
#include "tests/support/TestFolders.h"

namespace {

double probedDuration(const std::string& path) {
    return probeFile(path).value("format").toObject().value("duration").toString().toDouble();
}

// Packets the demuxer reads per stream, "video/audio".
std::string packetCounts(const std::string& path) {
    const std::string out = runCommand(
        "ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets "
        "-of csv=p=0 " +
        shellQuote(path));
    return out;
}

// Decodes the whole file; what ffmpeg says about errors (empty when it decoded cleanly).
std::string decodeErrors(const std::string& path, const std::string& seek = {}) {
    int status = 0;
    const std::string out = runCommand("ffmpeg -nostdin -v error " + (seek.empty() ? "" : "-ss " + seek + " ") + "-i " +
                                           shellQuote(path) + " -f null - 2>&1",
                                       &status);
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

// The packet numbers of the simple index behind the data object.
std::vector<uint32_t> simpleIndexPackets(const std::string& path) {
    const std::vector<uint8_t> b = readWholeFile(path);
    auto le = [&b](size_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n && at + i < b.size(); ++i) v |= uint64_t(b[at + i]) << (8 * i);
        return v;
    };
    const uint64_t dataAt = le(16, 8);
    const uint64_t indexAt = dataAt + le(dataAt + 16, 8);
    if (indexAt + 56 > b.size()) return {};
    const uint64_t count = le(indexAt + 52, 4);
    if (indexAt + 56 + 6 * count > b.size()) return {};
    std::vector<uint32_t> packets;
    for (uint64_t i = 0; i < count; ++i) packets.push_back(uint32_t(le(indexAt + 56 + 6 * i, 4)));
    return packets;
}

void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

class AsfRepairTest : public ::testing::Test {
protected:
    std::string path(const char* name) { return folders_.root() + "/" + name; }

    // A copy of a recording taken while the sink was writing it, after `frames` frames of 15 fps
    // video with sound; the finished recording stays at `finished`.
    void recordAndCopyMidway(const std::string& finished, const std::string& copy, int frames) {
        WriterRig rig(1, 320, 240);
        ComPtr<IWMWriterFileSink3> sink = rig.openFileSink(finished, nullptr);
        ASSERT_TRUE(sink);
        ASSERT_EQ(rig.run(), S_OK);
        for (int i = 0; i < frames; ++i) ASSERT_EQ(rig.pushFrame(i), S_OK);
        // The writer encodes on its own threads: wait until the file stops growing.
        uintmax_t last = 0;
        for (int i = 0; i < 50; ++i) {
            usleep(100000);
            const uintmax_t now = std::filesystem::file_size(finished);
            if (now == last && now > 0) break;
            last = now;
        }
        // While it is written, repair keeps its hands off the file.
        EXPECT_EQ(repairUnfinishedAsf(finished), kAsfFileInUse);
        copyFile(finished, copy);
        ASSERT_EQ(rig.stop(), S_OK);
        sink->Close();
    }

    TestFolders folders_;
};

}  // namespace

// Cut at a packet boundary, in the middle of a packet, and with the index of an interrupted
// earlier repair behind the data: every case ends as one and the same finished file.
TEST_F(AsfRepairTest, UnfinishedRecordingOfTheSinkIsRepairedInPlace) {
    const std::string finished = path("finished.wmv"), unfinished = path("unfinished.wmv");
    ASSERT_NO_FATAL_FAILURE(recordAndCopyMidway(finished, unfinished, 60));  // 4 s
    ASSERT_TRUE(isUnfinishedAsf(unfinished));
    ASSERT_FALSE(isUnfinishedAsf(finished));

    AsfHeader header;
    ASSERT_EQ(readAsfHeaderFile(unfinished, &header), S_OK);
    ASSERT_EQ(header.dataPackets, 0u);
    const uint64_t packetBytes = std::filesystem::file_size(unfinished) - header.headerSize - 50;
    const std::string packetsBefore = packetCounts(unfinished);
    ASSERT_FALSE(packetsBefore.empty());

    std::vector<uint8_t> repairedOnce;
    const struct {
        const char* name;
        int cutBytes;     // bytes removed from the end (a packet cut short)
        bool staleIndex;  // an interrupted repair left its index behind the packets
    } cases[] = {{"at a packet boundary", 0, false},
                 {"in the middle of a packet", 1234, false},
                 {"after an interrupted repair", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("case.wmv");
        copyFile(unfinished, file);
        if (c.cutBytes) {
            // One more packet, cut short: its bytes must go, the whole ones stay.
            std::vector<uint8_t> bytes = readWholeFile(file);
            std::vector<uint8_t> partial(bytes.end() - 3200, bytes.end());
            std::ofstream(file, std::ios::binary | std::ios::app)
                .write(reinterpret_cast<const char*>(partial.data()), std::streamsize(partial.size() - c.cutBytes));
        }
        if (c.staleIndex) {
            AsfRepairResult first;
            ASSERT_EQ(repairUnfinishedAsf(file, &first), S_OK);
            // Undo the header part of that repair: as if it was interrupted after the index.
            std::vector<uint8_t> original = readWholeFile(unfinished);
            std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
            f.write(reinterpret_cast<const char*>(original.data()), std::streamsize(header.headerSize + 50));
            f.close();
            ASSERT_TRUE(isUnfinishedAsf(file));
        }

        AsfRepairResult result;
        ASSERT_EQ(repairUnfinishedAsf(file, &result), S_OK);
        EXPECT_EQ(result.packets * 3200, packetBytes);
        EXPECT_EQ(result.droppedBytes > 0, c.cutBytes > 0 || c.staleIndex);
        // The index is the one the muxer wrote into the finished recording, as far as the packets
        // go (the finished file also holds what the encoder and the muxer still had in hand).
        const std::vector<uint32_t> index = simpleIndexPackets(file), full = simpleIndexPackets(finished);
        EXPECT_EQ(index.size(), result.indexEntries);
        EXPECT_GE(index.size(), size_t(header.prerollMs + result.durationMs) / 1000);
        ASSERT_LE(index.size(), full.size());
        EXPECT_TRUE(std::equal(index.begin(), index.end(), full.begin()));
        EXPECT_FALSE(isUnfinishedAsf(file));
        EXPECT_EQ(repairUnfinishedAsf(file), S_FALSE) << "a finished file is left alone";

        // Every packet is still there, the length is known, and the file decodes and seeks.
        EXPECT_EQ(packetCounts(file), packetsBefore);
        const double duration = probedDuration(file);
        EXPECT_NEAR(duration, double(result.durationMs) / 1000, 0.01);
        EXPECT_GT(duration, 2.0);
        EXPECT_LE(duration, 4.2);
        EXPECT_EQ(decodeErrors(file), "");
        EXPECT_EQ(decodeErrors(file, "2"), "");
        AsfHeader repaired;
        ASSERT_EQ(readAsfHeaderFile(file, &repaired), S_OK);
        EXPECT_EQ(repaired.fileSize, std::filesystem::file_size(file));
        EXPECT_EQ(repaired.dataPackets, result.packets);

        const std::vector<uint8_t> bytes = readWholeFile(file);
        if (repairedOnce.empty())
            repairedOnce = bytes;
        else
            EXPECT_TRUE(bytes == repairedOnce) << "the same packets make the same repaired file";
    }
}

// A file of another writer: the ffmpeg command line killed while it recorded.
TEST_F(AsfRepairTest, FileOfAKilledFfmpegIsRepaired) {
    const std::string file = path("killed.wmv");
    const std::string command =
        "timeout -s KILL 3 ffmpeg -nostdin -v error -re -f lavfi -i testsrc2=size=320x240:rate=15 "
        "-f lavfi -i sine -c:v wmv2 -b:v 500k -c:a wmav2 -flush_packets 1 " +
        shellQuote(file) + " 2>&1";
    runCommand(command);
    ASSERT_TRUE(isUnfinishedAsf(file));
    const std::string before = packetCounts(file);
    AsfRepairResult result;
    ASSERT_EQ(repairUnfinishedAsf(file, &result), S_OK);
    EXPECT_EQ(packetCounts(file), before);
    EXPECT_GT(probedDuration(file), 1.0);
    EXPECT_EQ(decodeErrors(file), "");
}

TEST_F(AsfRepairTest, FilesThatNeedNoRepairAreLeftUntouched) {
    const std::string reference = path("reference.wmv");
    ASSERT_TRUE(makeReferenceAsf(reference, 2));
    const std::string text = path("notes.wmv");
    std::ofstream(text) << "not a recording";
    const std::string empty = path("empty.wmv");
    std::ofstream(empty).close();

    for (const std::string& file : {reference, text, empty}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> before = readWholeFile(file);
        EXPECT_FALSE(isUnfinishedAsf(file));
        EXPECT_EQ(repairUnfinishedAsf(file), S_FALSE);
        EXPECT_TRUE(readWholeFile(file) == before);
    }
    EXPECT_EQ(repairUnfinishedAsf(path("missing.wmv")), HRESULT_FILE_NOT_FOUND);
}
