#pragma once
// A filter's COM identity, state, clock, graph membership and pins: derived
// classes supply the pins (GetPinCount, GetPin) and may extend the state
// changes. Stop and Pause tell the connected pins Inactive and Active; Run
// pauses first when stopped and then runs every connected pin.

#include <atomic>

#include "CCritSec.h"
#include "CUnknown.h"

class CBasePin;
struct AMOVIESETUP_FILTER;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // `lock` guards the filter's state and is shared with its pins.
    CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid, HRESULT* result = nullptr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    virtual int GetPinCount() = 0;
    // No reference added; nullptr outside 0 .. GetPinCount() - 1.
    virtual CBasePin* GetPin(int n) = 0;
    // The registration data of IAMovieSetup; nullptr when the filter has none.
    virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

    STDMETHODIMP GetClassID(CLSID* pClsID) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    // VFW_E_NOT_FOUND when no pin has the name `Id`.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // The graph is not referenced: it owns the filter.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;
    // S_FALSE without setup data.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    // The stream time: the clock's time minus the start time; VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(REFERENCE_TIME& streamTime);
    // Sends an event to the graph (EC_COMPLETE carries this filter as its
    // second parameter); E_NOTIMPL outside a graph.
    HRESULT NotifyEvent(LONG eventCode, LONG_PTR eventParam1, LONG_PTR eventParam2);
    BOOL IsActive();
    BOOL IsStopped() { return m_State == State_Stopped ? TRUE : FALSE; }
    IFilterGraph* GetFilterGraph() { return m_pGraph; }
    // Enumerators notice a change of the pin set through this version.
    void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }
    LONG GetPinVersion() { return InterlockedCompareExchange(&m_PinVersion, 0, 0); }

protected:
    std::atomic<FILTER_STATE> m_State{State_Stopped};  // streaming threads read it
    IReferenceClock* m_pClock = nullptr;
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName = nullptr;
    IFilterGraph* m_pGraph = nullptr;
    IMediaEventSink* m_pSink = nullptr;
    LONG volatile m_PinVersion = 1;
};
