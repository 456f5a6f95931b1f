// The metadata editor and the ASF header reader on files written by the ffmpeg command line (an
// independent writer), checked back with ffprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonObject>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "WmTestSupport.h"
#include "platform/wm/MetadataEditor.h"
#include "tests/support/TestFolders.h"

namespace {

ComPtr<IWMMetadataEditor> newEditor() {
    ComPtr<IWMMetadataEditor> e;
    EXPECT_EQ(WMCreateEditor(e.put()), S_OK);
    return e;
}

// Asks twice: with a null buffer to learn the length, then with a buffer of that size. A missing
// attribute comes back as the text "<absent>", so callers can compare it like any other value.
// Stream 0 stands for the file as a whole.
std::string stringAttribute(IWMHeaderInfo* info, const char* name) {
    WORD stream = 0, length = 0;
    WMT_ATTR_DATATYPE type{};
    if (FAILED(info->GetAttributeByName(&stream, name, &type, nullptr, &length))) return "<absent>";
    std::string v(length, '\0');
    EXPECT_EQ(info->GetAttributeByName(&stream, name, &type, reinterpret_cast<BYTE*>(v.data()), &length), S_OK);
    EXPECT_EQ(type, WMT_TYPE_STRING);
    return v;
}

// `length` goes in as the room in the buffer and comes back as the size of the value. An attribute
// of another type or size counts as a failure, just like a missing one.
bool qwordAttribute(IWMHeaderInfo* info, const char* name, uint64_t* value) {
    WORD stream = 0, length = 8;
    WMT_ATTR_DATATYPE type{};
    if (FAILED(info->GetAttributeByName(&stream, name, &type, reinterpret_cast<BYTE*>(value), &length))) return false;
    return type == WMT_TYPE_QWORD && length == 8;
}

// Each test gets its own folder holding just this one recording, which is what lets the tests
// count files to find leftovers.
class MetadataEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = folders_.root() + "/2024-05-05-[Kamera_2]-14-07-09.wmv";
        ASSERT_TRUE(makeReferenceAsf(file_, 3));
    }
    TestFolders folders_;
    std::string file_;
};

}  // namespace

