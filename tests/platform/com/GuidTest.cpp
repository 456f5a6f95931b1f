#include <gtest/gtest.h>

#include "platform/com/Guid.h"

namespace {

constexpr GUID kSample{0x6B1A0C01, 0x2D7E, 0x4C3A, {0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0xFF, 0x01}};

struct ParseCase {
    const char* label;
    const char* text;
    bool valid;
};

class GuidParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(GuidParse, AcceptsOnlyTheRegistryForm) {
    const ParseCase& c = GetParam();
    const auto g = guidFromString(c.text);
    if (c.valid) {
        ASSERT_TRUE(g.has_value()) << c.text;
        EXPECT_EQ(*g, kSample) << c.text;
    } else {
        EXPECT_FALSE(g.has_value()) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuidParse,
    ::testing::Values(ParseCase{"upper_braces", "{6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01}", true},
                      ParseCase{"lower_braces", "{6b1a0c01-2d7e-4c3a-9a51-306e1f0aff01}", true},
                      ParseCase{"mixed_case", "{6b1A0c01-2D7e-4c3A-9a51-306E1f0aFF01}", true},
                      ParseCase{"no_braces", "6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01", true},
                      ParseCase{"empty", "", false}, ParseCase{"braces_only", "{}", false},
                      ParseCase{"one_digit_short", "{6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF0}", false},
                      ParseCase{"one_digit_long", "{6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF011}", false},
                      ParseCase{"no_braces_long", "6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF011", false},
                      ParseCase{"open_brace_only", "{6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01", false},
                      ParseCase{"close_brace_only", "6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01}", false},
                      ParseCase{"wrong_brackets", "(6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01)", false},
                      ParseCase{"bad_hex_first", "{6B1A0C0G-2D7E-4C3A-9A51-306E1F0AFF01}", false},
                      ParseCase{"bad_hex_last", "{6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF0Z}", false},
                      ParseCase{"space_in_digits", "{6B1A0C01-2D7E-4C3A-9A51-306E1F0 FF01}", false},
                      ParseCase{"sign_in_digits", "{+B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01}", false},
                      ParseCase{"dash_moved", "{6B1A0C01-2D7E4-C3A-9A51-306E1F0AFF01}", false},
                      ParseCase{"dash_missing", "{6B1A0C01-2D7E-4C3A-9A51306E1F0AFF01A}", false},
                      ParseCase{"dashes_swapped_for_colons", "{6B1A0C01:2D7E:4C3A:9A51:306E1F0AFF01}", false},
                      ParseCase{"padded", " 6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01 ", false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

TEST(GuidPrint, UsesUpperCaseRegistryForm) {
    EXPECT_EQ(guidToString(kSample), "{6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01}");
    EXPECT_EQ(guidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    // Leading zeros of every field are kept.
    const GUID small{0x1, 0x2, 0x3, {0, 4, 0, 0, 0, 0, 0, 5}};
    EXPECT_EQ(guidToString(small), "{00000001-0002-0003-0004-000000000005}");
}

TEST(GuidPrint, PrintThenParseGivesTheSameGuid) {
    const GUID table[] = {
        GUID_NULL,
        kSample,
        {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x80000000, 0x8000, 0x0001, {0x01, 0x80, 0x7F, 0x10, 0x00, 0xA5, 0x5A, 0x0F}},
    };
    for (const GUID& g : table) {
        const auto back = guidFromString(guidToString(g));
        ASSERT_TRUE(back.has_value()) << guidToString(g);
        EXPECT_EQ(*back, g) << guidToString(g);
    }
}

TEST(GuidCompare, EqualityAndOrderSeeEveryByte) {
    GUID other = kSample;
    other.Data4[7] ^= 1;
    EXPECT_FALSE(other == kSample);
    EXPECT_TRUE(other < kSample || kSample < other);
    EXPECT_FALSE(kSample < kSample);
    EXPECT_NE(GuidHash{}(other), GuidHash{}(kSample));
}

}  // namespace
