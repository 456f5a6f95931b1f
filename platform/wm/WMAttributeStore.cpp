/*
 * Keeps an ordered list of header attributes under a lock and serves it through the IWMHeaderInfo
 * methods. The CWMHeaderInfoImpl methods fetch the store from attributeStore(), where null means
 * not open, ask attributesWritable() before a change, and pass the call on. The store checks
 * values, ignores case in names and refuses changes to read-only entries. Only stream 0, the file
 * as a whole, has attributes here.
 */
#include "WMAttributeStore.h"

#include <strings.h>

#include <cstring>

namespace {

// Returns 0 for types whose length varies or that are not supported.
size_t fixedSize(WMT_ATTR_DATATYPE type) {
    switch (type) {
        case WMT_TYPE_DWORD:
        case WMT_TYPE_BOOL:
            return 4;
        case WMT_TYPE_QWORD:
            return 8;
        case WMT_TYPE_WORD:
            return 2;
        default:
            return 0;
    }
}

// The two-call pattern: a null value asks for the size, then the caller passes a buffer. A 10-byte
// value with *length 4 copies nothing, sets *length to 10 and returns E_INVALIDARG.
HRESULT copyOut(const std::vector<uint8_t>& v, BYTE* value, DWORD* length) {
    if (!length) return E_POINTER;
    const DWORD need = DWORD(v.size());
    if (!value) {
        *length = need;
        return S_OK;
    }
    if (*length < need) {
        *length = need;
        return E_INVALIDARG;
    }
    if (need) std::memcpy(value, v.data(), need);
    *length = need;
    return S_OK;
}

}  // namespace

// Looks only at its arguments, so the callers run it before taking the lock. A null value is
// accepted with length 0, which only strings and binaries may have.
HRESULT WMAttributeStore::checkValue(WMT_ATTR_DATATYPE type, const BYTE* value, DWORD length) {
    if (length && !value) return E_POINTER;
    switch (type) {
        case WMT_TYPE_STRING:
            return length <= kMaxStringBytes ? S_OK : E_INVALIDARG;
        case WMT_TYPE_BINARY:
            return length <= 0xFFFF ? S_OK : E_INVALIDARG;
        case WMT_TYPE_DWORD:
        case WMT_TYPE_BOOL:
        case WMT_TYPE_QWORD:
        case WMT_TYPE_WORD:
            return length == fixedSize(type) ? S_OK : E_INVALIDARG;
        default:
            return E_INVALIDARG;  // GUID values have no place in the content descriptions
    }
}

void WMAttributeStore::assign(std::vector<Entry> entries) {
    std::lock_guard g(lock_);
    entries_ = std::move(entries);
}

// Returns a copy, so the caller can walk it without the lock and without seeing later changes.
std::vector<WMAttributeStore::Entry> WMAttributeStore::entries() const {
    std::lock_guard g(lock_);
    return entries_;
}

// Other streams report 0 attributes rather than an error.
HRESULT WMAttributeStore::count(WORD stream, WORD* n) const {
    if (!n) return E_POINTER;
    std::lock_guard g(lock_);
    *n = stream == 0 ? WORD(entries_.size()) : 0;
    return S_OK;
}

HRESULT WMAttributeStore::byIndex(WORD stream, WORD index, std::string* name, WMT_ATTR_DATATYPE* type, WORD* language,
                                  BYTE* value, DWORD* length) const {
    std::lock_guard g(lock_);
    if (stream != 0 || index >= entries_.size()) return E_INVALIDARG;
    const Entry& e = entries_[index];
    // Name, type and language are filled in before the value is copied, so they are valid even
    // when the buffer turns out too short.
    if (name) *name = e.attr.name;
    if (type) *type = e.attr.type;
    if (language) *language = e.language;
    return copyOut(e.attr.value, value, length);
}

