// COM object creation on Linux: the only class the system creates through
// COM is the standard memory allocator, which the base classes implement.
#ifndef _WIN32

#include "CMemAllocator.h"

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (rclsid != CLSID_MemoryAllocator) {
        return REGDB_E_CLASSNOTREG;
    }
    if (pUnkOuter != nullptr && riid != IID_IUnknown) {
        return CLASS_E_NOAGGREGATION;
    }
    HRESULT hr = S_OK;
    CUnknown* object = CMemAllocator::CreateInstance(pUnkOuter, &hr);
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

#endif