TEST_F(MetadataEditorTest, ReadsDurationAndContentFieldsFromTheHeader) {
    ComPtr<IWMMetadataEditor> editor = newEditor();
    ASSERT_EQ(editor->Open(file_.c_str()), S_OK);
    ComPtr<IWMHeaderInfo3> info = editor.as<IWMHeaderInfo3>();
    ASSERT_TRUE(info);
    uint64_t duration = 0;
    ASSERT_TRUE(qwordAttribute(info.get(), "Duration", &duration));
    // ffprobe gives the duration as text in seconds. A failed probe turns into 0, which the next
    // check catches before the comparison.
    const double probed = probeFile(file_).value("format").toObject().value("duration").toString().toDouble();
    ASSERT_GT(probed, 2.5);
    // The attribute is in units of 100 ns, so 3 s reads as 30000000.
    EXPECT_NEAR(double(duration) / 1e7, probed, 0.1);
    EXPECT_EQ(stringAttribute(info.get(), "Title"), "Reference");
    // Asked for in lower case on purpose: names are found whatever their case.
    EXPECT_EQ(stringAttribute(info.get(), "author"), "ffmpeg");
    EXPECT_EQ(stringAttribute(info.get(), "WM/EncodingTime"), "<absent>");

    // Derived attributes cannot be changed.
    WORD count = 0;
    info->GetAttributeCountEx(0, &count);
    ASSERT_GT(count, 7);
    std::string name;
    // The length pointer is required even when only the name is wanted.
    ASSERT_EQ(info->GetAttributeByIndexEx(0, 0, &name, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    DWORD len = 0;
    ASSERT_EQ(info->GetAttributeByIndexEx(0, 0, &name, nullptr, nullptr, nullptr, &len), S_OK);
    // The ModifyAttribute call below addresses its target by index 0, so this makes sure that
    // index is the duration.
    EXPECT_EQ(name, "Duration");
    uint64_t zero = 0;
    EXPECT_EQ(info->ModifyAttribute(0, 0, WMT_TYPE_QWORD, 0, reinterpret_cast<BYTE*>(&zero), 8),
              NS_E_ATTRIBUTE_READ_ONLY);
    // Adding is refused like modifying, and the lower-case spelling does not get round it.
    EXPECT_EQ(info->AddAttribute(0, "duration", nullptr, WMT_TYPE_QWORD, 0, reinterpret_cast<BYTE*>(&zero), 8),
              NS_E_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(editor->Close(), S_OK);
    // `info` still holds a reference after Close, so the call is valid but must report that no
    // file is open.
    EXPECT_EQ(info->GetAttributeCountEx(0, &count), NS_E_EDITOR_NOT_OPEN);
}

// What the capture object does when a file is closed. The reference file has no room in its
// header for the added attribute, so the header goes into a copy beside it.
TEST_F(MetadataEditorTest, FlushWritesModifiedAndAddedAttributesAndKeepsTheMedia) {
    const int framesBefore = countVideoFrames(file_);
    // Makes sure frames were really counted; otherwise a failing count of 0 before and after would
    // look like a match.
    ASSERT_GT(framesBefore, 40);
    const std::string title = "Kamera 2, Sekwencja 2024-05-05 14:07:09:123";
    const std::string description = "Nagranie z kamery nr 2 utworzone 2024-05-05 14:07:09:123.";
    const uint64_t encodingTime = 133593604291230000ull;  // 2024-05-05 14:07:09.123 as a FILETIME
    int modified = 0;
    ASSERT_EQ(stampRecording(file_, title, description, encodingTime, &modified), S_OK);
    // Three values are written but only two are counted: Title and Description were already there,
    // while WM/EncodingTime is new to this file and is added.
    EXPECT_EQ(modified, 2);

    // A new editor reads the values back from the disk, not from the memory of the one that wrote
    // them.
    ComPtr<IWMMetadataEditor> again = newEditor();
    ASSERT_EQ(again->Open(file_.c_str()), S_OK);
    ComPtr<IWMHeaderInfo3> info2 = again.as<IWMHeaderInfo3>();
    EXPECT_EQ(stringAttribute(info2.get(), "Title"), title);
    EXPECT_EQ(stringAttribute(info2.get(), "Description"), description);
    // An attribute that was not stamped must survive the rewriting of the header.
    EXPECT_EQ(stringAttribute(info2.get(), "Author"), "ffmpeg");
    uint64_t readBack = 0;
    ASSERT_TRUE(qwordAttribute(info2.get(), "WM/EncodingTime", &readBack));
    EXPECT_EQ(readBack, encodingTime);

    // The independent reader agrees, and every frame is still there.
    QJsonObject tags = probeFile(file_).value("format").toObject().value("tags").toObject();
    EXPECT_EQ(tags.value("title").toString().toStdString(), title);
    EXPECT_EQ(countVideoFrames(file_), framesBefore);
    // No temporary file is left beside the recording.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folders_.root())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST_F(MetadataEditorTest, InterruptedFlushLeavesTheRecordingUntouched) {
    const std::vector<uint8_t> before = readWholeFile(file_);
    ComPtr<IWMMetadataEditor> editor = newEditor();
    ASSERT_EQ(editor->Open(file_.c_str()), S_OK);
    ComPtr<IWMHeaderInfo3> info = editor.as<IWMHeaderInfo3>();
    // Longer than the header has room for: the header goes into a copy beside the file.
    const std::string title = "Nowy tytuł " + std::string(400, 'x');
    // The size is in bytes, not letters: in UTF-8 the "ł" takes two, so the 411 characters are
    // passed as 412 bytes.
    ASSERT_EQ(info->SetAttribute(0, "Title", WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(title.data()),
                                 WORD(title.size())),
              S_OK);
    // The hook is asked with the number of bytes copied so far, and false makes the copy fail.
    // Below 4096 it agrees, so the flush can break off in the middle of the copy and not only at
    // its start. It is static and thus shared by all editors, so it is cleared before anything is
    // checked; left in place it would also fail the second flush below.
    CWMMetadataEditor::setCopyCheckForTest([](uint64_t copied) { return copied < 4096; });
    HRESULT h = editor->Flush();
    CWMMetadataEditor::setCopyCheckForTest({});
    EXPECT_TRUE(FAILED(h));
    EXPECT_EQ(readWholeFile(file_), before);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folders_.root())) entries += e.is_regular_file();
    // The unfinished copy must be gone as well, leaving only the recording.
    EXPECT_EQ(entries, 1);
    // The editor is still open, a second flush succeeds and closes it.
    EXPECT_EQ(editor->Flush(), S_OK);
    // Only a successful flush closes the editor. The title read back below shows that the failed
    // one kept the pending change.
    EXPECT_EQ(editor->Flush(), NS_E_EDITOR_NOT_OPEN);
    ComPtr<IWMMetadataEditor> again = newEditor();
    ASSERT_EQ(again->Open(file_.c_str()), S_OK);
    EXPECT_EQ(stringAttribute(again.as<IWMHeaderInfo>().get(), "Title"), title);
}

TEST_F(MetadataEditorTest, BadFilesGiveClearErrors) {
    const std::vector<uint8_t> good = readWholeFile(file_);
    // Parsed only for the header size, so that one of the cases can cut the file at half of its
    // header.
    AsfHeader header;
    ASSERT_EQ(parseAsfHeader(good.data(), good.size(), &header), S_OK);
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string p = folders_.root() + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return p;
    };
    std::vector<uint8_t> text(200, 'x');
    std::vector<uint8_t> brokenChild = good;
    // The header object starts with 30 bytes, then comes the first child: a 16-byte GUID and its
    // 8-byte little-endian size. Offsets 46 and 47 are the two lowest bytes of that size, so it
    // becomes at least 0xFFFF = 65535.
    brokenChild[30 + 16] = 0xFF;  // first child's size far beyond the header
    brokenChild[30 + 17] = 0xFF;
    // Too few bytes and wrong bytes are told apart: 20 bytes end before the 30-byte start of the
    // header is complete and count as truncated, while 200 bytes of text are enough to judge and
    // count as invalid. A folder gives the same error as a missing file.
    struct Case {
        const char* what;
        std::string path;
        HRESULT expected;
    } cases[] = {
        {"missing", folders_.root() + "/none.wmv", HRESULT_FILE_NOT_FOUND},
        {"empty", write("empty.wmv", {}), NS_E_ASF_FILE_TRUNCATED},
        {"not ASF", write("text.wmv", text), NS_E_INVALID_ASF_FILE},
        {"cut inside the prefix", write("cut20.wmv", {good.begin(), good.begin() + 20}), NS_E_ASF_FILE_TRUNCATED},
        {"cut inside the header", write("cut.wmv", {good.begin(), good.begin() + long(header.headerSize / 2)}),
         NS_E_ASF_FILE_TRUNCATED},
        {"broken child object", write("broken.wmv", brokenChild), NS_E_INVALID_ASF_FILE},
        {"a folder", folders_.root(), HRESULT_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IWMMetadataEditor> editor = newEditor();
        EXPECT_EQ(editor->Open(c.path.c_str()), c.expected);
        // A failed Open must leave the editor closed, so there is nothing to flush.
        EXPECT_EQ(editor->Flush(), NS_E_EDITOR_NOT_OPEN);
    }
}

// Reading the times costs the same for a 1 GB file as for a small one: only the header is read.
TEST_F(MetadataEditorTest, ReadingAGigabyteFileReadsOnlyItsHeader) {
    const std::string big = folders_.root() + "/big.wmv";
    std::filesystem::copy_file(file_, big);
    std::filesystem::resize_file(big, 1ull << 30);  // sparse: no disk space used
    // The counter covers the whole process, so it is read just before the editor starts and again
    // before readAsfHeaderFile below, whose own reading would otherwise be included.
    const uint64_t before = processBytesRead();
    ComPtr<IWMMetadataEditor> editor = newEditor();
    ASSERT_EQ(editor->Open(big.c_str()), S_OK);
    uint64_t duration = 0;
    EXPECT_TRUE(qwordAttribute(editor.as<IWMHeaderInfo>().get(), "Duration", &duration));
    EXPECT_GT(duration, 20000000u);
    const uint64_t read = processBytesRead() - before;
    AsfHeader header;
    ASSERT_EQ(readAsfHeaderFile(big, &header), S_OK);
    // Leaves room for reading the header twice plus a few bytes. The limit depends on the header
    // alone, not on the 1073741824 bytes of the file.
    EXPECT_LE(read, 2 * header.headerSize + 64);
}
