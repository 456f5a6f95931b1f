// Program side of the COM runtime: creating objects by class id.
//
// A class is found first among the built-in classes of this process (registered by the
// platform libraries at load time, e.g. the filter graph), then in the machine hive at
// Software\Classes\CLSID\{clsid}\InprocServer32, whose default value names the module file
// to load. Loaded modules stay loaded for the life of the process.
#pragma once

#include <string>

#include "ComPtr.h"

enum : uint32_t { CLSCTX_INPROC_SERVER = 0x1, CLSCTX_INPROC_HANDLER = 0x2, CLSCTX_INPROC = 0x3 };

using BuiltinCreateFn = CUnknown* (*)(IUnknown* outer, HRESULT* result);

// Makes a class creatable inside this process without registration. `company` is what the
// graph-building policy reads as the maker of the class. Thread-safe. A second registration of
// the same class id is ignored (class factories already handed out keep pointing at the first).
void registerBuiltinClass(REFCLSID clsid, const char* name, BuiltinCreateFn create,
                          const char* company = "Linux");
bool isBuiltinClass(REFCLSID clsid);
// Maker of a class: the built-in's company, else the registered "CompanyName"; empty when unknown.
std::string classCompany(REFCLSID clsid);
// Module file registered for a class, empty for built-ins and unknown classes.
std::string classServerPath(REFCLSID clsid);

// Errors: REGDB_E_CLASSNOTREG (neither built in nor registered), HRESULT_MOD_NOT_FOUND (the
// registered file, or a library it needs, does not exist), HRESULT_BAD_EXE_FORMAT (not a loadable
// shared object), HRESULT_PROC_NOT_FOUND (no DllGetClassObject), CLASS_E_NOAGGREGATION (an outer
// object with another interface than IUnknown), else the module's own result. *ppv is then null.
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID riid, void** ppv);

// Kept for the call order of the code that uses them; this runtime needs no per-thread set-up.
inline HRESULT CoInitialize(void*) { return S_OK; }
inline void CoUninitialize() {}

template <class T>
HRESULT createInstance(REFCLSID clsid, ComPtr<T>& out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC, T::iid, out.putVoid());
}

// Loads a module file and calls one of its registration exports. Errors: HRESULT_MOD_NOT_FOUND
// (no such file), HRESULT_BAD_EXE_FORMAT (not a loadable shared object), HRESULT_PROC_NOT_FOUND
// (the export is missing), else the export's own result.
HRESULT registerModule(const std::string& path);
HRESULT unregisterModule(const std::string& path);
// Text of the last loader failure (dlerror), for tools that report it. One for the whole process;
// registerModule/unregisterModule clear it first.
std::string lastModuleError();
