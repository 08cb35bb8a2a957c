// The in-process server over a test program's own template table:
// DllGetClassObject, CClassFactory::CreateInstance and the counting behind
// DllCanUnloadNow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CClassFactory.h"
#include "CFactoryTemplate.h"
#include "ComPtr.h"

namespace QuorTest {
namespace {

// Drives a COM class table from lookup to destruction. DllGetClassObject turns a class ID into a
// factory, the factory's CreateInstance calls the creation function of the matching g_Templates
// entry, and that function logs its call in Creations before it returns an object, a failed object
// or nothing. The tests compare that log, the returned codes and the count of live objects, so a
// leak shows as a count that does not come back to its starting value. Creations is shared by the
// whole file and must be cleared before a case reads it.
constexpr CLSID CLSID_TestObject = {0x5e1f0001, 0x1234, 0x4abc, {0x80, 1, 2, 3, 4, 5, 6, 7}};
constexpr CLSID CLSID_FailingObject = {0x5e1f0002, 0x1234, 0x4abc, {0x80, 1, 2, 3, 4, 5, 6, 7}};
constexpr CLSID CLSID_NoObject = {0x5e1f0003, 0x1234, 0x4abc, {0x80, 1, 2, 3, 4, 5, 6, 7}};
constexpr CLSID CLSID_NotInTable = {0x5e1f0004, 0x1234, 0x4abc, {0x80, 1, 2, 3, 4, 5, 6, 7}};
// What the failing object's constructor reports.
constexpr HRESULT ConstructorFailure = E_ABORT;

// What the creation functions were asked for, in order.
struct Creation {
    CLSID Class;
    LPUNKNOWN Outer;
};
// The creation functions have fixed signatures with no room for test state, so they report here.
// The fixture's SetUp clears it for each test, and the CreateInstance loop clears it again for
// each case.
std::vector<Creation> Creations;

// A COM object with one interface beyond IUnknown. It derives from CUnknown, so it can stand alone
// or be aggregated, and it carries the class ID it was made for so that a test can ask which
// template built it.
class TestObject : public CUnknown, public IPersist {
public:
    TestObject(LPUNKNOWN outer, HRESULT* result, const CLSID& clsid)
        : CUnknown(NAME("Factory test object"), outer, result), m_Class(clsid) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Only IPersist is answered here. Everything else goes to the base class, which supplies
        // IUnknown and refuses the rest.
        if (riid == IID_IPersist) {
            return GetInterface(static_cast<IPersist*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* pClassID) override {
        *pClassID = m_Class;
        return S_OK;
    }

private:
    CLSID m_Class;
};

CUnknown* WINAPI CreateTestObject(LPUNKNOWN outer, HRESULT* result) {
    Creations.push_back({CLSID_TestObject, outer});
    return new TestObject(outer, result, CLSID_TestObject);
}

// Returns a complete object together with a failure code. The factory has to look at the code, not
// just at the pointer, and must destroy the object; otherwise the live count stays one too high.
CUnknown* WINAPI CreateFailingObject(LPUNKNOWN outer, HRESULT* result) {
    Creations.push_back({CLSID_FailingObject, outer});
    auto* object = new TestObject(outer, result, CLSID_FailingObject);
    *result = ConstructorFailure;
    return object;
}

// Returns null and leaves the result code untouched, so the factory must derive a failure from the
// null pointer itself. The table below expects E_OUTOFMEMORY.
CUnknown* WINAPI CreateNoObject(LPUNKNOWN outer, HRESULT*) {
    Creations.push_back({CLSID_NoObject, outer});
    return nullptr;
}

// An aggregating object: it only counts the references its inner object's
// interfaces pass to it.
class OuterUnknown : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so reaching zero deletes nothing; the count is there
    // only to be read.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++References); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--References); }
    // Starts at 1 for the test's own reference, so a single interface held on the inner object
    // reads as 2.
    LONG References = 1;
};

}  // namespace
}  // namespace QuorTest

// The module's table, as a DLL defines it.
CFactoryTemplate g_Templates[] = {
    {QUOR_WIDE("Test object"), &QuorTest::CLSID_TestObject, QuorTest::CreateTestObject, nullptr, nullptr},
    {QUOR_WIDE("Failing object"), &QuorTest::CLSID_FailingObject, QuorTest::CreateFailingObject, nullptr, nullptr},
    {QUOR_WIDE("No object"), &QuorTest::CLSID_NoObject, QuorTest::CreateNoObject, nullptr, nullptr},
};
// The table and its length are defined outside the namespaces because the class factory code
// refers to them by these global names. The length is computed, so a new entry needs no second
// edit.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace QuorTest {
namespace {

// Records the number of live objects before each test, so that the tests can check for leaks
// relative to that number instead of assuming zero.
class ClassFactoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Creations.clear();
        Baseline = CBaseObject::ObjectsActive();
    }
    ComPtr<IClassFactory> Factory(const CLSID& clsid) {
        ComPtr<IClassFactory> factory;
        // GetAddressOf receives the reference that DllGetClassObject hands out, and the ComPtr
        // gives it back when the caller's copy goes away.
        EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
        return factory;
    }
    LONG Baseline = 0;
};

struct ClassObjectCase {
    const char* Name;
    const CLSID* Class;
    const IID* Interface;
    HRESULT Expected;
};

