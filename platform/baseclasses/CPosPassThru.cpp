/*
 * Answers position and seeking calls by handing them to whatever the stored pin is connected to.
 * Each forwarded call looks the peer up afresh, makes one call on the interface found and releases
 * it, so nothing about the connection is cached and a reconnected pin takes effect on the next
 * call. IMediaSeeking methods look up the peer's IMediaSeeking and the others its IMediaPosition,
 * with no conversion between the two. GetCurrentPosition alone tries a local answer first, through
 * the virtual GetMediaTime.
 */
#include "CPosPassThru.h"

// The pin is stored without AddRef, so it has to outlive this object.
CPosPassThru::CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* result, IPin* pin)
    : CMediaPosition(name, outer, result), m_pPin(pin) {
    // A null pin is reported only through `result`, and construction still completes. Forwarded
    // calls on such an object end in E_NOTIMPL, because the lookup tests the pin again.
    if (pin == nullptr && result != nullptr) {
        *result = E_POINTER;
    }
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    // The cast picks the IMediaSeeking base explicitly: the class also inherits COM interfaces
    // through CMediaPosition, and the caller needs the pointer whose vtable is that of
    // IMediaSeeking.
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CMediaPosition::NonDelegatingQueryInterface(riid, ppv);
}

namespace {

// The interface `iid` of the pin connected to `pin`; E_NOTIMPL when there is none.
HRESULT ConnectedPeerInterface(IPin* pin, REFIID iid, void** ppv) {
    *ppv = nullptr;
    IPin* connected = nullptr;
    // A successful ConnectedTo returns the peer with a reference added, which has to be released
    // below on success and failure alike.
    if (pin == nullptr || FAILED(pin->ConnectedTo(&connected)) || connected == nullptr) {
        return E_NOTIMPL;
    }
    HRESULT hr = connected->QueryInterface(iid, ppv);
    // The interface obtained holds its own reference, so the pin's can go before the result is
    // checked.
    connected->Release();
    // Whatever error the peer gave, such as E_NOINTERFACE, becomes E_NOTIMPL, so callers see one
    // code for "no peer to ask".
    if (FAILED(hr)) {
        *ppv = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

}  // namespace

// On success the caller owns a reference to the interface; CallPeer releases it after the call.
// `ppMP` must not be null, since the lookup clears it before anything else.
HRESULT CPosPassThru::GetPeer(IMediaPosition** ppMP) {
    return ConnectedPeerInterface(m_pPin, IID_IMediaPosition, reinterpret_cast<void**>(ppMP));
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
    return ConnectedPeerInterface(m_pPin, IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
}

// The default knows no media time and leaves both outputs untouched. An override that returns S_OK
// makes GetCurrentPosition answer locally.
HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*) { return E_FAIL; }

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
    if (pCurrent == nullptr) {
        return E_POINTER;
    }
    LONGLONG end = 0;
    // Only S_OK counts as a local answer: S_FALSE, though a success code, still goes on to the
    // peer, which may then overwrite what was put in `pCurrent`. The end time is required by the
    // call but discarded.
    if (GetMediaTime(pCurrent, &end) == S_OK) {
        return S_OK;
    }
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->GetCurrentPosition(pCurrent); });
}

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* pCapabilities) {
    // Capturing by reference is sound here and in the methods below, because CallPeer runs the
    // lambda before it returns and does not keep it.
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->GetCapabilities(pCapabilities); });
}

STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->CheckCapabilities(pCapabilities); });
}

STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* pFormat) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->IsFormatSupported(pFormat); });
}

STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* pFormat) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->QueryPreferredFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* pFormat) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->GetTimeFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->IsUsingTimeFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* pFormat) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->SetTimeFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* pDuration) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->GetDuration(pDuration); });
}

STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* pStop) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->GetStopPosition(pStop); });
}

STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat); });
}

STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
    // Both pointers go through unchanged, so any positions the peer writes back land directly in
    // the caller's variables, and its success codes, S_FALSE included, come back as they are.
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags); });
}

STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->GetPositions(pCurrent, pStop); });
}

STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->GetAvailable(pEarliest, pLatest); });
}

STDMETHODIMP CPosPassThru::SetRate(double dRate) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->SetRate(dRate); });
}

STDMETHODIMP CPosPassThru::GetRate(double* pdRate) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->GetRate(pdRate); });
}

STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* pllPreroll) {
    return CallPeer(&CPosPassThru::GetPeerSeeking, [&](IMediaSeeking* peer) { return peer->GetPreroll(pllPreroll); });
}

STDMETHODIMP CPosPassThru::get_Duration(REFTIME* plength) {
    // From here on the peer's IMediaPosition is asked, whose times are REFTIME seconds in floating
    // point. A peer that offers only IMediaSeeking makes these methods return E_NOTIMPL while
    // those above still work.
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->get_Duration(plength); });
}

STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime) {
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->put_CurrentPosition(llTime); });
}

STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* pllTime) {
    // Unlike GetCurrentPosition, this does not consult GetMediaTime; the answer is the peer's
    // alone.
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->get_CurrentPosition(pllTime); });
}

STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* pllTime) {
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->get_StopTime(pllTime); });
}

STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime) {
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->put_StopTime(llTime); });
}

STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* pllTime) {
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->get_PrerollTime(pllTime); });
}

STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME llTime) {
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->put_PrerollTime(llTime); });
}

STDMETHODIMP CPosPassThru::put_Rate(double dRate) {
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->put_Rate(dRate); });
}

STDMETHODIMP CPosPassThru::get_Rate(double* pdRate) {
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->get_Rate(pdRate); });
}

STDMETHODIMP CPosPassThru::CanSeekForward(LONG* pCanSeekForward) {
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->CanSeekForward(pCanSeekForward); });
}

STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward) {
    return CallPeer(&CPosPassThru::GetPeer, [&](IMediaPosition* peer) { return peer->CanSeekBackward(pCanSeekBackward); });
}
