// The ASF writer filter with file sinks: recordings checked with ffprobe (codecs, size, rate,
// duration, header attributes), splitting while running, the buffer-pass callback, the file
// name of the writer's own sink, and errors.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "WmTestSupport.h"
#include "WriterRig.h"
#include "platform/media/VideoInterfaces.h"
#include "platform/wm/AsfHeader.h"
#include "platform/wm/MetadataEditor.h"
#include "tests/support/TestFolders.h"

namespace {

struct HeaderRow {
    const char* name;
    const char* value;
};
// The attributes every recording carries (camera 3, graph built at 2024-05-05 14:07:09.123).
const HeaderRow kHeaderRows[] = {
    {"Title", "Kamera 3, Sekwencja 2024-05-05 14:07:09:123"},
    {"Description", "Nagranie z kamery nr 3 utworzone 2024-05-05 14:07:09:123."},
    {"WM/Producer", "Kavro Software"},
    {"WM/Publisher", "Kavro Software"},
    {"WM/ToolName", "Kavro CCTV"},
    {"Author", "Kavro CCTV"},
    {"WM/ToolVersion", "3"},
};

void addHeaderRows(IWMWriterAdvanced2* advanced) {
    ComPtr<IWMHeaderInfo3> info = ComPtr<IWMWriterAdvanced2>(advanced).as<IWMHeaderInfo3>();
    ASSERT_TRUE(info);
    for (const HeaderRow& r : kHeaderRows)
        ASSERT_EQ(info->AddAttribute(0, r.name, nullptr, WMT_TYPE_STRING, 0, reinterpret_cast<const BYTE*>(r.value),
                                     DWORD(std::strlen(r.value))),
                  S_OK);
}

std::string editorString(const std::string& file, const char* name) {
    ComPtr<IWMMetadataEditor> editor;
    WMCreateEditor(editor.put());
    if (FAILED(editor->Open(file.c_str()))) return "<no file>";
    ComPtr<IWMHeaderInfo> info = editor.as<IWMHeaderInfo>();
    WORD stream = 0, length = 0;
    WMT_ATTR_DATATYPE type{};
    if (FAILED(info->GetAttributeByName(&stream, name, &type, nullptr, &length))) return "<absent>";
    std::string v(length, '\0');
    info->GetAttributeByName(&stream, name, &type, reinterpret_cast<BYTE*>(v.data()), &length);
    return v;
}

// Sends EC_COMPLETE once every input ended; the file closes with it.
void finish(WriterRig& rig) {
    rig.endOfStream();
    EXPECT_TRUE(rig.graph->waitForEvent(EC_COMPLETE));
    rig.stop();
}

}  // namespace

class AsfWriterTest : public ::testing::Test {
protected:
    std::string path(const char* name) { return folders_.root() + "/" + name; }
    TestFolders folders_;
};

// Test pattern and tone through the writer into one file; ffprobe must see what the profile
// asks for: "Średnia" = capture size, 15 fps, WMV 8 video, WMA 2 at 22050 Hz mono.
TEST_F(AsfWriterTest, RecordsAFileWithTheProfilesCodecsSizeRateAndAttributes) {
    WriterRig rig(1, 320, 240);
    addHeaderRows(rig.advanced.get());
    ComPtr<StatusRecorder> recorder(new StatusRecorder());
    const std::string file = path("2024-05-05-[Kamera_3]-14-07-09.wmv");
    ComPtr<IWMWriterFileSink3> sink = rig.openFileSink(file, recorder.get());
    ASSERT_EQ(rig.run(), S_OK);
    const int frames = 45;  // 3 s at 15 fps
    for (int i = 0; i < frames; ++i) ASSERT_EQ(rig.pushFrame(i), S_OK);
    // Recordings are readable by their owner's group, never by every user.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    QWORD duration = 0, size = 0;
    EXPECT_EQ(sink->GetFileDuration(&duration), S_OK);
    EXPECT_EQ(sink->GetFileSize(&size), S_OK);
    EXPECT_GT(duration, 25000000u);
    EXPECT_GT(size, 1000u);
    finish(rig);

    QJsonObject probe = probeFile(file);
    QJsonObject v = probeStream(probe, "video"), a = probeStream(probe, "audio");
    EXPECT_EQ(probe.value("format").toObject().value("format_name").toString(), "asf");
    EXPECT_EQ(v.value("codec_name").toString(), "wmv2");
    EXPECT_EQ(v.value("width").toInt(), 320);
    EXPECT_EQ(v.value("height").toInt(), 240);
    EXPECT_EQ(v.value("r_frame_rate").toString(), "15/1");
    EXPECT_EQ(a.value("codec_name").toString(), "wmav2");
    EXPECT_EQ(a.value("sample_rate").toString(), "22050");
    EXPECT_EQ(a.value("channels").toInt(), 1);
    EXPECT_NEAR(probe.value("format").toObject().value("duration").toString().toDouble(), 3.0, 0.35);
    EXPECT_EQ(countVideoFrames(file), frames);

    for (const HeaderRow& r : kHeaderRows) EXPECT_EQ(editorString(file, r.name), r.value) << r.name;

    auto closed = recorder->closed();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].file, file);
    EXPECT_TRUE(closed[0].fileCompleteWhenReported);
    EXPECT_NEAR(double(closed[0].duration) / 1e7, 3.0, 0.2);
    EXPECT_EQ(closed[0].size, std::filesystem::file_size(file));
    EXPECT_EQ(sink->Close(), S_FALSE);  // already closed by the end of writing
}

