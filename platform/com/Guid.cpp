/*
 * Converts GUIDs to their registry text and back, checking the length and the hyphens before any
 * digit is read, so that readHex can index without bounds checks of its own.
 */
#include "Guid.h"

#include <cstdio>

std::string guidToString(const GUID& g) {
    // The text is 38 characters long, so 40 bytes hold it with the terminating null.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `n` hex digits at `pos`; false on any other character.
bool readHex(std::string_view s, size_t pos, size_t n, uint64_t& out) {
    out = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = hexDigit(s[pos + i]);
        if (d < 0) return false;
        out = out << 4 | uint64_t(d);
    }
    return true;
}

}  // namespace

std::optional<GUID> guidFromString(std::string_view text) {
    if (text.size() == 38) {
        // A text of 38 characters counts as the braced form and must have both braces; one brace
        // alone makes 37 and fails the length test below.
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    GUID g{};
    uint64_t v;
    if (!readHex(text, 0, 8, v)) return std::nullopt;
    g.Data1 = uint32_t(v);
    if (!readHex(text, 9, 4, v)) return std::nullopt;
    g.Data2 = uint16_t(v);
    if (!readHex(text, 14, 4, v)) return std::nullopt;
    g.Data3 = uint16_t(v);
    for (int i = 0; i < 2; ++i) {
        if (!readHex(text, 19 + 2 * i, 2, v)) return std::nullopt;
        g.Data4[i] = uint8_t(v);
    }
    for (int i = 0; i < 6; ++i) {
        // These six bytes stand after the fourth hyphen: i = 5 reads positions 34 and 35, the last
        // two.
        if (!readHex(text, 24 + 2 * i, 2, v)) return std::nullopt;
        g.Data4[2 + i] = uint8_t(v);
    }
    return g;
}
