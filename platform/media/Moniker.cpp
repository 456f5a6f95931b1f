/*
 * Implements monikers for filters, devices and categories, their property bags, and an enumerator
 * over a fixed list of monikers. A moniker holds immutable MonikerData, and its kind decides what
 * binding creates, which properties it offers and how its display name is formed. Binding to
 * storage builds a fresh bag from that data, while binding to an object creates or obtains the
 * filter. Enumerators share one immutable list and each keep their own position, so clones advance
 * independently.
 */
#include "Moniker.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/com/ComRuntime.h"

namespace {

// A named set of values that starts from the map given to it. The lock covers both lookup and
// copying, so a Write on another thread cannot change a value halfway through a Read.
class CPropertyBag : public IPropertyBag, public CUnknown {
public:
    explicit CPropertyBag(std::map<std::string, VARIANT> values) : values_(std::move(values)) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IPropertyBag) return getInterface(static_cast<IPropertyBag*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT Read(const char* name, VARIANT* value, IUnknown*) override {
        if (!name || !value) return E_POINTER;
        std::lock_guard lk(lock_);
        auto it = values_.find(name);
        // An unknown name fails and leaves the caller's value untouched.
        if (it == values_.end()) return E_FAIL;
        *value = it->second;
        return S_OK;
    }
    // Changes stay with this bag; the registry and the devices are not written through it.
    HRESULT Write(const char* name, const VARIANT* value) override {
        if (!name || !value) return E_POINTER;
        std::lock_guard lk(lock_);
        // Adds the name if it is new, otherwise replaces its value.
        values_[name] = *value;
        return S_OK;
    }

private:
    std::mutex lock_;
    std::map<std::string, VARIANT> values_;  // guarded by lock_
};

VARIANT textValue(const std::string& s) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = s;
    return v;
}

// Its data is const after construction, so the methods read it without a lock.
class CMoniker : public IMoniker, public CUnknown {
public:
    explicit CMoniker(MonikerData data) : data_(std::move(data)) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMoniker) return getInterface(static_cast<IMoniker*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }

    // The bind context and left moniker are ignored. The output is cleared before anything can
    // fail, so a failed bind leaves null unless a delegated call writes to it.
    HRESULT BindToObject(IUnknown*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        switch (data_.kind) {
            case MonikerData::Kind::Filter:
                // Filters are created by class ID, and the runtime answers for the requested
                // interface.
                return CoCreateInstance(data_.clsid, nullptr, CLSCTX_INPROC, riid, ppv);
            case MonikerData::Kind::Device: {
                // Devices come from their own creation function rather than a class ID; without
                // one there is nothing to bind to.
                if (!data_.create) return MK_E_NOOBJECT;
                ComPtr<IBaseFilter> filter;
                const HRESULT h = data_.create(filter.put());
                if (FAILED(h)) return h;
                // Covers a creation function that reports success but delivers no filter.
                if (!filter) return MK_E_NOOBJECT;
                // The caller gets its own reference through the query, while the local pointer
                // gives up the creation reference on return.
                return filter->QueryInterface(riid, ppv);
            }
            case MonikerData::Kind::Category:
                // A category names a group and has no object behind it, so it ends in
                // MK_E_NOOBJECT.
                break;
        }
        return MK_E_NOOBJECT;
    }

    // Every call builds a new bag, so a value written to one bag does not appear in the next.
    // FriendlyName and CLSID are always present; DevicePath exists only for devices, and
    // FilterData only for filters that have some.
    HRESULT BindToStorage(IUnknown*, IMoniker*, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IPropertyBag) return E_NOINTERFACE;
        std::map<std::string, VARIANT> values;
        values["FriendlyName"] = textValue(data_.friendlyName);
        values["CLSID"] = textValue(guidToString(data_.clsid));
        if (data_.kind == MonikerData::Kind::Device) values["DevicePath"] = textValue(data_.devicePath);
        if (data_.kind == MonikerData::Kind::Filter && !data_.filterData.empty()) {
            VARIANT v;
            // Stored as raw bytes rather than text, so monikerProperty, which accepts only
            // strings, returns an empty string for it.
            v.vt = VT_UI1_ARRAY;
            v.bytes.assign(data_.filterData.begin(), data_.filterData.end());
            values["FilterData"] = v;
        }
        ComPtr<IPropertyBag> bag(new CPropertyBag(std::move(values)));
        *ppv = bag.detach();
        return S_OK;
    }

    // The platform's display-name forms: "@device:sw:{category}\{instance}" for registered
    // filters, "@device:pnp:<path>" for devices, "@device:cm:{category}" for categories.
    HRESULT GetDisplayName(IUnknown*, IMoniker*, std::string* name) override {
        if (!name) return E_POINTER;
        switch (data_.kind) {
            case MonikerData::Kind::Filter:
                *name = "@device:sw:" + guidToString(data_.category) + "\\" +
                        (data_.instance.empty() ? guidToString(data_.clsid) : data_.instance);
                break;
            case MonikerData::Kind::Device:
                *name = "@device:pnp:" + data_.devicePath;
                break;
            case MonikerData::Kind::Category:
                *name = "@device:cm:" + guidToString(data_.clsid);
                break;
        }
        return S_OK;
    }

