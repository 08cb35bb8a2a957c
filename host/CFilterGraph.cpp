/*
 * Keeps a list of referenced filters, moves them together between stopped, paused and running, and
 * turns their events into one result to wait for. A state change goes through ChangeState, which
 * orders the filters with DownstreamFirst and, on leaving the stopped state, clears the previous
 * result. Filters report back through Notify, which sets m_Done; WaitForCompletion sleeps on that
 * event and then reads the result. Where both locks are held, m_Lock is taken before m_EventLock.
 */
#include "CFilterGraph.h"

#include <algorithm>
#include <map>
#include <new>

#include "CAutoLock.h"
#include "CEnumFilters.h"
#include "WideString.h"

namespace {

// Calls `visit` with every pin of `filter` (a reference held for the call).
template <typename Visit>
void ForEachPin(IBaseFilter* filter, Visit visit) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) {
        return;
    }
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK) {
        visit(pin);
        pin->Release();
    }
    pins->Release();
}

// The pointer comes back without a reference and may be null. DownstreamFirst only looks it up as
// a map key and never calls through it.
IBaseFilter* OwnerOf(IPin* pin) {
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) {
        return nullptr;
    }
    if (info.pFilter != nullptr) {
        info.pFilter->Release();  // the graph holds it
    }
    return info.pFilter;
}

}  // namespace

CFilterGraph::CFilterGraph(LPUNKNOWN outer, HRESULT* result) : CUnknown(NAME("Quor host filter graph"), outer, result) {}

CFilterGraph::~CFilterGraph() {
    // The stop comes first because DirectShow's base pins refuse to disconnect while their filter
    // is active. RemoveFilter erases the entry it is given, so the loop ends.
    Stop();
    while (!m_Filters.empty()) {
        RemoveFilter(m_Filters.back());
    }
}

STDMETHODIMP CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IFilterGraph) {
        return GetInterface(static_cast<IFilterGraph*>(this), ppv);
    }
    // Base-class filters ask the graph for this interface when they join, and send their events to
    // it.
    if (riid == IID_IMediaEventSink) {
        return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (pFilter == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(&m_Lock);
    if (std::find(m_Filters.begin(), m_Filters.end(), pFilter) != m_Filters.end()) {
        return VFW_E_DUPLICATE_NAME;
    }
    // Joining comes before the reference and the list entry, so a filter that refuses leaves
    // nothing to undo.
    HRESULT hr = pFilter->JoinFilterGraph(this, pName);
    if (FAILED(hr)) {
        return hr;
    }
    pFilter->AddRef();
    m_Filters.push_back(pFilter);
    return S_OK;
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    CAutoLock lock(&m_Lock);
    auto found = std::find(m_Filters.begin(), m_Filters.end(), pFilter);
    if (found == m_Filters.end()) {
        return VFW_E_NOT_FOUND;
    }
    ForEachPin(pFilter, [](IPin* pin) {
        IPin* peer = nullptr;
        // ConnectedTo fails on an unconnected pin, which is then left alone. Disconnect acts on
        // one end only, so both pins are told.
        if (SUCCEEDED(pin->ConnectedTo(&peer))) {
            peer->Disconnect();
            pin->Disconnect();
            peer->Release();
        }
    });
    m_Filters.erase(found);
    // By DirectShow convention a filter keeps the graph pointer uncounted, so it is cleared here
    // before the graph can go away.
    pFilter->JoinFilterGraph(nullptr, nullptr);
    pFilter->Release();
    return S_OK;
}

STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (ppEnum == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(&m_Lock);
    auto* enumerator = new (std::nothrow) CEnumFilters(m_Filters, 0);
    if (enumerator == nullptr) {
        *ppEnum = nullptr;
        return E_OUTOFMEMORY;
    }
    enumerator->AddRef();
    *ppEnum = enumerator;
    return S_OK;
}

STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (pName == nullptr || ppFilter == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(&m_Lock);
    *ppFilter = nullptr;
    for (IBaseFilter* filter : m_Filters) {
        FILTER_INFO info = {};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            if (info.pGraph != nullptr) {
                info.pGraph->Release();
            }
            if (WideCompare(info.achName, pName) == 0) {
                filter->AddRef();
                *ppFilter = filter;
                return S_OK;
            }
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (ppinOut == nullptr || ppinIn == nullptr) {
        return E_POINTER;
    }
    return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP CFilterGraph::Reconnect(IPin*) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::Disconnect(IPin* ppin) {
    if (ppin == nullptr) {
        return E_POINTER;
    }
    return ppin->Disconnect();
}

STDMETHODIMP CFilterGraph::SetDefaultSyncSource() { return S_OK; }  // the host runs without a clock

// With two renderers, the first EC_COMPLETE makes the count 1 of 2 and wakes nobody; the second
// stores the result and sets m_Done. A single EC_ERRORABORT is enough, and it also replaces an
// EC_COMPLETE already stored. Other event codes are accepted and ignored.
STDMETHODIMP CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR) {
    CAutoLock lock(&m_EventLock);
    if (EventCode == EC_COMPLETE) {
        ++m_CompleteCount;
        // An abort stands until the next run: renderers completing after it do not make the run a success.
        if (m_CompleteCount >= m_RendererCount && m_LastEvent != EC_ERRORABORT) {
            m_LastEvent = EC_COMPLETE;
            m_Done.Set();
        }
    } else if (EventCode == EC_ERRORABORT && m_LastEvent != EC_ERRORABORT) {
        m_LastEvent = EC_ERRORABORT;  // the first abort's code is the cause
        m_AbortCode = static_cast<HRESULT>(EventParam1);
        m_Done.Set();
    }
    return S_OK;
}

bool CFilterGraph::IsRenderer(IBaseFilter* filter) {
    bool hasOutput = false;
    ForEachPin(filter, [&](IPin* pin) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
            hasOutput = true;
        }
    });
    return !hasOutput;
}

