/*
 * Moves a filter's pins through stopped, paused and running, and answers the graph's calls about
 * clock, name, pins and registration. State changes walk the pins by index through the virtual
 * GetPinCount and GetPin and act on the connected ones, so an idle pin cannot fail a state change.
 * The clock is held with a reference; the graph and its event sink are borrowed pointers that
 * JoinFilterGraph sets and that QueryFilterInfo and NotifyEvent use later. Run stores the start
 * time that StreamTime subtracts from the clock.
 */
#include "CBaseFilter.h"

#include <new>

#include "CAutoLock.h"
#include "CBasePin.h"
#include "CEnumPins.h"
#include "FilterRegistration.h"
#include "WideString.h"

CBaseFilter::CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid, HRESULT* result)
    : CUnknown(name, outer, result), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (m_pClock != nullptr) {
        m_pClock->Release();
    }
}

// The casts choose the base whose vtable the caller expects. IMediaFilter and IPersist are reached
// through IBaseFilter, which derives from both; an interface not listed here, IUnknown included,
// goes to CUnknown.
STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IBaseFilter) {
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    }
    if (riid == IID_IMediaFilter) {
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    }
    if (riid == IID_IPersist) {
        return GetInterface(static_cast<IPersist*>(this), ppv);
    }
    if (riid == IID_IAMovieSetup) {
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    if (pClsID == nullptr) {
        return E_POINTER;
    }
    *pClsID = m_clsid;
    return S_OK;
}

// A failing pin does not end the walk, and the first failure is the one returned: pins giving
// S_OK, E_FAIL and E_ABORT in turn yield E_FAIL. The state becomes State_Stopped even then. When
// already stopped, the pins are not called again.
STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        int count = GetPinCount();
        for (int index = 0; index < count; ++index) {
            CBasePin* pin = GetPin(index);
            if (pin != nullptr && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result)) {
                    result = hr;
                }
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

// Pins are activated only on the way up from stopped; coming down from running they are active
// already and just the state changes. The first failing pin ends the walk with m_State untouched.
STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        int count = GetPinCount();
        for (int index = 0; index < count; ++index) {
            CBasePin* pin = GetPin(index);
            if (pin != nullptr && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    // Pause takes the same lock again further down, so it must be one that its owning thread can
    // re-enter.
    CAutoLock lock(m_pLock);
    // Stored before any pin runs, so that a pin asking for StreamTime from its Run already gets
    // the new base.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) {
            return hr;
        }
    }
    // True after the Pause above as well. A filter that is already running only gets the new start
    // time; its pins are not run twice.
    if (m_State != State_Running) {
        int count = GetPinCount();
        for (int index = 0; index < count; ++index) {
            CBasePin* pin = GetPin(index);
            if (pin != nullptr && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The timeout goes unused because the state changes here finish before their calls return, so
// there is no transition to wait for.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
    if (State == nullptr) {
        return E_POINTER;
    }
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released: if both are the same object and
    // ours is its last reference, the other order would destroy it.
    if (pClock != nullptr) {
        pClock->AddRef();
    }
    if (m_pClock != nullptr) {
        m_pClock->Release();
    }
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == nullptr) {
        return E_POINTER;
    }
    // Held across copy and AddRef, so that SetSyncSource cannot release the clock between the two.
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock != nullptr) {
        m_pClock->AddRef();
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) {
        return E_POINTER;
    }
    // A COM method reports lack of memory by HRESULT, hence the non-throwing new; on failure the
    // caller's pointer is null. The AddRef below is the caller's reference.
    auto* enumerator = new (std::nothrow) CEnumPins(this, nullptr);
    *ppEnum = enumerator;
    if (enumerator == nullptr) {
        return E_OUTOFMEMORY;
    }
    enumerator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (Id == nullptr || ppPin == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(m_pLock);
    int count = GetPinCount();
    for (int index = 0; index < count; ++index) {
        CBasePin* pin = GetPin(index);
        // Pins are tried in index order, so of two with the same name the lower index wins. The
        // caller has to release the pin it gets.
        if (pin != nullptr && WideCompare(pin->Name(), Id) == 0) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == nullptr) {
        return E_POINTER;
    }
    // The name goes into a fixed array in the caller's structure, so the copy is bounded by
    // MAX_FILTER_NAME. The graph pointer beside it carries a reference that the caller must
    // release.
    WideCopy(pInfo->achName, MAX_FILTER_NAME, m_pName);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph != nullptr) {
        m_pGraph->AddRef();
    }
    return S_OK;
}

// A null graph means the filter is leaving: graph and sink are both cleared, and the name is
// replaced by whatever comes with the call, or by none.
STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph != nullptr) {
        // Kept without a reference, as the graph itself is: it owns the filter.
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink)))) {
            // Keeping this reference would form a cycle in which graph and filter hold each other
            // alive.
            m_pSink->Release();
        } else {
            m_pSink = nullptr;
        }
    }
    delete[] m_pName;
    m_pName = nullptr;
    if (pName != nullptr) {
        // One more than the length for the terminator: a three-letter name takes 4 characters.
        size_t length = WideLength(pName) + 1;
        m_pName = new (std::nothrow) WCHAR[length];
        if (m_pName == nullptr) {
            return E_OUTOFMEMORY;
        }
        WideCopy(m_pName, length, pName);
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// S_FALSE is a success code, so a caller registering several filters does not fail on one without
// setup data. TRUE registers and FALSE, in Unregister, removes.
STDMETHODIMP CBaseFilter::Register() {
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (setup == nullptr) {
        return S_FALSE;
    }
    return AMovieSetupRegisterFilter(setup, TRUE);
}

STDMETHODIMP CBaseFilter::Unregister() {
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (setup == nullptr) {
        return S_FALSE;
    }
    return AMovieSetupRegisterFilter(setup, FALSE);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& streamTime) {
    CAutoLock lock(m_pLock);
    if (m_pClock == nullptr) {
        return VFW_E_NO_CLOCK;
    }
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr)) {
        return hr;
    }
    // In units of 100 ns: a clock at 7,500,000 with a start time of 5,000,000 gives 2,500,000, a
    // quarter of a second into the stream. Before the start time is reached the result is
    // negative.
    streamTime = now - m_tStart;
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(LONG eventCode, LONG_PTR eventParam1, LONG_PTR eventParam2) {
    IMediaEventSink* sink = m_pSink;
    if (sink == nullptr) {
        return E_NOTIMPL;
    }
    if (eventCode == EC_COMPLETE) {
        // The class has several COM bases, so the cast to IBaseFilter comes first; converting a
        // plain `this` could pass an address the receiver cannot use as that interface.
        eventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return sink->Notify(eventCode, eventParam1, eventParam2);
}

BOOL CBaseFilter::IsActive() {
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped ? TRUE : FALSE;
}
