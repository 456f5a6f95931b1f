/*
 * Converts text between UTF-16LE bytes and UTF-8 strings, one code point at a time, without ever
 * failing: what cannot be decoded becomes U+FFFD. Both directions go through a numeric code point,
 * which the two small append helpers write out. Nothing is shared between calls.
 */
#include "AsfUtf16.h"

namespace {

// Picks the shortest form for the code point: U+20AC falls in the three-byte range and gives E2 82
// AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void appendUnit(std::vector<uint8_t>& out, uint16_t u) {
    out.push_back(uint8_t(u & 0xFF));
    out.push_back(uint8_t(u >> 8));
}

}  // namespace

std::string utf16leToUtf8(const uint8_t* data, size_t bytes) {
    std::string out;
    const size_t units = bytes / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = data[2 * i] | uint32_t(data[2 * i + 1]) << 8;
        if (u == 0) return out;
        // A high surrogate counts only with a low one behind it: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = U+1F600. Otherwise the next unit is left for its own round.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            uint32_t lo = data[2 * i + 2] | uint32_t(data[2 * i + 3]) << 8;
            if (lo >= 0xDC00 && lo < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
        appendUtf8(out, u);
    }
    // Reached only when no zero unit ended the text earlier.
    if (bytes % 2) appendUtf8(out, 0xFFFD);
    return out;
}

std::vector<uint8_t> utf8ToUtf16le(const std::string& text, bool terminate) {
    std::vector<uint8_t> out;
    // Enough for any input, as no byte yields more than one unit.
    out.reserve(text.size() * 2 + 2);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0xFFFD;
        // A malformed sequence uses up one byte only, so decoding resumes at the next one.
        int len = 1;
        uint8_t c = s[i];
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            cp = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
                   (s[i + 3] & 0xC0) == 0x80) {
            cp = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
            len = 4;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            appendUnit(out, uint16_t(0xD800 + (cp >> 10)));
            appendUnit(out, uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            appendUnit(out, uint16_t(cp));
        }
    }
    if (terminate) appendUnit(out, 0);
    return out;
}
