/*
 * Holds one hive as a tree of named keys and converts it to and from line-based text. Writing goes
 * depth first and puts a key's values straight after its own line; parsing depends on that order,
 * because a value line belongs to the latest key line. Escaping and decoding mirror each other, so
 * a change to one needs a matching change to the other. Lookups scan in creation order without
 * regard to ASCII case, and adding through ensureChild and setValue keeps names unique.
 */
#include "RegistryTree.h"

#include <cstdio>

namespace registry::detail {
namespace {

constexpr std::string_view kHeader = "KAVRO-REGISTRY 1";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Returns -1 for a non-digit. Both cases are needed: escapes are written in upper case, dword and
// binary data in lower case.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name must hide "=" because the parser ends it at the first one: the name "a=b%" becomes
// "a%3Db%25", while as a text it becomes "a=b%25".
void escapeInto(std::string& out, std::string_view s, bool isName) {
    static const char* digits = "0123456789ABCDEF";
    for (char ch : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test below
        // 0x20 and index digits out of range.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%' || (isName && c == '=')) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
}

bool unescape(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return false;  // a raw control byte was never written by us
        if (c != '%') {
            out += s[i];
            continue;
        }
        // Both digits must lie inside s: "%41" gives i + 2 = 2 against size 3 and decodes to "A";
        // "%4" fails.
        if (i + 2 >= s.size()) return false;
        const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += char(hi << 4 | lo);
        i += 2;
    }
    return true;
}

bool parseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
    if (s.size() % 2) return false;
    out.clear();
    out.reserve(s.size() / 2);
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

// Exactly eight digits fill 32 bits, so the shift loses nothing: "0000001f" gives 31.
bool parseDword(std::string_view s, uint32_t& out) {
    if (s.size() != 8) return false;
    out = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        out = out << 4 | uint32_t(d);
    }
    return true;
}

bool sameValue(const RegValue& a, const RegValue& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case RegType::String:
            return a.text == b.text;
        case RegType::Dword:
            return a.dword == b.dword;
        case RegType::Binary:
            return a.bytes == b.bytes;
    }
    return false;
}

void writeKey(std::string& out, const RegKeyNode& key, const std::string& path, bool isRoot) {
    // The root needs a line only when it has values, since the parser refuses a value before any
    // key line.
    if (!isRoot || !key.values.empty()) {
        out += '[';
        escapeInto(out, path, false);
        out += "]\n";
    }
    char buf[16];
    for (const RegValue& v : key.values) {
        switch (v.type) {
            case RegType::String:
                out += "sz ";
                break;
            case RegType::Dword:
                out += "dword ";
                break;
            case RegType::Binary:
                out += "binary ";
                break;
        }
        escapeInto(out, v.name, true);
        out += '=';
        switch (v.type) {
            case RegType::String:
                escapeInto(out, v.text, false);
                break;
            case RegType::Dword:
                std::snprintf(buf, sizeof buf, "%08x", unsigned(v.dword));
                out += buf;
                break;
            case RegType::Binary:
                for (uint8_t b : v.bytes) {
                    std::snprintf(buf, sizeof buf, "%02x", unsigned(b));
                    out += buf;
                }
                break;
        }
        out += '\n';
    }
    // Children of the root start with their bare name; below that, "A" and "B" join to "A\B".
    // Paths stay unescaped until their line is written.
    for (const auto& c : key.children) writeKey(out, *c, isRoot ? c->name : path + "\\" + c->name, false);
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::vector<std::string> splitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        // The last part has no separator after it, so it ends at the path's size and start then
        // moves past the end. "\A\\B" gives "A" and "B"; an empty path gives no parts.
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The pointer stays valid while siblings are added, because the vector holds unique_ptrs, but dies
// when that child is removed.
RegKeyNode* RegKeyNode::child(std::string_view childName) const {
    for (const auto& c : children)
        if (sameName(c->name, childName)) return c.get();
    return nullptr;
}

RegKeyNode* RegKeyNode::ensureChild(std::string_view childName, bool* created) {
    if (RegKeyNode* c = child(childName)) return c;
    auto node = std::make_unique<RegKeyNode>();
    node->name = std::string(childName);
    children.push_back(std::move(node));
    // Left alone when the child existed, so the caller must start the flag at false.
    if (created) *created = true;
    return children.back().get();
}

bool RegKeyNode::removeChild(std::string_view childName) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (sameName((*it)->name, childName)) {
            children.erase(it);
            return true;
        }
    }
    return false;
}

