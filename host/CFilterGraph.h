#pragma once
// A minimal filter graph for running filters outside a player: it holds the
// filters, connects pins directly (Connect tries the media types of both
// pins), changes state from the renderers upstream, collects EC_COMPLETE
// and EC_ERRORABORT and waits for the end with a time-out.

#include <vector>

#include "CAMEvent.h"
#include "CCritSec.h"
#include "CUnknown.h"

class CFilterGraph : public CUnknown, public IFilterGraph, public IMediaEventSink {
public:
    CFilterGraph(LPUNKNOWN outer, HRESULT* result);
    ~CFilterGraph() override;  // stops and removes every filter

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // State changes in the documented order: renderers first, sources last.
    // Run pauses a stopped graph first. The first failure is returned.
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    // Waits until every renderer has sent EC_COMPLETE or one filter EC_ERRORABORT;
    // E_ABORT on time-out. `eventCode` gets EC_COMPLETE or EC_ERRORABORT and
    // `errorCode` the abort's HRESULT.
    HRESULT WaitForCompletion(DWORD milliseconds, LONG* eventCode, HRESULT* errorCode = nullptr);
    // The IMediaSeeking of the index-th renderer (filters without output pins), with a reference.
    HRESULT GetRendererSeeking(int index, IMediaSeeking** seeking);
    LONG CompleteCount();

private:
    // Filters ordered so that each comes before everything upstream of it.
    std::vector<IBaseFilter*> DownstreamFirst();
    bool IsRenderer(IBaseFilter* filter);
    HRESULT ChangeState(FILTER_STATE state, REFERENCE_TIME start);

    CCritSec m_Lock;
    // Events arrive on streaming threads while a state change holds m_Lock
    // and waits for those threads: they take only this one.
    CCritSec m_EventLock;
    std::vector<IBaseFilter*> m_Filters;  // referenced
    FILTER_STATE m_State = State_Stopped;
    CAMEvent m_Done{TRUE};
    LONG m_CompleteCount = 0;
    LONG m_RendererCount = 0;
    LONG m_LastEvent = 0;
    HRESULT m_AbortCode = S_OK;
};
