#include "KavroCCTVConsts.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexed by kind - 1.
constexpr std::string_view kDetectionKindTexts[kDetectionKindCount] = {
    "dźwięku",
    "ruchu",
    "czasu",
    "rozmiaru pliku",
};

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view detectionKindText(long kind) {
    if (kind < 1 || kind > kDetectionKindCount) return {};
    return kDetectionKindTexts[kind - 1];
}

size_t utf8CutLength(std::string_view utf8, size_t maxBytes) {
    if (utf8.size() <= maxBytes) return utf8.size();
    size_t n = maxBytes;
    // The byte at the cut belongs to the next character only if it starts one; step back over
    // the continuation bytes of a character that would be split.
    while (n > 0 && isContinuationByte(utf8[n])) --n;
    return n;
}

void setShortString(TShortString& out, std::string_view value) {
    const size_t n = utf8CutLength(value, kShortStringMax);
    std::memset(out.text, 0, sizeof out.text);
    std::memcpy(out.text, value.data(), n);
    out.length = static_cast<uint8_t>(n);
}

TShortString makeShortString(std::string_view value) {
    TShortString s;
    setShortString(s, value);
    return s;
}

std::string shortStringText(const TShortString& value) { return std::string(value.text, value.length); }