// stream may be null, which means the file as a whole. When several entries share the name, the
// first in index order is returned; the others can be reached only by index.
HRESULT WMAttributeStore::byName(WORD* stream, const char* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                 DWORD* length) const {
    if (!name) return E_POINTER;
    if (stream && *stream != 0) return NS_E_ATTRIBUTE_NOT_FOUND;
    std::lock_guard g(lock_);
    for (const Entry& e : entries_) {
        if (strcasecmp(e.attr.name.c_str(), name) != 0) continue;
        if (type) *type = e.attr.type;
        return copyOut(e.attr.value, value, length);
    }
    return NS_E_ATTRIBUTE_NOT_FOUND;
}

// Sets a name to a single value: the first entry with that name is overwritten in place and keeps
// its index and language, and further ones are erased. A name not found is appended. Use add to
// keep several values under one name.
HRESULT WMAttributeStore::set(WORD stream, const char* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD length) {
    if (!name || !*name) return E_INVALIDARG;
    if (stream != 0) return E_INVALIDARG;
    HRESULT h = checkValue(type, value, length);
    if (FAILED(h)) return h;
    std::lock_guard g(lock_);
    bool placed = false;
    for (size_t i = 0; i < entries_.size();) {
        Entry& e = entries_[i];
        if (strcasecmp(e.attr.name.c_str(), name) != 0) {
            ++i;
            continue;
        }
        if (e.readOnly) return NS_E_ATTRIBUTE_READ_ONLY;
        if (placed) {
            // i stays where it is, because the next entry has moved into this position.
            entries_.erase(entries_.begin() + long(i));
            continue;
        }
        e.attr.type = type;
        e.attr.value.assign(value, value + length);
        placed = true;
        ++i;
    }
    if (!placed) {
        // Counts and indices are WORDs: with at most 65535 entries the count still fits and the
        // last index is 65534.
        if (entries_.size() >= 0xFFFF) return E_OUTOFMEMORY;
        Entry e;
        e.attr.name = name;
        e.attr.type = type;
        e.attr.value.assign(value, value + length);
        entries_.push_back(std::move(e));
    }
    return S_OK;
}

// Replaces type, language and value at an index; the name stays as it is.
HRESULT WMAttributeStore::modify(WORD stream, WORD index, WMT_ATTR_DATATYPE type, WORD language, const BYTE* value,
                                 DWORD length) {
    HRESULT h = checkValue(type, value, length);
    if (FAILED(h)) return h;
    std::lock_guard g(lock_);
    if (stream != 0 || index >= entries_.size()) return E_INVALIDARG;
    Entry& e = entries_[index];
    if (e.readOnly) return NS_E_ATTRIBUTE_READ_ONLY;
    e.attr.type = type;
    e.language = language;
    e.attr.value.assign(value, value + length);
    return S_OK;
}

HRESULT WMAttributeStore::add(WORD stream, const char* name, WORD* index, WMT_ATTR_DATATYPE type, WORD language,
                              const BYTE* value, DWORD length) {
    if (!name || !*name || stream != 0) return E_INVALIDARG;
    HRESULT h = checkValue(type, value, length);
    if (FAILED(h)) return h;
    std::lock_guard g(lock_);
    // Duplicates of ordinary names are allowed, but a name held by a read-only entry is refused,
    // so a caller cannot add a second "Duration" next to the derived one.
    for (const Entry& e : entries_)
        if (e.readOnly && strcasecmp(e.attr.name.c_str(), name) == 0) return NS_E_ATTRIBUTE_READ_ONLY;
    if (entries_.size() >= 0xFFFF) return E_OUTOFMEMORY;
    Entry e;
    e.attr.name = name;
    e.attr.type = type;
    e.language = language;
    e.attr.value.assign(value, value + length);
    entries_.push_back(std::move(e));
    // New entries go to the end, so existing indices stay valid.
    if (index) *index = WORD(entries_.size() - 1);
    return S_OK;
}

HRESULT WMAttributeStore::remove(WORD stream, WORD index) {
    std::lock_guard g(lock_);
    if (stream != 0 || index >= entries_.size()) return E_INVALIDARG;
    if (entries_[index].readOnly) return NS_E_ATTRIBUTE_READ_ONLY;
    // Later entries move down by one: after removing 12, the old 13 is 12. A caller that deletes
    // several should go from the highest index down.
    entries_.erase(entries_.begin() + index);
    return S_OK;
}

// --- CWMHeaderInfoImpl ----------------------------------------------------------------------------