// "Niska" is 320x240 at 10 fps: a 640x480 camera at 15 fps is scaled and thinned.
TEST_F(AsfWriterTest, FixedProfileSizeAndRateScaleAndThinTheInput) {
    WriterRig rig(0, 640, 480, false);
    const std::string file = path("low.wmv");
    ComPtr<IWMWriterFileSink3> sink = rig.openFileSink(file, nullptr);
    ASSERT_EQ(rig.run(), S_OK);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(rig.pushFrame(i), S_OK);  // 2 s at 15 fps
    finish(rig);
    QJsonObject probe = probeFile(file);
    QJsonObject v = probeStream(probe, "video");
    EXPECT_EQ(v.value("width").toInt(), 320);
    EXPECT_EQ(v.value("height").toInt(), 240);
    EXPECT_EQ(v.value("r_frame_rate").toString(), "10/1");
    EXPECT_TRUE(probeStream(probe, "audio").isEmpty());
    EXPECT_EQ(countVideoFrames(file), 20);
}

namespace {

// The capture object's buffer callback: marks the first buffer after a file change as a clean point.
class CleanPointMarker : public CUnknown, public IAMWMBufferPassCallback {
public:
    CleanPointMarker() : CUnknown(nullptr) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMWMBufferPassCallback) return getInterface(static_cast<IAMWMBufferPassCallback*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT Notify(INSSBuffer3* buffer, IPin*, REFERENCE_TIME*, REFERENCE_TIME*) override {
        ++calls;
        if (pending.exchange(false)) {
            const uint32_t yes = 0xFFFFFFFF;
            buffer->SetProperty(WM_SampleExtensionGUID_OutputCleanPoint, &yes, sizeof yes);
        }
        return S_OK;
    }
    std::atomic<bool> pending{false};
    std::atomic<int> calls{0};
};

}  // namespace

