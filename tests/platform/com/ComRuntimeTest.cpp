#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestObjectInterface.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/Registry.h"
#include "tests/support/TestFolders.h"

namespace {

// {C3D4E5F6-1111-4A2B-8C9D-0E1F20304050}
constexpr CLSID CLSID_Builtin{0xC3D4E5F6, 0x1111, 0x4A2B, {0x8C, 0x9D, 0x0E, 0x1F, 0x20, 0x30, 0x40, 0x50}};
// {C3D4E5F6-2222-4A2B-8C9D-0E1F20304050}
constexpr CLSID CLSID_Unknown{0xC3D4E5F6, 0x2222, 0x4A2B, {0x8C, 0x9D, 0x0E, 0x1F, 0x20, 0x30, 0x40, 0x50}};
// {C3D4E5F6-3333-4A2B-8C9D-0E1F20304050}
constexpr CLSID CLSID_Failing{0xC3D4E5F6, 0x3333, 0x4A2B, {0x8C, 0x9D, 0x0E, 0x1F, 0x20, 0x30, 0x40, 0x50}};

// A built-in class of the test program that answers ITestObject itself.
class CBuiltinObject : public ITestObject, public CUnknown {
public:
    explicit CBuiltinObject(IUnknown* outer) : CUnknown(outer) {}
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ITestObject) return getInterface(static_cast<ITestObject*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    int Add(int a, int b) override { return 1000 + a + b; }
    int Next() override { return 0; }
};

CUnknown* createBuiltin(IUnknown* outer, HRESULT* result) {
    *result = S_OK;
    return new CBuiltinObject(outer);
}

// Builds the object and then reports that its set-up failed, as a constructor with an HRESULT does.
CUnknown* createHalfBuilt(IUnknown* outer, HRESULT* result) {
    *result = VFW_E_NO_CLOCK;
    return new CBuiltinObject(outer);
}

CUnknown* createNothing(IUnknown*, HRESULT* result) {
    *result = E_OUTOFMEMORY;
    return nullptr;
}

std::string canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

class ComRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { registerBuiltinClass(CLSID_Builtin, "Builtin Test Object", createBuiltin); }

    std::string makeTextFile() {
        const std::string path = folders_.root() + "/not-a-module.so";
        std::ofstream(path) << "This is text, not a shared object.\n";
        return path;
    }

    TestFolders folders_;
};

TEST_F(ComRuntimeTest, BuiltinClassIsCreatedWithoutRegistration) {
    EXPECT_TRUE(isBuiltinClass(CLSID_Builtin));
    EXPECT_EQ(classCompany(CLSID_Builtin), "Linux");
    EXPECT_EQ(classServerPath(CLSID_Builtin), "");
    ComPtr<ITestObject> obj;
    ASSERT_EQ(createInstance(CLSID_Builtin, obj), S_OK);
    EXPECT_EQ(obj->Add(1, 2), 1003);
    // A registration with the same class id does not hide the built-in.
    ASSERT_EQ(registerServer(CLSID_Builtin, "Shadow", "/nonexistent/shadow.so"), S_OK);
    ComPtr<ITestObject> again;
    ASSERT_EQ(createInstance(CLSID_Builtin, again), S_OK);
    EXPECT_FALSE(isSameObject(obj.get(), again.get()));
    EXPECT_EQ(classCompany(CLSID_Builtin), "Linux");
}

TEST_F(ComRuntimeTest, UnknownClassIsNotRegistered) {
    EXPECT_FALSE(isBuiltinClass(CLSID_Unknown));
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoGetClassObject(CLSID_Unknown, CLSCTX_INPROC_SERVER, IID_IClassFactory, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(classCompany(CLSID_Unknown), "");
    EXPECT_EQ(classServerPath(CLSID_Unknown), "");
    EXPECT_EQ(CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC, IID_IUnknown, nullptr), E_POINTER);
}

struct BadServerCase {
    const char* label;
    HRESULT expected;
};

class ComRuntimeBadServer : public ComRuntimeTest, public ::testing::WithParamInterface<BadServerCase> {
protected:
    std::string pathFor(const std::string& label) {
        if (label == "missing_file") return folders_.root() + "/gone/module.so";
        if (label == "text_file") return makeTextFile();
        if (label == "folder") return folders_.root();
        // A real shared object that is not a module: the platform library itself.
        return modulePath(reinterpret_cast<const void*>(&hresultText));
    }
};