HRESULT CWMHeaderInfoImpl::GetAttributeCount(WORD streamNum, WORD* count) {
    return GetAttributeCountEx(streamNum, count);
}

HRESULT CWMHeaderInfoImpl::GetAttributeByIndex(WORD index, WORD* streamNum, std::string* name, WMT_ATTR_DATATYPE* type,
                                               BYTE* value, WORD* length) {
    if (!streamNum || !length) return E_POINTER;
    WMAttributeStore* s = attributeStore();
    if (!s) return NS_E_EDITOR_NOT_OPEN;
    // The store works with DWORD lengths and this interface with WORD, so the length passes
    // through a local.
    DWORD len = *length;
    HRESULT h = s->byIndex(*streamNum, index, name, type, nullptr, value, &len);
    // A length above 65535 cannot be returned in a WORD. The call fails and leaves *length alone
    // instead of giving a truncated size.
    if (len > 0xFFFF) return E_INVALIDARG;
    *length = WORD(len);
    return h;
}

HRESULT CWMHeaderInfoImpl::GetAttributeByName(WORD* streamNum, const char* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                              WORD* length) {
    if (!length) return E_POINTER;
    WMAttributeStore* s = attributeStore();
    if (!s) return NS_E_EDITOR_NOT_OPEN;
    DWORD len = *length;
    // On a short buffer len comes back as the size needed, and it is passed to the caller together
    // with the error.
    HRESULT h = s->byName(streamNum, name, type, value, &len);
    if (len > 0xFFFF) return E_INVALIDARG;
    *length = WORD(len);
    return h;
}

HRESULT CWMHeaderInfoImpl::SetAttribute(WORD streamNum, const char* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                                        WORD length) {
    WMAttributeStore* s = attributeStore();
    if (!s) return NS_E_EDITOR_NOT_OPEN;
    // Reading needs only a store, but a change also needs the owner's consent, which is asked on
    // each call.
    if (!attributesWritable()) return E_UNEXPECTED;
    return s->set(streamNum, name, type, value, length);
}

HRESULT CWMHeaderInfoImpl::GetAttributeCountEx(WORD streamNum, WORD* count) {
    WMAttributeStore* s = attributeStore();
    if (!s) return NS_E_EDITOR_NOT_OPEN;
    return s->count(streamNum, count);
}

HRESULT CWMHeaderInfoImpl::GetAttributeByIndexEx(WORD streamNum, WORD index, std::string* name, WMT_ATTR_DATATYPE* type,
                                                 WORD* langIndex, BYTE* value, DWORD* length) {
    WMAttributeStore* s = attributeStore();
    if (!s) return NS_E_EDITOR_NOT_OPEN;
    return s->byIndex(streamNum, index, name, type, langIndex, value, length);
}

HRESULT CWMHeaderInfoImpl::ModifyAttribute(WORD streamNum, WORD index, WMT_ATTR_DATATYPE type, WORD langIndex,
                                           const BYTE* value, DWORD length) {
    WMAttributeStore* s = attributeStore();
    if (!s) return NS_E_EDITOR_NOT_OPEN;
    if (!attributesWritable()) return E_UNEXPECTED;
    return s->modify(streamNum, index, type, langIndex, value, length);
}

HRESULT CWMHeaderInfoImpl::AddAttribute(WORD streamNum, const char* name, WORD* index, WMT_ATTR_DATATYPE type,
                                        WORD langIndex, const BYTE* value, DWORD length) {
    WMAttributeStore* s = attributeStore();
    if (!s) return NS_E_EDITOR_NOT_OPEN;
    if (!attributesWritable()) return E_UNEXPECTED;
    return s->add(streamNum, name, index, type, langIndex, value, length);
}

// The index counts as in GetAttributeByIndexEx, read-only entries included.
HRESULT CWMHeaderInfoImpl::DeleteAttribute(WORD streamNum, WORD index) {
    WMAttributeStore* s = attributeStore();
    if (!s) return NS_E_EDITOR_NOT_OPEN;
    if (!attributesWritable()) return E_UNEXPECTED;
    return s->remove(streamNum, index);
}
