/*
 * Turns a class id into a new object in two steps. DllGetClassObject searches the module's
 * template table and hands out a factory bound to the matching entry; the factory's CreateInstance
 * then has that entry build the object and queries it for the interface the client wants. The
 * LockServer count is shared by all factories, and DllCanUnloadNow weighs it together with the
 * count of active objects.
 */
#include "CClassFactory.h"

#include <new>

LONG volatile CClassFactory::m_cLocked = 0;

CClassFactory::CClassFactory(const CFactoryTemplate* factoryTemplate)
    : CBaseObject(NAME("Class factory")), m_pTemplate(factoryTemplate) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    *ppvObject = nullptr;
    // An aggregating outer object must receive the inner object's own IUnknown, because the other
    // interfaces delegate their reference counting to the outer.
    if (pUnkOuter != nullptr && riid != IID_IUnknown) {
        return E_NOINTERFACE;
    }
    HRESULT hr = S_OK;
    CUnknown* object = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // This temporary reference holds the new object during the query. If the query succeeds, the
    // client's reference remains after the release; if it fails, the release drops the last one
    // and the object goes away.
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(riid, ppvObject);
    object->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
    if (fLock) {
        InterlockedIncrement(&m_cLocked);
    } else {
        InterlockedDecrement(&m_cLocked);
    }
    return S_OK;
}

// Exchanging 0 for 0 changes nothing and serves as an atomic read.
BOOL CClassFactory::IsLocked() { return InterlockedCompareExchange(&m_cLocked, 0, 0) > 0 ? TRUE : FALSE; }

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
    if (pv == nullptr) {
        return E_POINTER;
    }
    *pv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
        return E_NOINTERFACE;
    }
    for (int index = 0; index < g_cTemplates; ++index) {
        const CFactoryTemplate* factoryTemplate = &g_Templates[index];
        if (factoryTemplate->IsClassID(rClsID)) {
            auto* factory = new (std::nothrow) CClassFactory(factoryTemplate);
            if (factory == nullptr) {
                return E_OUTOFMEMORY;
            }
            // A factory starts with a count of zero, so this first reference belongs to the
            // caller.
            factory->AddRef();
            *pv = static_cast<IClassFactory*>(factory);
            return S_OK;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return (CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0) ? S_FALSE : S_OK; }
