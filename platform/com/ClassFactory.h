// Module side of the COM runtime: the class-factory table a module exports through
// DllGetClassObject, and the helpers its DllRegisterServer uses.
#pragma once

#include <string>

#include "Unknown.h"

// One creatable class of a module. `create` returns a new object (reference count 0) or nullptr
// with *result set to the failure.
struct CFactoryTemplate {
    const char* name;
    const CLSID* clsid;
    CUnknown* (*create)(IUnknown* outer, HRESULT* result);
};

// The class factory handed out by DllGetClassObject for one template.
class CClassFactory : public IClassFactory, public CUnknown {
public:
    explicit CClassFactory(const CFactoryTemplate* tmpl) : tmpl_(tmpl) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(bool lock) override;

    static long serverLocks();

private:
    const CFactoryTemplate* tmpl_;
};

// DllGetClassObject over a module's table.
HRESULT getClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID riid,
                                    void** ppv);
// DllCanUnloadNow: S_OK when no object and no server lock is alive.
HRESULT canUnloadNow();

// Path of the shared object that contains `address` (a function of the module asking).
std::string modulePath(const void* address);

// Writes HKLM\Software\Classes\CLSID\{clsid} with its name, "InprocServer32" default value = path,
// "ThreadingModel" and "CompanyName" (the module's maker, read back by the graph-building policy).
HRESULT registerServer(REFCLSID clsid, const std::string& name, const std::string& path,
                       const std::string& threadingModel = "Both", const std::string& company = "Kavro Software");
HRESULT unregisterServer(REFCLSID clsid);

// Exported names every module provides (extern "C").
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

#define KAVRO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
