// Recording files, detection-mode files and the live stream, checked with ffprobe and ffmpeg.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "CaptureFixture.h"
#include "platform/wm/AsfRepair.h"
#include "platform/wm/MetadataEditor.h"
#include "platform/wm/WriterFileSink.h"

namespace {

std::string headerString(const std::string& file, const char* name) {
    ComPtr<IWMMetadataEditor> editor;
    if (FAILED(WMCreateEditor(editor.put())) || FAILED(editor->Open(file.c_str()))) return {};
    auto header = editor.as<IWMHeaderInfo3>();
    WORD stream = 0, length = 0;
    WMT_ATTR_DATATYPE type{};
    if (FAILED(header->GetAttributeByName(&stream, name, &type, nullptr, &length))) return {};
    std::string value(length, '\0');
    header->GetAttributeByName(&stream, name, &type, reinterpret_cast<BYTE*>(value.data()), &length);
    editor->Close();
    if (type != WMT_TYPE_STRING) return "<type " + std::to_string(type) + ">";
    return value;
}

bool hasQword(const std::string& file, const char* name) {
    ComPtr<IWMMetadataEditor> editor;
    if (FAILED(WMCreateEditor(editor.put())) || FAILED(editor->Open(file.c_str()))) return false;
    WORD stream = 0, length = 0;
    WMT_ATTR_DATATYPE type{};
    const bool found =
        SUCCEEDED(editor.as<IWMHeaderInfo3>()->GetAttributeByName(&stream, name, &type, nullptr, &length));
    editor->Close();
    return found && type == WMT_TYPE_QWORD && length == 8;
}

// ffprobe's answer for `file` as bare comma-separated values.
std::string probe(const std::string& options, const std::string& file) {
    return runCommand("ffprobe -v error " + options + " -of csv=p=0 '" + file + "'");
}

// Binds `port` on the loopback (0 = any); returns the port bound, or 0 when it is taken.
uint16_t tryBind(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    uint16_t bound = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        bound = ntohs(address.sin_port);
    }
    close(fd);
    return bound;
}

}  // namespace

TEST_F(CaptureTest, ContinuousRecordingSplitsAtTheTimeLimitAndStampsEachFile) {
    auto cap = makeCapture(2);
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetAudioDevice("Kavro Test Tone");
    cap->SetRecordToFile(true);
    cap->SetOutputFolder(recordingsFolder());
    cap->SetProfileText(storedProfile(0));
    cap->SetTimeLimit(2);
    cap->SetState(2);
    const std::string limitText =
        "Przełączenie nagrywania do nowego pliku po przekroczeniu limitu czasu lub rozmiaru pliku.";
    ASSERT_TRUE(spinUntil(
        [&] {
            int splits = 0;
            for (const auto& l : lines()) splits += l.text == limitText;
            return splits >= 2;
        },
        15000));
    cap->SetState(0);
    const auto files = recordings();
    ASSERT_GE(files.size(), 3u);
    std::set<std::string> titles;
    for (const auto& file : files) {
        const std::string name = file.substr(file.rfind('/') + 1);
        EXPECT_TRUE(QString::fromStdString(name).contains(
            QRegularExpression(R"(^\d{4}-\d\d-\d\d-\[Kamera_2\]-\d\d-\d\d-\d\d\.wmv$)")))
            << name;
        const std::string probe =
            runCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + file + "'");
        EXPECT_NE(probe.find("wmv2"), std::string::npos) << name << ": " << probe;
        EXPECT_NE(probe.find("wmav2"), std::string::npos) << name << ": " << probe;
        const std::string title = headerString(file, "Title");
        EXPECT_EQ(title.rfind("Kamera 2, Sekwencja ", 0), 0u) << title;
        titles.insert(title);
        // The file name carries the title's opening second, or a later one when that name was already
        // taken (two splits within one second under load move the second file's name on).
        const QTime named = QTime::fromString(QString::fromStdString(name.substr(name.size() - 12, 8)), "HH-mm-ss");
        const QRegularExpressionMatch opened =
            QRegularExpression(R"((\d\d:\d\d:\d\d))").match(QString::fromStdString(title));
        ASSERT_TRUE(named.isValid() && opened.hasMatch()) << title << " vs " << name;
        const int shift = QTime::fromString(opened.captured(1), "HH:mm:ss").secsTo(named);
        EXPECT_GE(shift, 0) << title << " vs " << name;
        EXPECT_LT(shift, int(files.size())) << title << " vs " << name;
        EXPECT_EQ(headerString(file, "Description").rfind("Nagranie z kamery nr 2 utworzone ", 0), 0u);
        EXPECT_TRUE(hasQword(file, "WM/EncodingTime")) << name;
    }
    EXPECT_EQ(titles.size(), files.size());  // each file its own start time
}

