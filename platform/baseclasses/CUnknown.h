#pragma once
// COM identity with aggregation: an object answers through its owner's
// IUnknown (its own INonDelegatingUnknown when it is not aggregated).

#include "CBaseObject.h"

// The inner IUnknown of an aggregatable object; same slot layout as IUnknown.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // `outer` is the aggregating object, or nullptr for a standalone one.
    CUnknown(LPCTSTR name, LPUNKNOWN outer, HRESULT* result = nullptr);
    ~CUnknown() override = default;

    // IUnknown only; E_POINTER for a null out pointer, E_NOINTERFACE otherwise.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    LPUNKNOWN GetOwner() const { return m_pUnknown; }

protected:
    LONG volatile m_cRef;

private:
    // The object's own IUnknown: it forwards to the non-delegating methods,
    // so an aggregating owner and a standalone object's clients call a real
    // IUnknown rather than a reinterpreted INonDelegatingUnknown.
    class CInnerUnknown : public IUnknown {
    public:
        explicit CInnerUnknown(CUnknown* object) : m_pObject(object) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pObject->NonDelegatingQueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pObject->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pObject->NonDelegatingRelease(); }

    private:
        CUnknown* m_pObject;
    };

    CInnerUnknown m_InnerUnknown;
    LPUNKNOWN const m_pUnknown;
};

// Hands out `unknown` through `ppv` with a reference added.
HRESULT WINAPI GetInterface(LPUNKNOWN unknown, void** ppv);

// The IUnknown methods of a class derived from CUnknown and from COM
// interfaces: all go to the owner.
#define DECLARE_IUNKNOWN                                                                                  \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                               \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
