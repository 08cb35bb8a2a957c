#pragma once
// Seeking for a filter that does not seek itself: IMediaSeeking and
// IMediaPosition calls go to the pin connected to `pin` (the filter's input
// pin), so a request from a renderer travels upstream to the source.
// E_NOTIMPL when that pin is unconnected or its peer does not seek.

#include "CMediaPosition.h"

class CPosPassThru : public CMediaPosition, public IMediaSeeking {
public:
    CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* result, IPin* pin);

    DECLARE_IUNKNOWN
    // IMediaSeeking, then CMediaPosition's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    // The filter's own media time (GetMediaTime) when it has one, else the peer's.
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

    // The media time of the sample being rendered; E_FAIL when unknown.
    virtual HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime);

protected:
    HRESULT GetPeer(IMediaPosition** ppMP);
    HRESULT GetPeerSeeking(IMediaSeeking** ppMS);

private:
    // Asks the connected pin for its interface through `getPeer`, makes
    // `call` on it and lets it go; the lookup's failure when there is none.
    template <typename Peer, typename Call>
    HRESULT CallPeer(HRESULT (CPosPassThru::*getPeer)(Peer**), Call call) {
        Peer* peer = nullptr;
        HRESULT hr = (this->*getPeer)(&peer);
        if (FAILED(hr)) {
            return hr;
        }
        hr = call(peer);
        peer->Release();
        return hr;
    }

protected:
    IPin* m_pPin;  // not referenced: the filter's own pin
};