// Closing one file sink and opening the next while frames keep coming loses no frame: every
// frame is in one of the files, and each file starts with a key frame.
TEST_F(AsfWriterTest, SplittingWhileRunningLosesNoFrameAndStartsOnAKeyFrame) {
    WriterRig rig(2, 320, 240);  // key frames every 5 s: only a forced one can start the second file
    ComPtr<StatusRecorder> recorder(new StatusRecorder());
    ComPtr<CleanPointMarker> marker(new CleanPointMarker());
    ASSERT_EQ(ComPtr<IPin>(rig.writerPin(MEDIATYPE_Video)).as<IAMWMBufferPass>()->SetNotify(marker.get()), S_OK);
    const std::string first = path("first.wmv"), second = path("second.wmv"), third = path("third.wmv");
    ComPtr<IWMWriterFileSink3> sink = rig.openFileSink(first, recorder.get());
    ASSERT_EQ(rig.run(), S_OK);
    const REFERENCE_TIME interval = 400000;  // 25 fps, as the profile
    int64_t i = 0;
    for (; i < 37; ++i) ASSERT_EQ(rig.pushFrame(i, interval), S_OK);
    // As RestartSinks does: mark, close, remove, then the next sink.
    marker->pending = true;
    rig.closeAndRemove(sink.get());
    sink = rig.openFileSink(second, recorder.get());
    for (; i < 61; ++i) ASSERT_EQ(rig.pushFrame(i, interval), S_OK);
    rig.closeAndRemove(sink.get());  // this time without the marker: the sink asks for the key frame
    sink = rig.openFileSink(third, recorder.get());
    for (; i < 80; ++i) ASSERT_EQ(rig.pushFrame(i, interval), S_OK);
    finish(rig);

    EXPECT_EQ(marker->calls.load(), 80);
    const int a = countVideoFrames(first), b = countVideoFrames(second), c = countVideoFrames(third);
    EXPECT_EQ(a, 37);
    EXPECT_EQ(a + b + c, 80);
    for (const std::string& f : {first, second, third}) {
        std::vector<bool> keys = videoPacketKeyFlags(f);
        ASSERT_FALSE(keys.empty()) << f;
        EXPECT_TRUE(keys[0]) << f;
        EXPECT_GT(probeFile(f).value("format").toObject().value("start_time").toString().toDouble(), -0.01);
        EXPECT_LT(probeFile(f).value("format").toObject().value("start_time").toString().toDouble(), 0.2);
    }
    // Each close names its own file, in order, with rising opening times.
    auto closed = recorder->closed();
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed[0].file, first);
    EXPECT_EQ(closed[1].file, second);
    EXPECT_EQ(closed[2].file, third);
    EXPECT_LE(closed[0].openTime, closed[1].openTime);
    EXPECT_LE(closed[1].openTime, closed[2].openTime);
}

// A file copied while it is still being written (as a crash leaves it) is readable up to there.
// A recording keeps room in its header for the stamp that follows its closing, so stamping
// rewrites the header in place: no copy of the media, no free space needed (the copy beside the
// file is made to fail here), and the same few kilobytes for a 1 GB file.
TEST_F(AsfWriterTest, StampingAFinishedRecordingRewritesOnlyItsHeader) {
    WriterRig rig(1, 320, 240);
    addHeaderRows(rig.advanced.get());
    const std::string file = path("2024-05-05-[Kamera_3]-14-07-09.wmv");
    ComPtr<IWMWriterFileSink3> sink = rig.openFileSink(file, nullptr);
    ASSERT_EQ(rig.run(), S_OK);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(rig.pushFrame(i), S_OK);
    finish(rig);
    ASSERT_EQ(countVideoFrames(file), 30);
    EXPECT_EQ(editorString(file, kAsfHeaderReserveName), "<absent>");  // room, never an attribute

    AsfHeader header;
    ASSERT_EQ(readAsfHeaderFile(file, &header), S_OK);
    const std::vector<uint8_t> before = readWholeFile(file);
    const std::string big = path("big.wmv");
    std::filesystem::copy_file(file, big);
    std::filesystem::resize_file(big, 1ull << 30);  // sparse

    const std::string title = "Kamera 3, Sekwencja 2024-05-05 14:07:10:456";
    const std::string description = "Nagranie z kamery nr 3 utworzone 2024-05-05 14:07:10:456.";
    const uint64_t encodingTime = 133593604304560000ull;
    CWMMetadataEditor::setCopyCheckForTest([](uint64_t) { return false; });  // no space for a copy
    int modified = 0;
    const HRESULT stamped = stampRecording(file, title, description, encodingTime, &modified);
    const uint64_t written = processBytesWritten();
    const HRESULT stampedBig = stampRecording(big, title, description, encodingTime);
    const uint64_t writtenForBig = processBytesWritten() - written;
    CWMMetadataEditor::setCopyCheckForTest({});
    ASSERT_EQ(stamped, S_OK);
    ASSERT_EQ(stampedBig, S_OK);
    EXPECT_EQ(modified, 2);
    EXPECT_LE(writtenForBig, header.headerSize);
    EXPECT_EQ(std::filesystem::file_size(big), 1ull << 30);

    // Same size, the same bytes after the header, the new values read back by the editor and ffprobe.
    const std::vector<uint8_t> after = readWholeFile(file);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(
        std::equal(after.begin() + long(header.headerSize), after.end(), before.begin() + long(header.headerSize)));
    EXPECT_EQ(editorString(file, "Title"), title);
    EXPECT_EQ(editorString(file, "Description"), description);
    EXPECT_EQ(editorString(file, "WM/ToolName"), "Kavro CCTV");
    const QJsonObject tags = probeFile(file).value("format").toObject().value("tags").toObject();
    EXPECT_EQ(tags.value("title").toString().toStdString(), title);
    EXPECT_FALSE(tags.contains(kAsfHeaderReserveName));
    EXPECT_EQ(countVideoFrames(file), 30);
    AsfHeader stampedHeader;
    ASSERT_EQ(readAsfHeaderFile(file, &stampedHeader), S_OK);
    EXPECT_EQ(stampedHeader.headerSize, header.headerSize);
    EXPECT_EQ(stampedHeader.fileSize, before.size());
    bool hasEncodingTime = false;
    for (const AsfAttribute& a : stampedHeader.extended)
        hasEncodingTime |= a.name == "WM/EncodingTime" && a.type == WMT_TYPE_QWORD && a.value.size() == 8 &&
                           std::memcmp(a.value.data(), &encodingTime, 8) == 0;
    EXPECT_TRUE(hasEncodingTime);
}

