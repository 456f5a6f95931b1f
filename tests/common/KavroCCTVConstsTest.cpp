/*
 * Checks the byte-level promises that other code relies on: how text is cut to fit a short string,
 * where the fields of the two bridge records lie, how identifiers print and which text belongs to
 * each detection kind. The short-string tests send text through makeShortString or setShortString
 * and back through shortStringText, then compare it with a prefix of the source. The record tests
 * fill a struct, copy it to raw bytes and read each value back at a fixed offset, so moving a
 * field fails here. Identifiers and cut cases are tables of parameters, and the tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/KavroCCTVConsts.h"

namespace {

// True when `s` is a sequence of whole, well-formed UTF-8 characters.
bool isWholeUtf8(std::string_view s) {
    // Walks from lead byte to lead byte; i rests on the start of a character at each turn, so an
    // empty string passes without entering the loop.
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 0xC5, which starts "ż", shifted right by
        // 5 is 0x6, so 2 bytes. A continuation byte such as 0xBC matches no pattern and gives 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The size test catches a character cut off at the end, and also keeps the loop below from
        // reading past the view.
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Appends whole pieces only, so the result can exceed minBytes by up to one byte less than the
// piece. The piece must not be empty when minBytes is above zero, or the loop never ends.
std::string repeatUntil(std::string_view piece, size_t minBytes) {
    std::string s;
    while (s.size() < minBytes) s += piece;
    return s;
}

struct CutCase {
    // Becomes part of the test name, so it must be unique within the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::string input;
    // Counted in bytes, not characters. For 254 'a' followed by "łódź" the "ł" would end at byte
    // 256, so it is dropped whole and 254 remain.
    size_t expectedLength;
};

class ShortStringCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(ShortStringCut, RoundTripKeepsWholeCharacters) {
    const CutCase& c = GetParam();
    const TShortString s = makeShortString(c.input);
    const std::string back = shortStringText(s);

    EXPECT_EQ(s.length, c.expectedLength);
    EXPECT_EQ(back, c.input.substr(0, c.expectedLength));
    EXPECT_TRUE(isWholeUtf8(back));
    // Nothing of the source beyond the cut may remain in the record.
    for (size_t i = s.length; i < sizeof s.text; ++i) ASSERT_EQ(s.text[i], 0) << "at " << i;
}

// "ż" and "ł" are two bytes, "€" three, "𝄞" four: each case puts one across byte 255.
INSTANTIATE_TEST_SUITE_P(Cases, ShortStringCut,
                         ::testing::Values(CutCase{"Empty", "", 0}, CutCase{"Ascii", "Kamera 1", 8},
                                           CutCase{"Exactly255", std::string(255, 'a'), 255},
                                           CutCase{"Ascii300", std::string(300, 'b'), 255},
                                           CutCase{"PolishWhole", "Zażółć gęślą jaźń",
                                                   std::string("Zażółć gęślą jaźń").size()},
                                           CutCase{"TwoByteAcross", std::string(254, 'a') + "łódź", 254},
                                           CutCase{"TwoByteEndsAt255", std::string(253, 'a') + "łódź", 255},
                                           CutCase{"ThreeByteAcross", std::string(253, 'a') + "€uro", 253},
                                           CutCase{"FourByteAcross", std::string(252, 'a') + "𝄞x", 252}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(ShortString, LongPolishTextIsCutOnACharacterBoundary) {
    // One piece is 28 bytes, so 15 of them make 420. Nine fill 252 bytes, then "Za" reaches 254
    // and the two-byte "ż" would end at 256, so the cut falls at 254.
    const std::string text = repeatUntil("Zażółć gęślą jaźń, ", 400);
    const TShortString s = makeShortString(text);
    const std::string back = shortStringText(s);

    ASSERT_LE(back.size(), 255u);
    EXPECT_GE(back.size(), 254u);  // at most one two-byte character is dropped
    EXPECT_EQ(text.compare(0, back.size(), back), 0);
    EXPECT_TRUE(isWholeUtf8(back));
    // The cut was forced: the next character of the source would not have fitted.
    const auto lead = static_cast<unsigned char>(text[back.size()]);
    // The text holds only one- and two-byte characters, so the last branch is not reached; other
    // text with four-byte characters would need its own case.
    const size_t nextLength = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : 3;
    EXPECT_GT(back.size() + nextLength, 255u);
}

TEST(ShortString, OverwritingKeepsNoOldBytes) {
    TShortString s = makeShortString(std::string(200, 'x'));
    setShortString(s, "ruch");
    EXPECT_EQ(s.length, 4);
    EXPECT_EQ(shortStringText(s), "ruch");
    // Index 4 is the first byte after the new text and 199 the last byte of the old one; both must
    // have been cleared, not just hidden by the shorter length.
    EXPECT_EQ(s.text[4], 0);
    EXPECT_EQ(s.text[199], 0);
}

// The bridge source reads the sample record by offset; these are the bytes it sees.
TEST(BridgeRecords, SampleFieldsLandAtTheirOffsets) {
    uint8_t pixels[4] = {};
    TBridgeSample sample{};
    // All eight bytes differ, so a field that is shifted or split reads back as another number.
    sample.tStart = 0x1122334455667788;
    sample.tStop = -5;
    sample.cbBuffer = 460800;
    sample.lActual = 1234;
    sample.pbBuffer = pixels;
    sample.bmiHeader.biSize = 40;
    sample.bmiHeader.biWidth = 320;
    sample.bmiHeader.biHeight = 480;

    unsigned char raw[sizeof sample];
    // Copying to a byte array lets any offset be read with memcpy, without alignment or aliasing
    // trouble.
    std::memcpy(raw, &sample, sizeof sample);
    auto read32 = [&](size_t off) {
        int32_t v;
        std::memcpy(&v, raw + off, 4);
        return v;
    };
    int64_t start, stop;
    std::memcpy(&start, raw + 0, 8);
    std::memcpy(&stop, raw + 8, 8);
    void* buffer;
    // The pointer takes bytes 24 to 31, which puts the header at 32; these offsets hold only for
    // 8-byte pointers.
    std::memcpy(&buffer, raw + 24, sizeof buffer);

    EXPECT_EQ(start, 0x1122334455667788);
    EXPECT_EQ(stop, -5);
    EXPECT_EQ(read32(16), 460800);
    EXPECT_EQ(read32(20), 1234);
    EXPECT_EQ(buffer, pixels);
    EXPECT_EQ(read32(32), 40);
    EXPECT_EQ(read32(36), 320);
    EXPECT_EQ(read32(40), 480);
    // The 40-byte header ends at 72. What follows was never assigned, so it is still zero from the
    // initialization, which shows that the header did not spill over.
    EXPECT_EQ(read32(72), 0);
    EXPECT_EQ(sizeof sample, 80u);
}

TEST(BridgeRecords, CrossbarFieldsLandAtTheirOffsets) {
    TKavroCCTVCrossBar cb{};
    cb.Count = 4;
    cb.OutputPin = 0;
    // Fills every slot, though Count is 4, with distinct values, so that a swapped or misplaced
    // entry shows. The slots start at 24, and SwitchDelay at 56 leaves room for eight of 4 bytes.
    for (int i = 0; i < kMaxBridgeChannels; ++i) cb.InputPins[i] = 10 + i;
    cb.SwitchDelay = 40;

    unsigned char raw[sizeof cb];
    std::memcpy(raw, &cb, sizeof cb);
    auto read32 = [&](size_t off) {
        int32_t v;
        std::memcpy(&v, raw + off, 4);
        return v;
    };
    EXPECT_EQ(read32(16), 4);
    EXPECT_EQ(read32(20), 0);
    for (int i = 0; i < kMaxBridgeChannels; ++i) EXPECT_EQ(read32(24 + 4 * i), 10 + i);
    EXPECT_EQ(read32(56), 40);
    EXPECT_EQ(sizeof cb, 64u);
}

struct IdCase {
    const char* name;
    GUID id;
    const char* text;
};

class Identifiers : public ::testing::TestWithParam<IdCase> {};

// The comparison is exact, so braces, hyphens and upper-case digits count as well as the value.
TEST_P(Identifiers, HaveTheirRegistryForm) { EXPECT_EQ(guidToString(GetParam().id), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    All, Identifiers,
    ::testing::Values(IdCase{"NSF", CLSID_KavroCCTVNSF, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F161}"},
                      IdCase{"INSF", IID_IKavroCCTVNSF, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F162}"},
                      IdCase{"NSFPage", CLSID_KavroCCTVNSFPropertyPage, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F171}"},
                      IdCase{"VF", CLSID_KavroCCTVVF, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F461}"},
                      IdCase{"IVF", IID_IKavroCCTVVF, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F462}"},
                      IdCase{"AF", CLSID_KavroCCTVAF, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F561}"},
                      IdCase{"IAF", IID_IKavroCCTVAF, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F562}"},
                      IdCase{"BSiF", CLSID_KavroCCTVBSiF, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F661}"},
                      IdCase{"IBSiP", IID_IKavroCCTVBSiP, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F672}"},
                      IdCase{"BSoF", CLSID_KavroCCTVBSoF, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F761}"},
                      IdCase{"IBSoF", IID_IKavroCCTVBSoF, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03F762}"},
                      IdCase{"IBridge", IID_IKavroCCTVBridge, "{F060E9CF-3F2F-4433-B5B4-ABEF3D03E162}"},
                      IdCase{"PinAny", PIN_ANY, "{00000001-0000-0000-0000-000000000020}"},
                      IdCase{"PinFirst", PIN_FIRST, "{00000001-0000-0000-0001-000000000001}"},
                      IdCase{"PinSecond", PIN_SECOND, "{00000001-0000-0000-0001-000000000002}"}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

TEST(DetectionKinds, TextsAreOneBased) {
    const struct {
        long kind;
        const char* text;
    } cases[] = {{0, ""}, {1, "dźwięku"}, {2, "ruchu"}, {3, "czasu"}, {4, "rozmiaru pliku"}, {5, ""}, {-1, ""}};
    // Kinds outside 1 to 4, here 0, 5 and -1, must give an empty text.
    for (const auto& c : cases) EXPECT_EQ(detectionKindText(c.kind), c.text) << "kind " << c.kind;
    // Ties the named constants to the same table: a renumbered constant would pick another kind's
    // text.
    EXPECT_EQ(detectionKindText(kDetectionMotion), "ruchu");
    EXPECT_EQ(detectionKindText(kDetectionSound), "dźwięku");
}

}  // namespace
