/*
 * Tests the registry that is kept in two text files, one hive for the machine and one for the
 * user. A TestFolders object moves both files to test folders, and the tests then write through
 * the registry functions and read back. Many of them read a second time through ReloadedHive,
 * which copies the file to new folders, so that the answer must come from the file's bytes and not
 * from what this process remembers. Other tests write the file by hand, either well formed or
 * damaged, to fix the format and what happens when it cannot be parsed. The registry functions
 * take no handle, so the TestFolders object must exist before the first call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/com/Registry.h"
#include "platform/sys/Folders.h"
#include "tests/support/TestFolders.h"

namespace {

const std::string kKey = "Software\\KAVRO Software\\KavroCCTV";

// Reads in binary mode so that the bytes come back unchanged. A file that cannot be opened gives
// an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first, because opening a file for output does not create them, and a
// hive's folder may not exist before the first registry write.
void writeFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // next registry call therefore sees the complete file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

class RegistryTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so values written by one test are not there
    // for the next. The member also outlives any ReloadedHive local to a test body.
    TestFolders folders_;
};

TEST_F(RegistryTest, HivesLiveInTheRelocatedFolders) {
    EXPECT_EQ(registry::hivePath(RegHive::Machine),
              folders_.commonRoot() + "/Kavro Software/Kavro CCTV/registry-machine.txt");
    EXPECT_EQ(registry::hivePath(RegHive::User), folders_.userRoot() + "/Kavro Software/Kavro CCTV/registry-user.txt");
    ASSERT_EQ(registry::setDword(RegHive::User, kKey, "HideOnStart", 1), S_OK);
    // A write creates the file of its own hive and leaves the other alone: the same key and name
    // stay absent from the machine hive.
    EXPECT_TRUE(std::filesystem::exists(registry::hivePath(RegHive::User)));
    EXPECT_FALSE(std::filesystem::exists(registry::hivePath(RegHive::Machine)));
    EXPECT_FALSE(registry::getDword(RegHive::Machine, kKey, "HideOnStart").has_value());
    EXPECT_EQ(registry::getDword(RegHive::User, kKey, "HideOnStart"), 1u);
    // The user hive is its user's alone; the machine hive is read by every user.
    ASSERT_EQ(registry::setDword(RegHive::Machine, kKey, "Shared", 1), S_OK);
    using std::filesystem::perms;
    // The comparison is for equality, so the mode must be exactly 0600 for the user hive and 0644
    // for the machine hive. One extra bit, such as group read, fails the test.
    EXPECT_EQ(std::filesystem::status(registry::hivePath(RegHive::User)).permissions(),
              perms::owner_read | perms::owner_write);
    EXPECT_EQ(std::filesystem::status(registry::hivePath(RegHive::Machine)).permissions(),
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

TEST_F(RegistryTest, MissingHiveReadsAsEmptyWithoutCreatingIt) {
    EXPECT_FALSE(registry::keyExists(RegHive::Machine, kKey));
    EXPECT_TRUE(registry::keyExists(RegHive::Machine, ""));  // the hive's root always exists
    EXPECT_FALSE(registry::getString(RegHive::Machine, kKey, "x").has_value());
    EXPECT_TRUE(registry::subKeys(RegHive::Machine, "").empty());
    EXPECT_TRUE(registry::values(RegHive::Machine, kKey).empty());
    // Deleting something absent gives S_FALSE, which SUCCEEDED accepts, so callers can delete
    // without checking for existence first.
    EXPECT_EQ(registry::deleteKey(RegHive::Machine, kKey), S_FALSE);
    EXPECT_EQ(registry::deleteValue(RegHive::Machine, kKey, "x"), S_FALSE);
    // Checked last, so that it covers the reads and both deletes above: none of them may leave a
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(registry::hivePath(RegHive::Machine)));
}

// The copy of a hive a fresh process would read: the file copied under another data folder.
struct ReloadedHive {
    // The path is taken before the new TestFolders exists, because hivePath follows the folders in
    // force at the time of the call.
    explicit ReloadedHive(RegHive hive) : source(registry::hivePath(hive)) {
        // The order matters here: read the old file, switch folders, then write the bytes to the
        // new path. Reading after the switch would look in the new, still empty folder.
        std::string data = readFile(source);
        other = std::make_unique<TestFolders>();
        writeFile(registry::hivePath(hive), data);
    }
    std::string source;
    // Keeps the second set of folders in force for as long as this object lives. It is a pointer
    // so that its construction can wait until the old file has been read.
    std::unique_ptr<TestFolders> other;
};

TEST_F(RegistryTest, ValuesOfEveryTypeSurviveTheFile) {
    std::vector<uint8_t> allBytes(256);
    for (int i = 0; i < 256; ++i) allBytes[size_t(i)] = uint8_t(i);
    ASSERT_EQ(registry::setString(RegHive::User, kKey, "Text", "Zażółć gęślą jaźń"), S_OK);
    ASSERT_EQ(registry::setString(RegHive::User, kKey, "Empty", ""), S_OK);
    ASSERT_EQ(registry::setDword(RegHive::User, kKey, "Zero", 0), S_OK);
    ASSERT_EQ(registry::setDword(RegHive::User, kKey, "Max", 0xFFFFFFFFu), S_OK);
    ASSERT_EQ(registry::setBinary(RegHive::User, kKey, "Bytes", allBytes), S_OK);
    ASSERT_EQ(registry::setBinary(RegHive::User, kKey, "NoBytes", {}), S_OK);

    // The first pass reads in the process that wrote the values, the second from the copied file.
    // Both must give the same answers, so a value that is lost or altered in the file shows up in
    // the second pass alone.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "this process" : "read from the file");
        std::unique_ptr<ReloadedHive> reloaded;
        if (pass == 1) reloaded = std::make_unique<ReloadedHive>(RegHive::User);
        EXPECT_EQ(registry::getString(RegHive::User, kKey, "Text"), "Zażółć gęślą jaźń");
        // The getters return an optional, and an empty optional is unequal to any value. This line
        // thus tells a stored empty text from a missing one, as the lines for "Zero" and "NoBytes"
        // do for their types.
        EXPECT_EQ(registry::getString(RegHive::User, kKey, "Empty"), "");
        EXPECT_EQ(registry::getDword(RegHive::User, kKey, "Zero"), 0u);
        EXPECT_EQ(registry::getDword(RegHive::User, kKey, "Max"), 0xFFFFFFFFu);
        EXPECT_EQ(registry::getBinary(RegHive::User, kKey, "Bytes"), allBytes);
        EXPECT_EQ(registry::getBinary(RegHive::User, kKey, "NoBytes"), std::vector<uint8_t>{});
        // Another type than asked counts as absent.
        EXPECT_FALSE(registry::getDword(RegHive::User, kKey, "Text").has_value());
        EXPECT_FALSE(registry::getString(RegHive::User, kKey, "Max").has_value());
        EXPECT_FALSE(registry::getString(RegHive::User, kKey, "Bytes").has_value());
        // Asked for as "max" but reported as "Max": the lookup ignores case, while the returned
        // name is the stored spelling.
        const auto v = registry::getValue(RegHive::User, kKey, "max");
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->type, RegType::Dword);
        EXPECT_EQ(v->name, "Max");
    }
}

TEST_F(RegistryTest, AnyBytesInNamesAndTextsSurviveTheFile) {
    // Holds all 256 byte values, starting with NUL. It serves as a text and as a value name, so
    // neither may be cut at a zero byte, and the backslash in a value name must not act as a
    // separator.
    std::string everyByte;
    for (int i = 0; i < 256; ++i) everyByte += char(i);
    // Key names may hold anything but the separator.
    std::string keyPart;
    // Starts at 1 and skips the backslash, so the key name has 254 different bytes. A backslash
    // would split it into two keys.
    for (int i = 1; i < 256; ++i)
        if (i != '\\') keyPart += char(i);
    const std::string key = "Odd\\" + keyPart;
    // Built from characters the file format uses itself: the equals sign, the percent escape, line
    // ends, brackets and a type word. Written without escaping, "%41" would come back as "A" and
    // the line feed would end the line early.
    const std::string trickyName = "a=b%41\n[x]\r\tsz c=d \xff";
    ASSERT_EQ(registry::setString(RegHive::Machine, key, trickyName, everyByte), S_OK);
    ASSERT_EQ(registry::setString(RegHive::Machine, key, everyByte, "value of a name with every byte"), S_OK);
    // A key that looks like a key line, a name that looks like the start of a value line, and a
    // text whose "%00" must come back as those three characters and not as one zero byte.
    ASSERT_EQ(registry::setString(RegHive::Machine, "Odd\\[Fake]", "sz x", "=%00"), S_OK);

    ReloadedHive reloaded(RegHive::Machine);
    EXPECT_EQ(registry::getString(RegHive::Machine, key, trickyName), everyByte);
    EXPECT_EQ(registry::getString(RegHive::Machine, key, everyByte), "value of a name with every byte");
    EXPECT_EQ(registry::getString(RegHive::Machine, "Odd\\[Fake]", "sz x"), "=%00");
    EXPECT_EQ(registry::subKeys(RegHive::Machine, "Odd"), (std::vector<std::string>{keyPart, "[Fake]"}));
    EXPECT_EQ(registry::values(RegHive::Machine, key).size(), 2u);
}

// The empty name is an ordinary value name here: it is stored, listed and read like others, and
// "Other" does not replace it.
TEST_F(RegistryTest, DefaultValueHasTheEmptyName) {
    ASSERT_EQ(registry::setString(RegHive::Machine, "Software\\Classes\\CLSID\\{X}", "", "Name of X"), S_OK);
    ASSERT_EQ(registry::setString(RegHive::Machine, "Software\\Classes\\CLSID\\{X}", "Other", "o"), S_OK);
    ReloadedHive reloaded(RegHive::Machine);
    EXPECT_EQ(registry::getString(RegHive::Machine, "Software\\Classes\\CLSID\\{X}", ""), "Name of X");
    const auto vals = registry::values(RegHive::Machine, "Software\\Classes\\CLSID\\{X}");
    ASSERT_EQ(vals.size(), 2u);
    // The unnamed value comes first because it was written first.
    EXPECT_EQ(vals[0].name, "");
    EXPECT_EQ(vals[0].text, "Name of X");
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    ASSERT_EQ(registry::setString(RegHive::User, kKey, "HideOnStart", "a"), S_OK);
    EXPECT_EQ(registry::getString(RegHive::User, "software\\kavro software\\KAVROCCTV", "HIDEONSTART"), "a");
    EXPECT_TRUE(registry::keyExists(RegHive::User, "SOFTWARE\\kavro SOFTWARE"));
    // Writing under another spelling changes the same value and key.
    ASSERT_EQ(registry::setString(RegHive::User, "SOFTWARE\\KAVRO SOFTWARE\\kavrocctv", "hideonstart", "b"), S_OK);
    // Writing through a differently spelled path must find the existing key. One entry in its
    // first spelling shows that no second key was made.
    EXPECT_EQ(registry::subKeys(RegHive::User, "Software"), std::vector<std::string>{"KAVRO Software"});
    const auto vals = registry::values(RegHive::User, kKey);
    ASSERT_EQ(vals.size(), 1u);
    EXPECT_EQ(vals[0].name, "HideOnStart");
    EXPECT_EQ(vals[0].text, "b");
    // Only ASCII letters fold: "Ł" and "ł" are different names.
    ASSERT_EQ(registry::setDword(RegHive::User, kKey, "Ł", 1), S_OK);
    // Both letters are two bytes in UTF-8, C5 81 and C5 82, and lie outside ASCII, so they are
    // compared byte for byte.
    EXPECT_FALSE(registry::getDword(RegHive::User, kKey, "ł").has_value());
}

// A key holds one value per name whatever its type. Storing a number over a text therefore leaves
// a single entry, and the text getter no longer finds it.
TEST_F(RegistryTest, ChangingTheTypeReplacesTheValue) {
    ASSERT_EQ(registry::setString(RegHive::User, kKey, "V", "text"), S_OK);
    ASSERT_EQ(registry::setDword(RegHive::User, kKey, "V", 7), S_OK);
    EXPECT_FALSE(registry::getString(RegHive::User, kKey, "V").has_value());
    EXPECT_EQ(registry::getDword(RegHive::User, kKey, "V"), 7u);
    EXPECT_EQ(registry::values(RegHive::User, kKey).size(), 1u);
}

TEST_F(RegistryTest, KeysAreCreatedWithParentsAndListedInCreationOrder) {
    // Creates "A" and "Zeta" on the way to "Deep". "Zeta" is thereby the first child of "A", ahead
    // of "Alpha".
    ASSERT_EQ(registry::createKey(RegHive::Machine, "A\\Zeta\\Deep"), S_OK);
    ASSERT_EQ(registry::createKey(RegHive::Machine, "A\\Alpha"), S_OK);
    ASSERT_EQ(registry::createKey(RegHive::Machine, "A\\Middle"), S_OK);
    ASSERT_EQ(registry::createKey(RegHive::Machine, "a\\alpha"), S_OK);  // exists already
    ASSERT_EQ(registry::setDword(RegHive::Machine, "A", "b", 2), S_OK);
    ASSERT_EQ(registry::setDword(RegHive::Machine, "A", "a", 1), S_OK);
    ReloadedHive reloaded(RegHive::Machine);
    EXPECT_TRUE(registry::keyExists(RegHive::Machine, "A\\Zeta\\Deep"));
    // The expected order is neither alphabetical nor reversed, so sorted output would fail. As
    // this is read after the reload, the file has to keep the order too, and the repeated
    // "a\alpha" must not add an entry.
    EXPECT_EQ(registry::subKeys(RegHive::Machine, "A"), (std::vector<std::string>{"Zeta", "Alpha", "Middle"}));
    const auto vals = registry::values(RegHive::Machine, "A");
    ASSERT_EQ(vals.size(), 2u);
    EXPECT_EQ(vals[0].name, "b");
    EXPECT_EQ(vals[1].name, "a");
    // Stray separators do not make empty key names.
    EXPECT_TRUE(registry::keyExists(RegHive::Machine, "\\A\\\\Zeta\\"));
}

TEST_F(RegistryTest, DeleteKeyTakesItsWholeSubtree) {
    ASSERT_EQ(registry::setString(RegHive::Machine, "A\\B\\C", "v", "1"), S_OK);
    ASSERT_EQ(registry::setString(RegHive::Machine, "A\\B", "v", "2"), S_OK);
    // "A\B2" begins with the same characters as "A\B" but is its sibling. It must survive, so a
    // subtree cannot be found by comparing the start of the path alone.
    ASSERT_EQ(registry::setString(RegHive::Machine, "A\\B2", "v", "3"), S_OK);
    ASSERT_EQ(registry::setString(RegHive::Machine, "A", "v", "4"), S_OK);

    EXPECT_EQ(registry::deleteKey(RegHive::Machine, "a\\b"), S_OK);
    // The second delete finds nothing, which shows that the first one, spelled in lower case,
    // removed the key.
    EXPECT_EQ(registry::deleteKey(RegHive::Machine, "A\\B"), S_FALSE);
    // An empty path names the root of the hive, which cannot be deleted. It is refused as a bad
    // argument and not reported as absent.
    EXPECT_EQ(registry::deleteKey(RegHive::Machine, ""), E_INVALIDARG);
    // The checks after this read the copied file, so the deletion must have been saved, along with
    // the sibling and the parent's own value.
    ReloadedHive reloaded(RegHive::Machine);
    EXPECT_FALSE(registry::keyExists(RegHive::Machine, "A\\B"));
    EXPECT_FALSE(registry::keyExists(RegHive::Machine, "A\\B\\C"));
    EXPECT_FALSE(registry::getString(RegHive::Machine, "A\\B\\C", "v").has_value());
    EXPECT_EQ(registry::getString(RegHive::Machine, "A\\B2", "v"), "3");
    EXPECT_EQ(registry::getString(RegHive::Machine, "A", "v"), "4");
}

TEST_F(RegistryTest, DeleteValueLeavesTheKey) {
    ASSERT_EQ(registry::setDword(RegHive::User, kKey, "One", 1), S_OK);
    ASSERT_EQ(registry::setDword(RegHive::User, kKey, "Two", 2), S_OK);
    EXPECT_EQ(registry::deleteValue(RegHive::User, kKey, "ONE"), S_OK);
    // The same value was removed just before under the spelling "ONE", so this one is already
    // gone.
    EXPECT_EQ(registry::deleteValue(RegHive::User, kKey, "One"), S_FALSE);
    EXPECT_TRUE(registry::keyExists(RegHive::User, kKey));
    EXPECT_FALSE(registry::getDword(RegHive::User, kKey, "One").has_value());
    EXPECT_EQ(registry::getDword(RegHive::User, kKey, "Two"), 2u);
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNoChange) {
    // Thread t writes names such as "t2-7" with the value t * 1000 + i, here 2007. As i stays
    // below 1000, no two writes share a name or a number, and 4 * 25 = 100 values must remain.
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                registry::setDword(RegHive::User, kKey, "t" + std::to_string(t) + "-" + std::to_string(i),
                                   uint32_t(t * 1000 + i));
        });
    }
    // All threads must finish before the file is copied, or the copy would miss their late writes.
    for (auto& th : threads) th.join();
    ReloadedHive reloaded(RegHive::User);
    EXPECT_EQ(registry::values(RegHive::User, kKey).size(), size_t(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(registry::getDword(RegHive::User, kKey, "t" + std::to_string(t) + "-" + std::to_string(i)),
                      uint32_t(t * 1000 + i));
}

TEST_F(RegistryTest, WriteFailsCleanlyWhenTheFolderCannotBeMade) {
    // A file where the company folder should be.
    writeFile(folders_.commonRoot() + "/Kavro Software", "in the way");
    // The folder is needed on the way to the hive file, and a plain file of that name blocks its
    // creation. The write has to report this and not appear to succeed.
    EXPECT_EQ(registry::setString(RegHive::Machine, kKey, "v", "x"), REGDB_E_WRITEREGDB);
    EXPECT_EQ(registry::createKey(RegHive::Machine, kKey), REGDB_E_WRITEREGDB);
    // After a failed write the value must not be readable from memory either, or this process
    // would see data that was never saved.
    EXPECT_FALSE(registry::getString(RegHive::Machine, kKey, "v").has_value());
}

struct CorruptCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* label;
    // A std::string and not a char pointer, because the first case starts with a zero byte. It is
    // built with its length, 15, which must be adjusted when the literal changes.
    std::string content;
};

class RegistryCorruptHive : public ::testing::TestWithParam<CorruptCase> {
protected:
    TestFolders folders_;
};

// One bad line makes the whole hive read as empty, even when a valid "[A]" stands before it:
// nothing is salvaged in part. Reading does not fail, and the next write starts a new hive.
TEST_P(RegistryCorruptHive, ReadsAsEmptyAndIsReplacedOnTheNextWrite) {
    const std::string path = registry::hivePath(RegHive::Machine);
    writeFile(path, GetParam().content);
    EXPECT_FALSE(registry::keyExists(RegHive::Machine, "A"));
    EXPECT_FALSE(registry::getString(RegHive::Machine, "A", "v").has_value());
    EXPECT_TRUE(registry::subKeys(RegHive::Machine, "").empty());
    EXPECT_TRUE(registry::values(RegHive::Machine, "A").empty());

    ASSERT_EQ(registry::setString(RegHive::Machine, "B", "w", "new"), S_OK);
    EXPECT_EQ(registry::getString(RegHive::Machine, "B", "w"), "new");
    // Key "A" from the damaged file must not reappear beside the new "B".
    EXPECT_EQ(registry::subKeys(RegHive::Machine, ""), std::vector<std::string>{"B"});
    // The unreadable bytes are kept aside, not silently lost.
    EXPECT_EQ(readFile(path + ".corrupt"), GetParam().content);
}

// The cases differ from the accepted form in small ways. For example, "short_dword" has seven
// digits where the well-formed file below has eight, "odd_binary" has three digits, which do not
// fill whole bytes, and "cut_last_line" lacks its final line feed.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryCorruptHive,
    ::testing::Values(CorruptCase{"binary_garbage", std::string("\x00\xff\x13[A]\nsz v=1\n\x80", 15)},
                      CorruptCase{"other_format", "KAVRO-REGISTRY 2\n[A]\nsz v=1\n"},
                      CorruptCase{"value_before_key", "KAVRO-REGISTRY 1\nsz v=1\n[A]\n"},
                      CorruptCase{"bad_escape", "KAVRO-REGISTRY 1\n[A]\nsz v=%G1\n"},
                      CorruptCase{"cut_escape", "KAVRO-REGISTRY 1\n[A]\nsz v=%4\n"},
                      CorruptCase{"cut_last_line", "KAVRO-REGISTRY 1\n[A]\nsz v=1"},
                      CorruptCase{"short_dword", "KAVRO-REGISTRY 1\n[A]\ndword v=0000001\n"},
                      CorruptCase{"odd_binary", "KAVRO-REGISTRY 1\n[A]\nbinary v=abc\n"},
                      CorruptCase{"unknown_type", "KAVRO-REGISTRY 1\n[A]\nqword v=0000000000000001\n"},
                      CorruptCase{"no_equals", "KAVRO-REGISTRY 1\n[A]\nsz v\n"},
                      CorruptCase{"unclosed_key", "KAVRO-REGISTRY 1\n[A\nsz v=1\n"},
                      CorruptCase{"windows_line_ends", "KAVRO-REGISTRY 1\r\n[A]\r\nsz v=1\r\n"}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.label); });

// Fixes the format itself, so that files written earlier stay readable. "sz =" is the unnamed text
// value, "%25" decodes to a percent sign, 0000002a is 42, and 00ff10 is three bytes. Empty lines
// are skipped, "A" exists through its children without a line of its own, and "[A\Empty]" is a key
// without values.
TEST(RegistryFormat, WellFormedHandWrittenFileIsRead) {
    TestFolders folders;
    writeFile(registry::hivePath(RegHive::Machine),
              "KAVRO-REGISTRY 1\n[A\\B]\nsz =def%25\ndword n=0000002a\nbinary b=00ff10\n\n[A\\Empty]\n");
    EXPECT_EQ(registry::getString(RegHive::Machine, "A\\B", ""), "def%");
    EXPECT_EQ(registry::getDword(RegHive::Machine, "A\\B", "n"), 42u);
    EXPECT_EQ(registry::getBinary(RegHive::Machine, "A\\B", "b"), (std::vector<uint8_t>{0x00, 0xff, 0x10}));
    EXPECT_EQ(registry::subKeys(RegHive::Machine, "A"), (std::vector<std::string>{"B", "Empty"}));
}

}  // namespace
