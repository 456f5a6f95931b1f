/*
 * Checks the Polish texts that hresultText gives for HRESULT codes, the messages hresultMessage
 * builds from codes, and the SUCCEEDED and FAILED macros. One table of codes drives the broad
 * test, which wants a non-empty, well-formed text for each distinct code, different from the
 * fallback and from the other codes' texts. Smaller tables pin exact wording, so a reworded text
 * has to be changed here as well. A newly named code is covered by the broad test once it is added
 * to kAllCodes. The tests share no changing state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/com/HResult.h"

namespace {

// Every code HResult.h names.
const HRESULT kAllCodes[] = {
    S_OK,
    S_FALSE,
    E_NOTIMPL,
    E_NOINTERFACE,
    E_POINTER,
    E_ABORT,
    E_FAIL,
    E_UNEXPECTED,
    E_ACCESSDENIED,
    E_HANDLE,
    E_OUTOFMEMORY,
    E_INVALIDARG,
    HRESULT_FILE_NOT_FOUND,
    HRESULT_PATH_NOT_FOUND,
    HRESULT_BAD_EXE_FORMAT,
    HRESULT_PROC_NOT_FOUND,
    HRESULT_MOD_NOT_FOUND,
    CLASS_E_NOAGGREGATION,
    CLASS_E_CLASSNOTAVAILABLE,
    REGDB_E_CLASSNOTREG,
    REGDB_E_READREGDB,
    REGDB_E_WRITEREGDB,
    CO_E_NOTINITIALIZED,
    SELFREG_E_CLASS,
    MK_E_NOOBJECT,
    E_PROP_ID_UNSUPPORTED,
    E_PROP_SET_UNSUPPORTED,
    VFW_S_NO_MORE_ITEMS,
    VFW_S_STATE_INTERMEDIATE,
    VFW_S_CANT_CUE,
    VFW_E_INVALIDMEDIATYPE,
    VFW_E_INVALIDSUBTYPE,
    VFW_E_NEED_OWNER,
    VFW_E_ENUM_OUT_OF_SYNC,
    VFW_E_ALREADY_CONNECTED,
    VFW_E_FILTER_ACTIVE,
    VFW_E_NO_TYPES,
    VFW_E_NO_ACCEPTABLE_TYPES,
    VFW_E_INVALID_DIRECTION,
    VFW_E_NOT_CONNECTED,
    VFW_E_NO_ALLOCATOR,
    VFW_E_RUNTIME_ERROR,
    VFW_E_BUFFER_NOTSET,
    VFW_E_BUFFER_OVERFLOW,
    VFW_E_BADALIGN,
    VFW_E_ALREADY_COMMITTED,
    VFW_E_BUFFERS_OUTSTANDING,
    VFW_E_NOT_COMMITTED,
    VFW_E_SIZENOTSET,
    VFW_E_NO_CLOCK,
    VFW_E_NO_SINK,
    VFW_E_NO_INTERFACE,
    VFW_E_NOT_FOUND,
    VFW_E_CANNOT_CONNECT,
    VFW_E_CANNOT_RENDER,
    VFW_E_CHANGING_FORMAT,
    VFW_E_NO_COLOR_KEY_SET,
    VFW_E_NOT_OVERLAY_CONNECTION,
    VFW_E_NOT_SAMPLE_CONNECTION,
    VFW_E_PALETTE_SET,
    VFW_E_COLOR_KEY_SET,
    VFW_E_NO_COLOR_KEY_FOUND,
    VFW_E_NO_PALETTE_AVAILABLE,
    VFW_E_NO_DISPLAY_PALETTE,
    VFW_E_TOO_MANY_COLORS,
    VFW_E_STATE_CHANGED,
    VFW_E_NOT_STOPPED,
    VFW_E_NOT_PAUSED,
    VFW_E_NOT_RUNNING,
    VFW_E_WRONG_STATE,
    VFW_E_START_TIME_AFTER_END,
    VFW_E_INVALID_RECT,
    VFW_E_TYPE_NOT_ACCEPTED,
    VFW_E_SAMPLE_REJECTED,
    VFW_E_SAMPLE_REJECTED_EOS,
    VFW_E_DUPLICATE_NAME,
    VFW_E_TIMEOUT,
    VFW_E_INVALID_FILE_FORMAT,
    VFW_E_ENUM_OUT_OF_RANGE,
    VFW_E_CIRCULAR_GRAPH,
    VFW_E_NOT_ALLOWED_TO_SAVE,
    VFW_E_TIME_ALREADY_PASSED,
    VFW_E_ALREADY_CANCELLED,
    VFW_E_CORRUPT_GRAPH_FILE,
    VFW_E_ADVISE_ALREADY_SET,
    VFW_E_NO_MODEX_AVAILABLE,
    VFW_E_NO_ADVISE_SET,
    VFW_E_NO_FULLSCREEN,
    VFW_E_UNKNOWN_FILE_TYPE,
    VFW_E_CANNOT_LOAD_SOURCE_FILTER,
    VFW_E_FILE_TOO_SHORT,
    VFW_E_INVALID_FILE_VERSION,
    VFW_E_BUFFER_UNDERFLOW,
    VFW_E_UNSUPPORTED_STREAM,
    VFW_E_NO_TIME_FORMAT_SET,
    VFW_E_NOT_IN_GRAPH,
    VFW_E_NO_TIME_FORMAT,
    VFW_E_BAD_VIDEOCX,
    VFW_E_CODECAPI_NO_DEVICE,
    NS_E_VIDEO_DEVICE_RESET,
    hr(0x80070070),  // disk full
    // The Windows-Media layer's codes, NS_E_INVALID_PROFILE to NS_E_EDITOR_NOT_OPEN.
    hr(0xC00D1B80),
    hr(0xC00D1B81),
    hr(0xC00D1B82),
    hr(0xC00D1B83),
    hr(0xC00D1B84),
    hr(0xC00D1B85),
    hr(0xC00D1B86),
    hr(0xC00D1B87),
    hr(0xC00D1B88),
    hr(0xC00D1B89),
};

// Walks the string one character at a time: the lead byte gives the number of continuation bytes,
// which are then checked one by one. An empty string passes, because the loop never runs.
bool isValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte choose the length: 0xxxxxxx has no further byte, 110xxxxx
        // one, 1110xxxx two, 11110xxx three. For "ł" (C5 82), 0xC5 >> 5 is 6, so one byte must
        // follow. A stray continuation byte such as 0x82 matches no pattern and gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The bounds test comes before the inner loop, so that loop cannot read past the end. A
        // text cut after 0xC5 has size 1, and 0 + 1 >= 1 rejects it.
        if (extra < 0 || i + size_t(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + size_t(k)]) >> 6) != 2) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

TEST(HResultText, SystemWordingForKnownCodes) {
    const std::pair<HRESULT, const char*> table[] = {
        {E_FAIL, "Nieokreślony błąd"},
        {E_INVALIDARG, "Parametr jest niepoprawny."},
        {E_OUTOFMEMORY, "Za mało pamięci, aby ukończyć tę operację."},
        {REGDB_E_CLASSNOTREG, "Klasa nie jest zarejestrowana"},
        {VFW_E_NOT_FOUND, "Nie można odnaleźć obiektu lub nazwy."},
        {E_ACCESSDENIED, "Odmowa dostępu."},
        {HRESULT_FILE_NOT_FOUND, "Nie można odnaleźć określonego pliku."},
    };
    // The code is cast to unsigned before printing, so a failure shows it in the usual form, such
    // as 80004005, and not as a negative number.
    for (const auto& [code, text] : table) EXPECT_EQ(hresultText(code), text) << std::hex << uint32_t(code);
}

TEST(HResultText, EveryNamedCodeHasItsOwnPolishText) {
    // This code is in none of the tables of named codes, so its text is the fallback. Comparing
    // with it below catches a named code that has no text of its own.
    const std::string generic = hresultText(hr(0x8BADF00D));
    std::set<std::string> seen;
    std::set<HRESULT> codes;
    for (HRESULT code : kAllCodes) {
        // A number that appears twice under different names must be skipped, or its second turn
        // would fail the uniqueness check against its own text.
        if (!codes.insert(code).second) continue;  // SELFREG_E_CLASS == VFW_E_INVALIDSUBTYPE
        const std::string text = hresultText(code);
        SCOPED_TRACE(testing::Message() << std::hex << uint32_t(code) << " " << text);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, generic);
        EXPECT_TRUE(isValidUtf8(text));
        // Inserting into the set doubles as the uniqueness test: second is false when an earlier
        // code already gave the same text.
        EXPECT_TRUE(seen.insert(text).second) << "text shared with another code";
    }
}

TEST(HResultText, UnknownCodesGetTheGenericText) {
    // The value 2 has its sign bit clear, so the fallback is shown to cover unnamed success codes
    // as well as unnamed failures.
    for (uint32_t code : {0x8BADF00Du, 0x80041234u, 0x00000002u, 0xFFFFFFFFu})
        EXPECT_EQ(hresultText(hr(code)), "Nieznany błąd") << std::hex << code;
}

// The message is the text, a space, the code in brackets after a dollar sign, and a full stop. A
// text that ends in its own full stop keeps it, so E_INVALIDARG reads "niepoprawny. ($80070057).".
TEST(HResultMessage, TextThenLowerCaseHexCodeAndFullStop) {
    const std::pair<HRESULT, const char*> table[] = {
        {E_FAIL, "Nieokreślony błąd ($80004005)."},
        {E_INVALIDARG, "Parametr jest niepoprawny. ($80070057)."},
        {REGDB_E_CLASSNOTREG, "Klasa nie jest zarejestrowana ($80040154)."},
        {VFW_E_NOT_FOUND, "Nie można odnaleźć obiektu lub nazwy. ($80040216)."},
        {VFW_E_BAD_VIDEOCX, "Nie można użyć tego połączenia portu wideo. ($8004027e)."},
        {SELFREG_E_CLASS, "Określono nieprawidłowy podtyp nośnika. ($80040201)."},
        // Success codes have no leading zeros, as "%x" prints them.
        {VFW_S_NO_MORE_ITEMS, "Osiągnięto koniec listy. ($40103)."},
        {S_OK, "Operacja ukończona pomyślnie. ($0)."},
        {hr(0xC00DABCD), "Nieznany błąd ($c00dabcd)."},
        {hr(0x80070070), "Brak miejsca na dysku. ($80070070)."},
    };
    for (const auto& [code, message] : table) EXPECT_EQ(hresultMessage(code), message);
}

// An HRESULT is a signed 32-bit number whose top bit marks failure. S_FALSE is 1, so it counts as
// success despite its name, and code that must tell it from S_OK has to compare the value itself.
TEST(HResultMacros, SignDecidesSuccess) {
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(SUCCEEDED(VFW_S_NO_MORE_ITEMS));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(FAILED(NS_E_VIDEO_DEVICE_RESET));
    EXPECT_FALSE(FAILED(S_FALSE));
}

}  // namespace