// The pointer leads into the values vector, so a later setValue or removeValue can leave it
// dangling.
const RegValue* RegKeyNode::value(std::string_view valueName) const {
    for (const RegValue& v : values)
        if (sameName(v.name, valueName)) return &v;
    return nullptr;
}

bool RegKeyNode::setValue(RegValue v) {
    for (RegValue& old : values) {
        if (!sameName(old.name, v.name)) continue;
        if (sameValue(old, v)) return false;
        v.name = old.name;
        old = std::move(v);
        return true;
    }
    values.push_back(std::move(v));
    return true;
}

bool RegKeyNode::removeValue(std::string_view valueName) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (sameName(it->name, valueName)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

// An empty list gives this node itself, which is how the root is addressed.
const RegKeyNode* RegKeyNode::find(const std::vector<std::string>& parts) const {
    const RegKeyNode* node = this;
    for (const std::string& p : parts)
        if (!(node = node->child(p))) return nullptr;
    return node;
}

RegKeyNode* RegKeyNode::find(const std::vector<std::string>& parts) {
    return const_cast<RegKeyNode*>(static_cast<const RegKeyNode*>(this)->find(parts));
}

std::string serializeHive(const RegKeyNode& root) {
    std::string out(kHeader);
    out += '\n';
    writeKey(out, root, std::string(), true);
    return out;
}

std::unique_ptr<RegKeyNode> parseHive(std::string_view text) {
    auto root = std::make_unique<RegKeyNode>();
    size_t pos = 0;
    bool first = true;
    RegKeyNode* current = nullptr;
    std::string decoded, name;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) return nullptr;  // every line we write ends in "\n"
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != kHeader) return nullptr;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 2) return nullptr;
            // Decoded before the split, so an escaped backslash would act as a separator too. "[]"
            // yields no parts and leaves current at the root.
            if (!unescape(line.substr(1, line.size() - 2), decoded)) return nullptr;
            current = root.get();
            for (const std::string& part : splitKeyPath(decoded)) current = current->ensureChild(part);
            continue;
        }
        if (!current) return nullptr;
        const size_t space = line.find(' ');
        const size_t eq = line.find('=');
        // The first space ends the type and the first "=" ends the name, so names may hold spaces:
        // in "dword a b=0000001f", space is 5 and eq is 9, which leaves the three characters from
        // 6, "a b".
        if (space == std::string_view::npos || eq == std::string_view::npos || eq < space) return nullptr;
        const std::string_view type = line.substr(0, space);
        const std::string_view data = line.substr(eq + 1);
        RegValue v;
        if (!unescape(line.substr(space + 1, eq - space - 1), name)) return nullptr;
        v.name = name;
        if (type == "sz") {
            v.type = RegType::String;
            if (!unescape(data, v.text)) return nullptr;
        } else if (type == "dword") {
            v.type = RegType::Dword;
            if (!parseDword(data, v.dword)) return nullptr;
        } else if (type == "binary") {
            v.type = RegType::Binary;
            if (!parseHexBytes(data, v.bytes)) return nullptr;
        } else {
            return nullptr;
        }
        // A repeated name overwrites the earlier value, so the last line wins.
        current->setValue(std::move(v));
    }
    if (first) return nullptr;  // not even the header line
    return root;
}

}  // namespace registry::detail
