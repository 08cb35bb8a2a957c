#pragma once
// The class factory COM gets from DllGetClassObject for one template.

#include "CFactoryTemplate.h"

class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* factoryTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // Aggregation only for IID_IUnknown (else E_NOINTERFACE); E_OUTOFMEMORY
    // when the template creates nothing; a constructor's failure deletes the object.
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    // Whether a client holds the server with LockServer.
    static BOOL IsLocked();

private:
    const CFactoryTemplate* m_pTemplate;
    LONG volatile m_cRef = 0;
    static LONG volatile m_cLocked;
};

// Exports of an in-process server over g_Templates.
STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
STDAPI DllCanUnloadNow();