TEST_F(CaptureTest, DetectionModeRecordsOnlyWhileMotionLasts) {
    auto cap = makeCapture(6);
    cap->SetVideoDevice("Kavro Still Pattern");
    cap->SetRecordToFile(true);
    cap->SetRecordOnDetection(true);
    cap->SetOutputFolder(recordingsFolder());
    cap->SetProfileText(storedProfile(0));
    cap->SetState(1);
    setDetectorThreshold(*cap, 2);
    cap->SetState(2);
    spinFor(2000);
    EXPECT_TRUE(recordings().empty());
    EXPECT_FALSE(logged("Detekcja ruchu."));
    cap->SetState(0);

    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetState(1);
    setDetectorThreshold(*cap, 2);
    cap->SetState(2);
    ASSERT_TRUE(waitLogged("Nagrywanie wznowione.", 10000));
    EXPECT_TRUE(logged("Detekcja ruchu."));
    ASSERT_EQ(recordings().size(), 1u);
    EXPECT_EQ(recordings()[0], cap->CurrentFileName());
    spinFor(1500);
    // The detector ends detection at the first frame after it is told no level can pass (its 5-s
    // hold after motion stops is the detector's own behaviour, tested with it).
    setDetectorThreshold(*cap, 255);
    ASSERT_TRUE(waitLogged("Nagrywanie wstrzymane.", 10000));
    EXPECT_TRUE(logged("Brak ruchu od 5 sek."));
    EXPECT_FALSE(cap->FileSink());
    cap->SetState(0);
    ASSERT_EQ(recordings().size(), 1u);
    EXPECT_TRUE(hasQword(recordings()[0], "WM/EncodingTime"));
}

TEST_F(CaptureTest, StreamingWithoutRecordingServesFfmpegAndCountsTheClient) {
    auto cap = makeCapture(1);
    cap->SetVideoDevice("Kavro Test Pattern");
    // 8080 + camera number when free, else any free port (the rule is the main window's).
    uint16_t port = tryBind(8081);
    if (port == 0) port = tryBind(0);
    cap->SetStreamPort(port);
    cap->SetProfileText(storedProfile(0));
    cap->SetState(2);
    EXPECT_TRUE(cap->NetworkSink());
    const std::string out = folder_.path().toStdString() + "/client.asf";
    const std::string command = "timeout 20 ffmpeg -v error -y -i http://127.0.0.1:" + std::to_string(port) +
                                "/ -t 2 -c copy '" + out + "' > /dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(waitLogged("Podłączenie komputera 127.0.0.1 do strumienia podglądu zdalnego", 15000));
    EXPECT_GE(cap->ClientCount(), 1);
    EXPECT_TRUE(waitLogged("Rozłączenie komputera 127.0.0.1 od strumienia podglądu zdalnego", 15000));
    EXPECT_EQ(cap->ClientCount(), 0);
    EXPECT_TRUE(recordings().empty());
    cap->SetState(0);
}

// Releasing a capture object frees its graph, whatever ran in it: the filters learn that they left
// the graph only when the graph itself goes. A graph kept alive by a reference cycle would keep a
// camera's device or connection open and its memory held for as long as the program runs.
TEST_F(CaptureTest, AReleasedCaptureObjectFreesItsGraph) {
    struct Case {
        const char* name;
        bool recording;
    };
    for (const Case& c : {Case{"preview only", false}, Case{"recording", true}}) {
        SCOPED_TRACE(c.name);
        auto cap = makeCapture(4);
        cap->SetVideoDevice("Kavro Test Pattern");
        cap->SetRecordToFile(c.recording);
        cap->SetOutputFolder(recordingsFolder());
        cap->SetProfileText(storedProfile(0));
        cap->SetState(2);
        ASSERT_EQ(cap->State(), 2);
        spinFor(1000);
        ComPtr<IBaseFilter> source, writer = cap->AsfWriter();
        ASSERT_EQ(cap->FindTaggedFilter(CLSID_VideoInputDeviceCategory, source), S_OK);
        EXPECT_EQ(bool(writer), c.recording);
        auto inGraph = [](const ComPtr<IBaseFilter>& filter) {
            FILTER_INFO info{};
            if (!filter || FAILED(filter->QueryFilterInfo(&info))) return false;
            if (!info.pGraph) return false;
            info.pGraph->Release();
            return true;
        };
        EXPECT_TRUE(inGraph(source));
        cap.reset();
        EXPECT_FALSE(inGraph(source));
        if (writer) {
            EXPECT_FALSE(inGraph(writer));
        }
    }
}