TEST_F(AsfWriterTest, AFileCutShortByACrashStaysReadable) {
    WriterRig rig(1, 320, 240);
    const std::string file = path("live.wmv"), cut = path("cut.wmv");
    ComPtr<IWMWriterFileSink3> sink = rig.openFileSink(file, nullptr);
    ASSERT_EQ(rig.run(), S_OK);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(rig.pushFrame(i), S_OK);
    std::filesystem::copy_file(file, cut);
    const int frames = countVideoFrames(cut);
    EXPECT_GT(frames, 40);
    EXPECT_LE(frames, 60);
    ComPtr<IWMMetadataEditor> editor;
    WMCreateEditor(editor.put());
    EXPECT_EQ(editor->Open(cut.c_str()), S_OK);
    finish(rig);
}

TEST_F(AsfWriterTest, FolderThatCannotBeWrittenIsAClearError) {
    WriterRig rig(1, 320, 240);
    const std::string regular = path("plain.txt");
    { std::ofstream(regular) << "x"; }
    const struct {
        std::string file;
        HRESULT expected;
    } cases[] = {
        {path("missing-folder/x.wmv"), HRESULT_PATH_NOT_FOUND},
        {regular + "/x.wmv", HRESULT_PATH_NOT_FOUND},
        {"", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HRESULT h = S_OK;
        ComPtr<IWMWriterFileSink3> sink = rig.openFileSink(c.file, nullptr, &h);
        EXPECT_EQ(h, c.expected);
        QWORD size = 0;
        EXPECT_EQ(sink->GetFileSize(&size), NS_E_SINK_NOT_OPEN);
        EXPECT_EQ(rig.advanced->RemoveSink(sink.get()), S_OK);
    }
}

// The writer's own sink from SetFileName is sink 0; once removed, its file is never written.
TEST_F(AsfWriterTest, PlaceholderSinkIsSinkZeroAndNeverWrittenOnceRemoved) {
    WriterRig rig(1, 320, 240);
    const std::string placeholder = path("KavroCCTV_Cam_3.tmp");
    ASSERT_EQ(rig.writer.as<IFileSinkFilter>()->SetFileName(placeholder.c_str(), nullptr), S_OK);
    ComPtr<IWMWriterSink> own;
    ASSERT_EQ(rig.advanced->GetSink(0, own.put()), S_OK);
    EXPECT_TRUE(own.as<IWMWriterFileSink>());
    ASSERT_EQ(rig.advanced->RemoveSink(own.get()), S_OK);
    DWORD count = 9;
    rig.advanced->GetSinkCount(&count);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(rig.run(), S_OK);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(rig.pushFrame(i), S_OK);
    finish(rig);
    EXPECT_FALSE(std::filesystem::exists(placeholder));
}

// Without the removal the writer's own sink records into the placeholder name.
TEST_F(AsfWriterTest, OwnSinkRecordsIntoTheFileName) {
    WriterRig rig(1, 320, 240);
    const std::string file = path("own.wmv");
    ASSERT_EQ(rig.writer.as<IFileSinkFilter>()->SetFileName(file.c_str(), nullptr), S_OK);
    ASSERT_EQ(rig.run(), S_OK);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(rig.pushFrame(i), S_OK);
    finish(rig);
    EXPECT_EQ(countVideoFrames(file), 15);
}
