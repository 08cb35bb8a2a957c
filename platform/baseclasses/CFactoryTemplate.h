#pragma once
// One creatable class of the module, as listed in the module's table
// g_Templates[g_cTemplates], which the DLL defines.

#include "CUnknown.h"
#include "FilterRegistration.h"

typedef CUnknown*(WINAPI* LPFNNewCOMObject)(LPUNKNOWN outer, HRESULT* result);
typedef void(WINAPI* LPFNInitRoutine)(BOOL loading, const CLSID* clsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID clsid) const { return *m_ClsID == clsid ? TRUE : FALSE; }
    CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* result) const { return m_lpfnNew(outer, result); }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
