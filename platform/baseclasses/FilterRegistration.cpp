/*
 * Adds one filter to, or removes it from, the legacy filter category through the system's filter
 * mapper. The mapper is a COM object, so the calling thread needs COM initialised, which
 * AMovieDllRegisterServer2 does before it calls here. Without Windows only the null check on the
 * setup data remains.
 */
#include "FilterRegistration.h"

#ifndef _WIN32

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* setup, BOOL) { return setup != nullptr ? S_OK : E_POINTER; }

#else

namespace {

constexpr DWORD filterMapperVersion = 1;

}  // namespace

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* setup, BOOL registering) {
    if (setup == nullptr) {
        return E_POINTER;
    }
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) {
        return hr;
    }
    if (registering) {
        REGFILTER2 description = {};
        // The version selects the member of REGFILTER2's union: version 1 means cPins with rgPins,
        // the REGFILTERPINS array that lpPin points to.
        description.dwVersion = filterMapperVersion;
        description.dwMerit = setup->dwMerit;
        description.cPins = setup->nPins;
        description.rgPins = setup->lpPin;
        hr = mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                    &description);
    } else {
        hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
        // A filter that was never registered is already gone.
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            hr = S_OK;
        }
    }
    mapper->Release();
    return hr;
}

#endif