TEST_P(ComRuntimeBadServer, GivesAClearErrorAndNoObject) {
    const std::string path = pathFor(GetParam().label);
    ASSERT_EQ(registerServer(CLSID_Unknown, "Broken", path), S_OK);
    EXPECT_EQ(classServerPath(CLSID_Unknown), path);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC, IID_IUnknown, &out), GetParam().expected);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(lastModuleError(), "");
    // Loading the same file as a module to register fails the same way.
    EXPECT_EQ(registerModule(path), GetParam().expected);
    EXPECT_NE(lastModuleError(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, ComRuntimeBadServer,
                         ::testing::Values(BadServerCase{"missing_file", HRESULT_MOD_NOT_FOUND},
                                           BadServerCase{"text_file", HRESULT_BAD_EXE_FORMAT},
                                           BadServerCase{"folder", HRESULT_BAD_EXE_FORMAT},
                                           BadServerCase{"library_without_exports", HRESULT_PROC_NOT_FOUND}),
                         [](const ::testing::TestParamInfo<BadServerCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(ComRuntimeTest, ModulePathNamesTheLibraryHoldingTheAddress) {
    const std::string path = modulePath(reinterpret_cast<const void*>(&hresultText));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("libkavro_com.so", 0), 0u) << path;
}

TEST_F(ComRuntimeTest, RegisteredModuleIsLoadedAndCreatesItsClass) {
    ASSERT_EQ(registerModule(KAVRO_TEST_MODULE_PATH), S_OK) << lastModuleError();
    const std::string key = "Software\\Classes\\CLSID\\{6B1A0C01-2D7E-4C3A-9A51-306E1F0AFF01}";
    EXPECT_EQ(registry::getString(RegHive::Machine, key, ""), "Kavro Test Object");
    EXPECT_EQ(registry::getString(RegHive::Machine, key + "\\InprocServer32", ""), canonical(KAVRO_TEST_MODULE_PATH));
    EXPECT_EQ(registry::getString(RegHive::Machine, key + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(classCompany(CLSID_KavroTestObject), "Kavro Software");

    ComPtr<ITestObject> obj;
    ASSERT_EQ(createInstance(CLSID_KavroTestObject, obj), S_OK);
    EXPECT_EQ(obj->Add(20, 22), 42);
    EXPECT_EQ(obj->Next(), 1);
    EXPECT_EQ(obj->Next(), 2);
    ComPtr<IPersist> persist = obj.as<IPersist>();
    ASSERT_TRUE(persist);
    CLSID clsid{};
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KavroTestObject);

    // The class factory answers IUnknown and IClassFactory only.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_KavroTestObject, CLSCTX_INPROC, IID_IClassFactory, factory.putVoid()), S_OK);
    void* out = nullptr;
    EXPECT_EQ(CoGetClassObject(CLSID_KavroTestObject, CLSCTX_INPROC, IID_ITestObject, &out), E_NOINTERFACE);

    ASSERT_EQ(unregisterModule(KAVRO_TEST_MODULE_PATH), S_OK);
    EXPECT_FALSE(registry::keyExists(RegHive::Machine, key));
    ComPtr<ITestObject> gone;
    EXPECT_EQ(createInstance(CLSID_KavroTestObject, gone), REGDB_E_CLASSNOTREG);
    // What was created before keeps working: the module stays loaded.
    EXPECT_EQ(obj->Add(1, 1), 2);
}

TEST_F(ComRuntimeTest, AggregationOnlyThroughIUnknown) {
    ASSERT_EQ(registerModule(KAVRO_TEST_MODULE_PATH), S_OK) << lastModuleError();
    // Any object will do as the outer one; the inner one is asked for its own IUnknown.
    ComPtr<ITestObject> outer;
    ASSERT_EQ(createInstance(CLSID_Builtin, outer), S_OK);

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_KavroTestObject, outer.get(), CLSCTX_INPROC, IID_ITestObject, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_KavroTestObject, CLSCTX_INPROC, IID_IClassFactory, factory.putVoid()), S_OK);
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_ITestObject, &out), CLASS_E_NOAGGREGATION);

    ComPtr<IUnknown> inner;
    ASSERT_EQ(CoCreateInstance(CLSID_KavroTestObject, outer.get(), CLSCTX_INPROC, IID_IUnknown, inner.putVoid()), S_OK);
    ComPtr<ITestObject> innerInterface = inner.as<ITestObject>();
    ASSERT_TRUE(innerInterface);
    EXPECT_EQ(innerInterface->Add(2, 2), 4);
    // Its interfaces answer for the outer object's identity.
    EXPECT_TRUE(isSameObject(innerInterface.get(), outer.get()));
    EXPECT_FALSE(isSameObject(inner.get(), outer.get()));
}

TEST_F(ComRuntimeTest, FactoryReportsCreationFailuresAndLeaksNothing) {
    const CFactoryTemplate templates[] = {
        {"Half built", &CLSID_Failing, createHalfBuilt},
        {"Nothing", &CLSID_Unknown, createNothing},
    };
    const long before = CUnknown::liveObjects();
    const std::pair<CLSID, HRESULT> cases[] = {{CLSID_Failing, VFW_E_NO_CLOCK}, {CLSID_Unknown, E_OUTOFMEMORY}};
    for (const auto& [clsid, expected] : cases) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObjectFromTemplates(templates, 2, clsid, IID_IClassFactory, factory.putVoid()), S_OK);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &out), expected);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(CUnknown::liveObjects(), before);
    void* out = nullptr;
    EXPECT_EQ(getClassObjectFromTemplates(templates, 2, CLSID_Builtin, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClassObjectFromTemplates(templates, 2, CLSID_Failing, IID_ITestObject, &out), E_NOINTERFACE);
    EXPECT_EQ(getClassObjectFromTemplates(templates, 2, CLSID_Failing, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ComRuntimeTest, ModuleCanUnloadOnlyWithoutObjectsAndLocks) {
    ASSERT_EQ(CUnknown::liveObjects(), 0) << "an earlier test leaked an object";
    ASSERT_EQ(registerModule(KAVRO_TEST_MODULE_PATH), S_OK) << lastModuleError();
    void* module = dlopen(KAVRO_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
    {
        ComPtr<ITestObject> obj;
        ASSERT_EQ(createInstance(CLSID_KavroTestObject, obj), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    EXPECT_EQ(canUnload(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_KavroTestObject, CLSCTX_INPROC, IID_IClassFactory, factory.putVoid()), S_OK);
    ASSERT_EQ(factory->LockServer(true), S_OK);
    factory.reset();
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(CoGetClassObject(CLSID_KavroTestObject, CLSCTX_INPROC, IID_IClassFactory, factory.putVoid()), S_OK);
    ASSERT_EQ(factory->LockServer(false), S_OK);
    factory.reset();
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(module);  // drops only the RTLD_NOLOAD reference taken above
}

}  // namespace
