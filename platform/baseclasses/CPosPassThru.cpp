#include "CPosPassThru.h"

CPosPassThru::CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* result, IPin* pin)
    : CMediaPosition(name, outer, result), m_pPin(pin) {
    if (pin == nullptr && result != nullptr) {
        *result = E_POINTER;
    }
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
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
    if (pin == nullptr || FAILED(pin->ConnectedTo(&connected)) || connected == nullptr) {
        return E_NOTIMPL;
    }
    HRESULT hr = connected->QueryInterface(iid, ppv);
    connected->Release();
    if (FAILED(hr)) {
        *ppv = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

}  // namespace

HRESULT CPosPassThru::GetPeer(IMediaPosition** ppMP) {
    return ConnectedPeerInterface(m_pPin, IID_IMediaPosition, reinterpret_cast<void**>(ppMP));
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
    return ConnectedPeerInterface(m_pPin, IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
}

HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*) { return E_FAIL; }

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
    if (pCurrent == nullptr) {
        return E_POINTER;
    }
    LONGLONG end = 0;
    if (GetMediaTime(pCurrent, &end) == S_OK) {
        return S_OK;
    }
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->GetCurrentPosition(pCurrent);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* pCapabilities) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->GetCapabilities(pCapabilities);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->CheckCapabilities(pCapabilities);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* pFormat) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->IsFormatSupported(pFormat);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* pFormat) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->QueryPreferredFormat(pFormat);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* pFormat) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->GetTimeFormat(pFormat);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->IsUsingTimeFormat(pFormat);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* pFormat) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->SetTimeFormat(pFormat);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* pDuration) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->GetDuration(pDuration);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* pStop) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->GetStopPosition(pStop);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->GetPositions(pCurrent, pStop);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->GetAvailable(pEarliest, pLatest);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::SetRate(double dRate) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->SetRate(dRate);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetRate(double* pdRate) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->GetRate(pdRate);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* pllPreroll) {
    IMediaSeeking* peer = nullptr;
    HRESULT hr = GetPeerSeeking(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->GetPreroll(pllPreroll);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::get_Duration(REFTIME* plength) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->get_Duration(plength);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->put_CurrentPosition(llTime);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* pllTime) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->get_CurrentPosition(pllTime);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* pllTime) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->get_StopTime(pllTime);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->put_StopTime(llTime);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* pllTime) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->get_PrerollTime(pllTime);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME llTime) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->put_PrerollTime(llTime);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::put_Rate(double dRate) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->put_Rate(dRate);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::get_Rate(double* pdRate) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->get_Rate(pdRate);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::CanSeekForward(LONG* pCanSeekForward) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->CanSeekForward(pCanSeekForward);
    peer->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward) {
    IMediaPosition* peer = nullptr;
    HRESULT hr = GetPeer(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    hr = peer->CanSeekBackward(pCanSeekBackward);
    peer->Release();
    return hr;
}