private:
    const MonikerData data_;
};

// position_ stays between 0 and the list size; Next and Skip both stop at the end.
class CEnumMoniker : public IEnumMoniker, public CUnknown {
public:
    CEnumMoniker(std::shared_ptr<const std::vector<ComPtr<IMoniker>>> list, size_t position)
        : list_(std::move(list)), position_(position) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IEnumMoniker) return getInterface(static_cast<IEnumMoniker*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
        // fetched may be null only for a single item, where the return code already tells whether
        // one was delivered.
        if (!monikers || (count > 1 && !fetched)) return E_POINTER;
        std::lock_guard lk(lock_);
        ULONG n = 0;
        while (n < count && position_ < list_->size()) {
            monikers[n] = (*list_)[position_++].get();
            // The list keeps its own reference, so each moniker handed out needs another for the
            // caller to release.
            monikers[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        // A short batch gives S_FALSE: asking for 5 with 3 left delivers 3. Asking for 0 gives
        // S_OK.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        std::lock_guard lk(lock_);
        const size_t left = list_->size() - position_;
        // Clamped to what is left: skipping 5 with 3 left moves to the end and returns S_FALSE.
        // The position never passes the size, so the subtraction above cannot wrap.
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        std::lock_guard lk(lock_);
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** out) override {
        if (!out) return E_POINTER;
        std::lock_guard lk(lock_);
        // The clone starts at the current position, read under the lock, and shares the list
        // instead of copying it.
        ComPtr<IEnumMoniker> copy(new CEnumMoniker(list_, position_));
        *out = copy.detach();
        return S_OK;
    }

private:
    std::shared_ptr<const std::vector<ComPtr<IMoniker>>> list_;  // immutable, shared with clones
    std::mutex lock_;
    size_t position_;  // guarded by lock_
};

}  // namespace

ComPtr<IMoniker> makeMoniker(MonikerData data) { return ComPtr<IMoniker>(new CMoniker(std::move(data))); }

// The vector is moved into a shared constant list, so later changes by the caller cannot reach the
// enumerators.
ComPtr<IEnumMoniker> makeMonikerEnum(std::vector<ComPtr<IMoniker>> monikers) {
    auto list = std::make_shared<const std::vector<ComPtr<IMoniker>>>(std::move(monikers));
    return ComPtr<IEnumMoniker>(new CEnumMoniker(std::move(list), 0));
}

// Returns an empty string for a null moniker, a failed bind, a missing property or a value that
// isn't text, so callers cannot tell these from a property that is really empty.
std::string monikerProperty(IMoniker* moniker, const char* name) {
    if (!moniker) return {};
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.putVoid())) || !bag) return {};
    VARIANT v;
    if (FAILED(bag->Read(name, &v, nullptr)) || v.vt != VT_BSTR) return {};
    return v.bstrVal;
}