// Splits of a continuous recording hand the writer's data from one file to the next: the frames in
// all files add up to the frames the writer was given, and each file begins with a key frame.
TEST_F(CaptureTest, NoFrameIsLostAtASplitAndEachFileOpensOnAKeyFrame) {
    auto cap = makeCapture(4);
    cap->SetVideoDevice("Kavro Test Pattern");
    // The colour converter takes the camera's YUYV to the renderer; the file keeps the camera's size.
    cap->SetVideoFormat(PIN_CATEGORY_CAPTURE, "640x480 YUYV", "");
    cap->SetRecordToFile(true);
    cap->SetOutputFolder(recordingsFolder());
    cap->SetProfileText(storedProfile(2));  // the camera's size at the camera's 25 fps: no frame dropped for the rate
    cap->SetTimeLimit(2);
    cap->SetState(2);
    ASSERT_TRUE(spinUntil([&] { return recordings().size() >= 3; }, 20000));
    spinFor(1000);  // the third file gets frames too
    cap->SetState(0);
    const uint64_t passed = cap->VideoBuffersPassed();
    const auto files = recordings();
    ASSERT_GE(files.size(), 3u);
    ASSERT_GT(passed, 0u);
    uint64_t written = 0;
    for (const auto& file : files) {
        const std::string frames =
            probe("-select_streams v:0 -count_packets -show_entries stream=nb_read_packets,width,height", file);
        int width = 0, height = 0;
        unsigned long long packets = 0;
        // ffprobe says N/A for a stream without packets.
        ASSERT_GE(std::sscanf(frames.c_str(), "%d,%d,%llu", &width, &height, &packets), 2) << file << ": " << frames;
        EXPECT_EQ(width, 640) << file;
        EXPECT_EQ(height, 480) << file;
        if (packets == 0 && file == files.back()) continue;  // opened just before the stop
        EXPECT_GT(packets, 0u) << file;
        written += packets;
        const std::string first =
            probe("-select_streams v:0 -read_intervals %+#1 -show_entries frame=key_frame,pict_type", file);
        EXPECT_EQ(first.substr(0, 3), "1,I") << file << ": " << first;
    }
    EXPECT_EQ(written, passed);
}

// A disk that fills up while recording (a write seam fails the sink's writes and new files as a
// full file system would): the failure is logged once per episode, the file written so far stays
// readable, a new file is tried every few seconds without a line each time, recording resumes
// within 10 s of the space coming back, and the time limit splits files again afterwards.
TEST_F(CaptureTest, AFullDiskStopsRecordingOnlyUntilThereIsSpaceAgain) {
    const struct {
        const char* what;
        uint64_t failAtPacket;  // of the first file
        int fullForMs;
    } cases[] = {
        {"space back before the first retry", 20, 2000},
        {"two retries fail first", 20, 11000},
    };
    const std::string failureLine = "Brak miejsca na dysku.";
    const std::string resumedLine = "Nagrywanie wznowione po błędzie zapisu.";
    const std::string splitLine =
        "Przełączenie nagrywania do nowego pliku po przekroczeniu limitu czasu lub rozmiaru pliku.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& file : recordings()) std::remove(file.c_str());
        const size_t firstLine = lines().size();  // this case's lines come after it
        auto caseLines = [&] {
            auto all = lines();
            return std::vector<LogLine>(all.begin() + long(firstLine), all.end());
        };
        std::atomic<bool> full{false};
        std::atomic<bool> armed{true};
        CWMWriterFileSink::setWriteCheckForTest([&](uint64_t packets) -> HRESULT {
            if (armed && packets != CWMWriterFileSink::kOpening && packets >= c.failAtPacket) {
                armed = false;
                full = true;
            }
            return full ? hr(0x80070070) : S_OK;
        });
        auto cap = makeCapture(5);
        cap->SetVideoDevice("Kavro Test Pattern");
        cap->SetRecordToFile(true);
        cap->SetOutputFolder(recordingsFolder());
        cap->SetProfileText(storedProfile(0));
        cap->SetTimeLimit(3);
        cap->SetState(2);
        ASSERT_TRUE(spinUntil([&] { return full.load(); }, 15000));
        QElapsedTimer sinceFull;
        sinceFull.start();
        const std::string firstFile = cap->CurrentFileName();
        ASSERT_TRUE(spinUntil([&] { return !cap->FileSink(); }, 5000));  // closed at the next check
        spinUntil([&] { return sinceFull.elapsed() >= c.fullForMs; }, c.fullForMs + 1000);
        full = false;
        QElapsedTimer sinceSpace;
        sinceSpace.start();
        ASSERT_TRUE(spinUntil(
            [&] {
                for (const LogLine& l : caseLines())
                    if (l.text == resumedLine) return true;
                return false;
            },
            10000))
            << [&] {
                   std::string all;
                   for (const LogLine& l : caseLines()) all += std::to_string(l.level) + " " + l.text + "\n";
                   return all;
               }();
        EXPECT_LT(sinceSpace.elapsed(), 10000);
        auto splits = [&] {
            const auto all = caseLines();
            return std::count_if(all.begin(), all.end(), [&](const LogLine& l) { return l.text == splitLine; });
        };
        const auto splitsBefore = splits();
        ASSERT_TRUE(spinUntil([&] { return splits() > splitsBefore; }, 15000));
        cap->SetState(0);
        CWMWriterFileSink::setWriteCheckForTest({});

        int failures = 0, other = 0;
        for (const LogLine& l : caseLines()) {
            if (l.level != 5000) continue;
            // The failed write of the file, or a new file that could not be made (a detection change
            // may ask for one first): either way one line for the episode.
            if (l.text.find(failureLine) != std::string::npos &&
                (l.text.rfind("Błąd zapisu pliku " + firstFile + ": ", 0) == 0 ||
                 l.text.rfind("Nie można utworzyć pliku nagrania: ", 0) == 0))
                ++failures;
            else
                ++other;
        }
        EXPECT_EQ(failures, 1);  // once for the episode, not once per retry
        EXPECT_EQ(other, 0);
        // Every file left holds frames: the one cut by the full disk and those after it; the
        // attempts made while the disk was full left nothing behind.
        const auto files = recordings();
        ASSERT_GE(files.size(), 2u);
        EXPECT_EQ(files.front(), firstFile);
        for (const std::string& file : files) {
            const std::string packets =
                probe("-select_streams v:0 -count_packets -show_entries stream=nb_read_packets", file);
            EXPECT_GT(std::atoi(packets.c_str()), 0) << file << ": " << packets;
        }
        cap.reset();
    }
}

