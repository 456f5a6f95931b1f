/*
 * Turns a class id into a class factory and an object, from two sources: a process-wide table
 * filled by registerBuiltinClass, and HKLM registry entries naming a shared object to load. The
 * table is asked first, so a built-in class wins over a registered module with the same id.
 * CoCreateInstance gets its factory through CoGetClassObject, so both follow the same order.
 */
#include "ComRuntime.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "ClassFactory.h"
#include "ModuleLoader.h"
#include "Registry.h"

namespace {

struct BuiltinClass {
    std::string name;
    std::string company;
    CLSID clsid;
    CFactoryTemplate tmpl;  // points into this entry; entries are never moved or removed
};

struct BuiltinTable {
    std::mutex lock;
    // Held by unique_ptr, so a rehash moves only the pointers and each entry keeps its address.
    std::unordered_map<CLSID, std::unique_ptr<BuiltinClass>, GuidHash> classes;  // guarded by lock
};

// Function-local so that the static initialisers of other libraries can register into it
// whatever the order of library initialisation.
BuiltinTable& builtins() {
    static BuiltinTable table;
    return table;
}

// The lock covers just the lookup; the result stays valid afterwards because entries are neither
// removed nor changed once inserted.
const BuiltinClass* findBuiltin(REFCLSID clsid) {
    BuiltinTable& t = builtins();
    std::lock_guard guard(t.lock);
    const auto it = t.classes.find(clsid);
    return it == t.classes.end() ? nullptr : it->second.get();
}

std::string classKey(REFCLSID clsid) { return "Software\\Classes\\CLSID\\" + guidToString(clsid); }

}  // namespace

void registerBuiltinClass(REFCLSID clsid, const char* name, BuiltinCreateFn create, const char* company) {
    BuiltinTable& t = builtins();
    std::lock_guard guard(t.lock);
    // The first registration of a class stays: class factories handed out keep pointing at it.
    if (t.classes.count(clsid)) return;
    auto entry = std::make_unique<BuiltinClass>();
    entry->name = name ? name : "";
    entry->company = company ? company : "";
    entry->clsid = clsid;
    // Must follow the assignments above: the template keeps raw pointers into the entry's name and
    // clsid.
    entry->tmpl = CFactoryTemplate{entry->name.c_str(), &entry->clsid, create};
    t.classes.emplace(clsid, std::move(entry));
}

bool isBuiltinClass(REFCLSID clsid) { return findBuiltin(clsid) != nullptr; }

std::string classCompany(REFCLSID clsid) {
    if (const BuiltinClass* b = findBuiltin(clsid)) return b->company;
    return registry::getString(RegHive::Machine, classKey(clsid), "CompanyName").value_or(std::string());
}

// Empty means either built in or without a registered path; isBuiltinClass tells the two apart.
std::string classServerPath(REFCLSID clsid) {
    if (isBuiltinClass(clsid)) return {};
    return registry::getString(RegHive::Machine, classKey(clsid) + "\\InprocServer32", "").value_or(std::string());
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;  // only in-process servers exist here
    // The entry's template serves as a table of one that matches clsid, so a riid other than
    // IUnknown or IClassFactory gives E_NOINTERFACE.
    if (const BuiltinClass* b = findBuiltin(clsid)) return getClassObjectFromTemplates(&b->tmpl, 1, clsid, riid, ppv);

    const std::string path = classServerPath(clsid);
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    void* fn = nullptr;
    if (const HRESULT r = com::detail::moduleExport(path, "DllGetClassObject", &fn); FAILED(r)) return r;
    return reinterpret_cast<DllGetClassObjectFn>(fn)(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The class factory makes the same test, but here it comes before a module is loaded for a
    // call bound to fail.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    ComPtr<IClassFactory> factory;
    if (const HRESULT r = CoGetClassObject(clsid, context, IID_IClassFactory, factory.putVoid()); FAILED(r)) return r;
    return factory->CreateInstance(outer, riid, ppv);
}