std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() {
    // Distance from the renderers: a filter is one further than its furthest
    // downstream peer, so every renderer (a lone one too) comes before any source.
    std::map<IBaseFilter*, int> distance;
    for (IBaseFilter* filter : m_Filters) {
        distance[filter] = 0;
    }
    // Distances spread upstream round by round. For filters added as source, splitter, sink, round
    // one gives 1, 1, 0 and round two 2, 1, 0. As many rounds as filters covers the longest chain,
    // and the fixed number ends the loop even if connections form a circle.
    for (size_t round = 0; round < m_Filters.size(); ++round) {
        for (IBaseFilter* filter : m_Filters) {
            ForEachPin(filter, [&](IPin* pin) {
                PIN_DIRECTION direction = PINDIR_INPUT;
                IPin* peer = nullptr;
                if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
                    SUCCEEDED(pin->ConnectedTo(&peer))) {
                    IBaseFilter* downstream = OwnerOf(peer);
                    peer->Release();
                    // The count test comes first because operator[] would add an entry for a
                    // filter outside the graph.
                    if (distance.count(downstream) != 0 && distance[downstream] + 1 > distance[filter]) {
                        distance[filter] = distance[downstream] + 1;
                    }
                }
            });
        }
    }
    std::vector<IBaseFilter*> ordered = m_Filters;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](IBaseFilter* left, IBaseFilter* right) { return distance[left] < distance[right]; });
    return ordered;
}

HRESULT CFilterGraph::ChangeState(FILTER_STATE state, REFERENCE_TIME start) {
    CAutoLock lock(&m_Lock);
    if (state == State_Running && m_State == State_Stopped) {
        // The nested call takes m_Lock again on the same thread, which a critical section allows.
        // It clears the old result and leaves m_State paused, so the block below is then skipped.
        HRESULT hr = ChangeState(State_Paused, 0);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Events that arrive between Pause and Run are kept, and so is the result after a Stop.
    // Counting starts again from 0 only when a stopped graph is paused or run.
    if (m_State == State_Stopped && state != State_Stopped) {
        CAutoLock eventLock(&m_EventLock);
        m_CompleteCount = 0;
        m_RendererCount = 0;
        m_LastEvent = 0;
        m_AbortCode = S_OK;
        m_Done.Reset();
        for (IBaseFilter* filter : m_Filters) {
            m_RendererCount += IsRenderer(filter) ? 1 : 0;
        }
    }
    HRESULT result = S_OK;
    for (IBaseFilter* filter : DownstreamFirst()) {
        HRESULT hr = state == State_Running ? filter->Run(start) : state == State_Paused ? filter->Pause() : filter->Stop();
        // A failure does not end the loop: the remaining filters still get the call, which matters
        // most for Stop.
        if (FAILED(hr) && SUCCEEDED(result)) {
            result = hr;
        }
    }
    m_State = state;
    return result;
}

HRESULT CFilterGraph::Run() { return ChangeState(State_Running, 0); }

HRESULT CFilterGraph::Pause() { return ChangeState(State_Paused, 0); }

HRESULT CFilterGraph::Stop() { return ChangeState(State_Stopped, 0); }

HRESULT CFilterGraph::WaitForCompletion(DWORD milliseconds, LONG* eventCode, HRESULT* errorCode) {
    // No lock is held while waiting, so Notify can get in. On a time-out the outputs stay
    // untouched.
    if (!m_Done.Wait(milliseconds)) {
        return E_ABORT;
    }
    CAutoLock lock(&m_EventLock);
    if (eventCode != nullptr) {
        *eventCode = m_LastEvent;
    }
    if (errorCode != nullptr) {
        *errorCode = m_AbortCode;
    }
    return S_OK;
}

HRESULT CFilterGraph::GetRendererSeeking(int index, IMediaSeeking** seeking) {
    if (seeking == nullptr) {
        return E_POINTER;
    }
    *seeking = nullptr;
    CAutoLock lock(&m_Lock);
    int found = 0;
    for (IBaseFilter* filter : m_Filters) {
        // The count goes up only for renderers, as && skips the others. With source, splitter,
        // sink A and sink B, index 1 passes A at 0 and matches B at 1.
        if (IsRenderer(filter) && found++ == index) {
            return filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
        }
    }
    return VFW_E_NOT_FOUND;
}

LONG CFilterGraph::CompleteCount() {
    CAutoLock lock(&m_EventLock);
    return m_CompleteCount;
}
