// IUnknown and the reference-counted object base shared by the program and every module.
#pragma once

#include <atomic>
#include <cstddef>

#include "Guid.h"
#include "HResult.h"

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010C-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersist{0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Every interface struct names its identifier as `iid`, so that ComPtr and queryInterface<T>
// can ask for it without a separate constant at each call site.
#define KAVRO_IID(name) static constexpr const GUID& iid = name

// Interfaces are abstract structs with the method order of the platform they stand in for.
// They have no virtual destructor on purpose: an object dies through Release(), never delete.
struct IUnknown {
    KAVRO_IID(IID_IUnknown);
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    KAVRO_IID(IID_IClassFactory);
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

struct IPersist : IUnknown {
    KAVRO_IID(IID_IPersist);
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

// Writes `p` (with a reference added) into *ppv when it answers riid; the usual tail of QueryInterface.
template <class T>
HRESULT getInterface(T* p, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = static_cast<void*>(p);
    p->AddRef();
    return S_OK;
}

// Reference-counted object base (the role of the platform's TBCUnknown / CUnknown).
// Derived classes answer their interfaces in nonDelegatingQueryInterface and forward the three
// IUnknown methods with KAVRO_DECLARE_IUNKNOWN. Objects may be aggregated: with an outer unknown
// the public IUnknown methods go to it, and the object lives as long as the outer one.
class CUnknown {
public:
    explicit CUnknown(IUnknown* outer = nullptr);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    virtual HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv);
    virtual ULONG nonDelegatingAddRef();
    virtual ULONG nonDelegatingRelease();

    IUnknown* owner() const { return outer_; }
    // The object's own identity, for aggregation and for comparing objects.
    IUnknown* nonDelegatingUnknown() { return &inner_; }
    ULONG refCount() const { return refs_.load(); }

    // Number of live CUnknown objects in this module; DllCanUnloadNow answers from it.
    static long liveObjects();

private:
    struct Inner : IUnknown {
        CUnknown* self;
        explicit Inner(CUnknown* s) : self(s) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return self->nonDelegatingQueryInterface(riid, ppv); }
        ULONG AddRef() override { return self->nonDelegatingAddRef(); }
        ULONG Release() override { return self->nonDelegatingRelease(); }
    };
    Inner inner_;
    IUnknown* outer_;  // the outer unknown, or our own inner one
    std::atomic<ULONG> refs_{0};
};

#define KAVRO_DECLARE_IUNKNOWN                                                                            \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner()->QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return owner()->AddRef(); }                                                 \
    ULONG Release() override { return owner()->Release(); }
