// UTF-16LE (as ASF headers store text) to and from UTF-8 (as our interfaces carry it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Decodes `bytes` UTF-16LE bytes; stops at the first zero unit. An odd last byte and unpaired
// surrogates become U+FFFD.
std::string utf16leToUtf8(const uint8_t* data, size_t bytes);
// Encodes UTF-8 as UTF-16LE, with a terminating zero unit when `terminate`. Invalid bytes become U+FFFD.
std::vector<uint8_t> utf8ToUtf16le(const std::string& text, bool terminate);
