// Compiled by the 32-bit and the 64-bit mingw-w64 compiler with
// -fsyntax-only (QUOR_POINTER_BYTES 4 or 8): the public
// header on its own, as a player's source includes it, must declare COM
// interfaces a Windows class can implement and query by __uuidof.
#include "IMKVControl.h"

static_assert(sizeof(void*) == QUOR_POINTER_BYTES, "the compiler of the DLL's players");

class PlayerSideImplementation : public IMKVAudioControl, public IMKVSubtitleControl {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetAudioTrackCount(int32_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentAudioTrack(int32_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAudioTrackInfo(int32_t, int32_t*, WAVEFORMATEX*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAudioTrackLanguage(int32_t, char*) override { return E_NOTIMPL; }
    STDMETHODIMP SelectAudioTrack(int32_t) override { return E_NOTIMPL; }
    STDMETHODIMP GetSubtitleTrackCount(int32_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentSubtitleTrack(int32_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSubtitleTrackFormat(int32_t, int32_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSubtitleTrackLanguage(int32_t, char*) override { return E_NOTIMPL; }
    STDMETHODIMP SelectSubtitleTrack(int32_t) override { return E_NOTIMPL; }
};

bool QueriesByUuidOf(IUnknown* unknown) {
    IMKVAudioControl* audio = nullptr;
    IMKVSubtitleControl* subtitle = nullptr;
    bool same = __uuidof(IMKVAudioControl) == IID_IMKVAudioControl &&
                __uuidof(IMKVSubtitleControl) == IID_IMKVSubtitleControl;
    return same && SUCCEEDED(unknown->QueryInterface(__uuidof(IMKVAudioControl), reinterpret_cast<void**>(&audio))) &&
           SUCCEEDED(unknown->QueryInterface(IID_IMKVSubtitleControl, reinterpret_cast<void**>(&subtitle)));
}
