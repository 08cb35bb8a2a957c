#pragma once
// Registration data of a filter (the filter mapper's types under the base
// classes' names) and the functions that register a DLL's filters.

#include "DirectShowSdk.h"

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

// Enters (`registering` TRUE) or removes one filter in the system's filter
// mapper. Windows: through IFilterMapper2. Linux has no registry: S_OK.
HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* setup, BOOL registering);

// Registers or unregisters every class of the module's factory template
// table (g_Templates): the in-process server entries, then each filter's
// setup data. Linux has nothing to register: S_OK.
HRESULT AMovieDllRegisterServer2(BOOL registering);
