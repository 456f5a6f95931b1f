#include "ClassFactory.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "Registry.h"

namespace {

std::atomic<long> g_serverLocks{0};

std::string classKey(REFCLSID clsid) { return "Software\\Classes\\CLSID\\" + guidToString(clsid); }

}  // namespace

HRESULT CClassFactory::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IClassFactory) return getInterface(static_cast<IClassFactory*>(this), ppv);
    return CUnknown::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object can hand its outer object only its own (non-delegating) IUnknown.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT result = S_OK;
    CUnknown* object = tmpl_->create(outer, &result);
    if (!object) return FAILED(result) ? result : E_OUTOFMEMORY;
    // From here the reference count owns the object: the temporary reference below deletes it
    // when the constructor reported a failure or the interface is not answered.
    object->nonDelegatingAddRef();
    if (SUCCEEDED(result)) result = object->nonDelegatingQueryInterface(riid, ppv);
    object->nonDelegatingRelease();
    return result;
}

HRESULT CClassFactory::LockServer(bool lock) {
    if (lock)
        ++g_serverLocks;
    else
        --g_serverLocks;
    return S_OK;
}

long CClassFactory::serverLocks() { return g_serverLocks.load(); }

HRESULT getClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID riid,
                                    void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < count; ++i) {
        if (!templates[i].clsid || *templates[i].clsid != clsid) continue;
        // Owned by its reference count from the first AddRef on.
        auto* factory = new CClassFactory(&templates[i]);
        factory->nonDelegatingAddRef();
        const HRESULT result = factory->nonDelegatingQueryInterface(riid, ppv);
        factory->nonDelegatingRelease();
        return result;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT canUnloadNow() { return (CUnknown::liveObjects() == 0 && CClassFactory::serverLocks() == 0) ? S_OK : S_FALSE; }

std::string modulePath(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    // The loader reports the name it was given, which may be relative to a former working folder.
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

HRESULT registerServer(REFCLSID clsid, const std::string& name, const std::string& path,
                       const std::string& threadingModel, const std::string& company) {
    const std::string key = classKey(clsid);
    const std::string server = key + "\\InprocServer32";
    // Failures keep the registry's own code: SELFREG_E_CLASS shares its value with a media
    // framework code and would be reported with that one's text.
    HRESULT r = registry::setString(RegHive::Machine, key, "", name);
    if (SUCCEEDED(r)) r = registry::setString(RegHive::Machine, key, "CompanyName", company);
    if (SUCCEEDED(r)) r = registry::setString(RegHive::Machine, server, "", path);
    if (SUCCEEDED(r)) r = registry::setString(RegHive::Machine, server, "ThreadingModel", threadingModel);
    return FAILED(r) ? r : S_OK;
}

HRESULT unregisterServer(REFCLSID clsid) {
    const HRESULT r = registry::deleteKey(RegHive::Machine, classKey(clsid));
    return FAILED(r) ? r : S_OK;
}