// The same on a real, small file system (a tmpfs mounted over the recordings folder), filled up by
// another file while the camera records: the file cut by the full disk could not get its end
// written then, and is completed in place (length, index, stamp) once writing works again.
TEST_F(CaptureTest, AFileCutByARealFullFileSystemIsCompletedWhenSpaceReturns) {
    const std::string dir = recordingsFolder();
    if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=6m tmpfs '" + dir + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root and the right to mount here";
    struct Unmount {
        std::string dir;
        ~Unmount() { (void)std::system(("umount -l '" + dir + "'").c_str()); }
    } unmount{dir};
    const std::string failureLine = "Brak miejsca na dysku.";
    const std::string resumedLine = "Nagrywanie wznowione po błędzie zapisu.";
    const std::string splitLine =
        "Przełączenie nagrywania do nowego pliku po przekroczeniu limitu czasu lub rozmiaru pliku.";
    auto count = [&](const std::string& text) {
        const auto all = lines();
        return std::count_if(all.begin(), all.end(),
                             [&](const LogLine& l) { return l.text.find(text) != std::string::npos; });
    };

    auto cap = makeCapture(6);
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetRecordToFile(true);
    cap->SetOutputFolder(dir);
    cap->SetProfileText(storedProfile(0));
    cap->SetTimeLimit(4);
    cap->SetState(2);
    ASSERT_TRUE(spinUntil(
        [&] {
            struct stat st {};
            return ::stat(cap->CurrentFileName().c_str(), &st) == 0 && st.st_size > 20000;
        },
        15000));

    // Another file takes every byte left.
    const std::string cutFile = cap->CurrentFileName();
    const std::string filler = dir + "/filler.bin";
    {
        FILE* f = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::vector<char> block(65536, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    ASSERT_TRUE(spinUntil([&] { return count(failureLine) > 0; }, 15000));
    spinFor(6000);  // a retry fails meanwhile
    std::remove(filler.c_str());
    QElapsedTimer sinceSpace;
    sinceSpace.start();
    ASSERT_TRUE(spinUntil([&] { return count(resumedLine) > 0; }, 10000));
    EXPECT_LT(sinceSpace.elapsed(), 10000);
    const auto splitsBefore = count(splitLine);
    ASSERT_TRUE(spinUntil([&] { return count(splitLine) > splitsBefore; }, 15000));
    cap->SetState(0);

    EXPECT_EQ(count(failureLine), 1);
    const auto files = recordings();
    ASSERT_GE(files.size(), 2u);
    ASSERT_NE(std::find(files.begin(), files.end(), cutFile), files.end());
    // The cut file has its length (its header was left without one by the failed end).
    EXPECT_GT(std::atof(probe("-show_entries format=duration", cutFile).c_str()), 0.5);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(isUnfinishedAsf(file));
        const std::string packets =
            probe("-select_streams v:0 -count_packets -show_entries stream=nb_read_packets", file);
        EXPECT_GT(std::atoi(packets.c_str()), 0) << packets;
        EXPECT_NE(probe("-show_entries format_tags=WM/EncodingTime", file), "") << "stamped";
    }
    cap.reset();
}