// Checks the lookup on its own. The class is matched first and the interface second, so an unknown
// class and an unsupported interface give different errors.
TEST_F(ClassFactoryFixture, DllGetClassObjectFindsTheTemplateAndRefusesTheRest) {
    const ClassObjectCase cases[] = {
        {"factory of the first class", &CLSID_TestObject, &IID_IClassFactory, S_OK},
        {"factory as IUnknown", &CLSID_TestObject, &IID_IUnknown, S_OK},
        {"factory of a later class", &CLSID_NoObject, &IID_IClassFactory, S_OK},
        {"class not in the table", &CLSID_NotInTable, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"interface a factory lacks", &CLSID_TestObject, &IID_IPersist, E_NOINTERFACE},
    };
    for (const ClassObjectCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Starts as a non-null dummy, so the null check after a failure proves that the call
        // cleared it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(DllGetClassObject(*test.Class, *test.Interface, &object), test.Expected);
        if (test.Expected != S_OK) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        auto* factory = static_cast<IUnknown*>(object);
        ComPtr<IClassFactory> asFactory;
        EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(asFactory.GetAddressOf())), S_OK);
        // This second reference has to go first; with it still held, the Release below would
        // return 1 instead of 0.
        asFactory.Reset();
        EXPECT_EQ(factory->Release(), 0u);
    }
    EXPECT_EQ(DllGetClassObject(CLSID_TestObject, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_TRUE(Creations.empty());  // handing out a factory creates nothing
    EXPECT_EQ(CBaseObject::ObjectsActive(), Baseline);
}

// One CreateInstance call and its outcome. Expected and Created are separate because a call can
// fail either before or after the creation function has run.
struct CreateCase {
    const char* Name;
    const CLSID* Class;
    bool Aggregated;
    const IID* Interface;
    HRESULT Expected;
    bool Created;  // whether the template's function was called
};

// Asking an aggregated object for anything but IUnknown is refused before the creation function is
// called. An unsupported interface on a plain object is noticed only after creation, so that
// object has to be destroyed again.
TEST_F(ClassFactoryFixture, CreateInstanceThroughTheTemplate) {
    const CreateCase cases[] = {
        {"IUnknown", &CLSID_TestObject, false, &IID_IUnknown, S_OK, true},
        {"an interface of the object", &CLSID_TestObject, false, &IID_IPersist, S_OK, true},
        {"an interface the object lacks", &CLSID_TestObject, false, &IID_IMediaSeeking, E_NOINTERFACE, true},
        {"aggregated, asking for IUnknown", &CLSID_TestObject, true, &IID_IUnknown, S_OK, true},
        {"aggregated, asking for another interface", &CLSID_TestObject, true, &IID_IPersist, E_NOINTERFACE, false},
        {"the constructor fails", &CLSID_FailingObject, false, &IID_IUnknown, ConstructorFailure, true},
        {"the function creates nothing", &CLSID_NoObject, false, &IID_IUnknown, E_OUTOFMEMORY, true},
    };
    for (const CreateCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Creations.clear();
        ComPtr<IClassFactory> factory = Factory(*test.Class);
        ASSERT_NE(factory.Get(), nullptr);
        // Taken while the factory is alive, so the factory cannot be mistaken for a leaked object
        // in the comparisons below.
        const LONG withFactory = CBaseObject::ObjectsActive();
        OuterUnknown outer;
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(test.Aggregated ? &outer : nullptr, *test.Interface, &object), test.Expected);
        // This has to be an ASSERT, because the next lines read Creations[0].
        ASSERT_EQ(Creations.size(), test.Created ? 1u : 0u);
        if (test.Created) {
            EXPECT_EQ(Creations[0].Class, *test.Class);
            EXPECT_EQ(Creations[0].Outer, test.Aggregated ? &outer : nullptr);
        }
        if (test.Expected != S_OK) {
            EXPECT_EQ(object, nullptr);
            EXPECT_EQ(CBaseObject::ObjectsActive(), withFactory);  // nothing left behind
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(CBaseObject::ObjectsActive(), withFactory + 1);
        auto* unknown = static_cast<IUnknown*>(object);
        ComPtr<IPersist> persist;
        // In the aggregated case the query goes to the inner IUnknown, which answers for itself.
        // Through the outer object it would fail, since OuterUnknown refuses each request.
        ASSERT_EQ(unknown->QueryInterface(IID_IPersist, reinterpret_cast<void**>(persist.GetAddressOf())), S_OK);
        CLSID made = GUID_NULL;
        EXPECT_EQ(persist->GetClassID(&made), S_OK);
        EXPECT_EQ(made, *test.Class);
        // An aggregated object's interfaces count on the outer object; the
        // IUnknown handed back is the inner one, which owns the object.
        EXPECT_EQ(outer.References, test.Aggregated ? 2 : 1);
        // The interface must be given back before the object: its reference counts on the outer
        // object, not on the inner one, so it would not keep the object alive.
        persist.Reset();
        EXPECT_EQ(outer.References, 1);
        EXPECT_EQ(unknown->Release(), 0u);
        EXPECT_EQ(CBaseObject::ObjectsActive(), withFactory);
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), Baseline);
}

// The server may unload only when both counts are zero, live objects and server locks, so the test
// raises each one alone.
TEST_F(ClassFactoryFixture, DllCanUnloadNowCountsLiveObjectsAndLocks) {
    // Needs the count to start at zero, unlike the other tests, which compare with Baseline.
    ASSERT_EQ(DllCanUnloadNow(), S_OK) << "another test left " << Baseline << " objects alive";
    IUnknown* object = nullptr;
    {
        ComPtr<IClassFactory> factory = Factory(CLSID_TestObject);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the object lives on without its factory
    object->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    {
        ComPtr<IClassFactory> factory = Factory(CLSID_TestObject);
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
        // The two locks are taken through one factory and removed through two later ones. That
        // works only because the lock count belongs to the module and not to a factory.
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // locked, with no object alive
    {
        ComPtr<IClassFactory> factory = Factory(CLSID_TestObject);
        EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // one lock remains
    {
        ComPtr<IClassFactory> factory = Factory(CLSID_TestObject);
        EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace QuorTest
