// In-memory form of one registry hive and its text file format (used by Registry.cpp only).
//
// File format, UTF-8 text, one item per line ("\n"):
//   KAVRO-REGISTRY 1                 first line; anything else makes the whole file unreadable
//   [<key path>]                     starts a key; parts joined by "\"; "[]" is the hive root
//   sz <name>=<text>                 REG_SZ value of the key above
//   dword <name>=<8 hex digits>      REG_DWORD
//   binary <name>=<hex pairs>        REG_BINARY (may be empty)
// Names, key paths and texts escape the bytes 0x00-0x1F, 0x7F and "%" as "%XX" (upper-case hex);
// names also escape "=". Every other byte, UTF-8 included, is written as it is. An empty name is
// the key's default value. Keys and values are written in the order they were created; every
// key gets its own line, so that empty keys survive.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Registry.h"

namespace registry::detail {

// ASCII case-insensitive equality, as key and value names compare.
bool sameName(std::string_view a, std::string_view b);

// Splits "A\B\C" into its parts; empty parts (leading, trailing or doubled "\") are dropped.
std::vector<std::string> splitKeyPath(std::string_view path);

struct RegKeyNode {
    std::string name;
    std::vector<RegValue> values;
    std::vector<std::unique_ptr<RegKeyNode>> children;

    RegKeyNode* child(std::string_view childName) const;
    // The existing child of that name, else a new one appended.
    RegKeyNode* ensureChild(std::string_view childName, bool* created = nullptr);
    bool removeChild(std::string_view childName);

    const RegValue* value(std::string_view valueName) const;
    // Replaces a value of the same name in place (keeping the name's first spelling) or appends
    // it; false when an equal value was already there.
    bool setValue(RegValue v);
    bool removeValue(std::string_view valueName);

    // The node at `parts` below this one, or nullptr.
    const RegKeyNode* find(const std::vector<std::string>& parts) const;
    RegKeyNode* find(const std::vector<std::string>& parts);
};

std::string serializeHive(const RegKeyNode& root);
// nullptr when the text is not a well-formed hive.
std::unique_ptr<RegKeyNode> parseHive(std::string_view text);

}  // namespace registry::detail
