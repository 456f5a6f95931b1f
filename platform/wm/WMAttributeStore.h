// The attribute list behind IWMHeaderInfo / IWMHeaderInfo3, shared by the writer (attributes
// written into every file) and the metadata editor (attributes of one file). Only stream 0 has
// attributes. Thread-safe: every call takes the store's own lock.
#pragma once

#include <mutex>
#include <vector>

#include "AsfHeader.h"

class WMAttributeStore {
public:
    struct Entry {
        AsfAttribute attr;
        WORD language = 0;
        bool readOnly = false;  // derived from the file (e.g. "Duration")
    };

    // Strings up to this many bytes of UTF-8; binary values up to 65535 bytes.
    static constexpr DWORD kMaxStringBytes = 32767;

    void assign(std::vector<Entry> entries);
    std::vector<Entry> entries() const;

    HRESULT count(WORD stream, WORD* n) const;
    HRESULT byIndex(WORD stream, WORD index, std::string* name, WMT_ATTR_DATATYPE* type, WORD* language, BYTE* value,
                    DWORD* length) const;
    HRESULT byName(WORD* stream, const char* name, WMT_ATTR_DATATYPE* type, BYTE* value, DWORD* length) const;
    HRESULT set(WORD stream, const char* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD length);
    HRESULT modify(WORD stream, WORD index, WMT_ATTR_DATATYPE type, WORD language, const BYTE* value, DWORD length);
    HRESULT add(WORD stream, const char* name, WORD* index, WMT_ATTR_DATATYPE type, WORD language, const BYTE* value,
                DWORD length);
    HRESULT remove(WORD stream, WORD index);

    // E_INVALIDARG for a value that does not fit its type.
    static HRESULT checkValue(WMT_ATTR_DATATYPE type, const BYTE* value, DWORD length);

private:
    mutable std::mutex lock_;
    std::vector<Entry> entries_;  // guarded by lock_
};

// IWMHeaderInfo3 over a WMAttributeStore, for classes that answer the interface.
class CWMHeaderInfoImpl : public IWMHeaderInfo3 {
public:
    HRESULT GetAttributeCount(WORD streamNum, WORD* count) override;
    HRESULT GetAttributeByIndex(WORD index, WORD* streamNum, std::string* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                WORD* length) override;
    HRESULT GetAttributeByName(WORD* streamNum, const char* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                               WORD* length) override;
    HRESULT SetAttribute(WORD streamNum, const char* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                         WORD length) override;
    HRESULT GetAttributeCountEx(WORD streamNum, WORD* count) override;
    HRESULT GetAttributeByIndexEx(WORD streamNum, WORD index, std::string* name, WMT_ATTR_DATATYPE* type,
                                  WORD* langIndex, BYTE* value, DWORD* length) override;
    HRESULT ModifyAttribute(WORD streamNum, WORD index, WMT_ATTR_DATATYPE type, WORD langIndex, const BYTE* value,
                            DWORD length) override;
    HRESULT AddAttribute(WORD streamNum, const char* name, WORD* index, WMT_ATTR_DATATYPE type, WORD langIndex,
                         const BYTE* value, DWORD length) override;
    HRESULT DeleteAttribute(WORD streamNum, WORD index) override;

protected:
    ~CWMHeaderInfoImpl() = default;
    // Hook, required: the store to work on; null answers NS_E_EDITOR_NOT_OPEN.
    virtual WMAttributeStore* attributeStore() = 0;
    // Hook, optional: whether attributes may change now (default true; E_UNEXPECTED otherwise).
    virtual bool attributesWritable() { return true; }
};
