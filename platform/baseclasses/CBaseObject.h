#pragma once
// Every object of the base classes counts itself, so that the DLL can tell
// COM whether it may be unloaded (DllCanUnloadNow).

#include "DirectShowSdk.h"

#define NAME(text) TEXT(text)

class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR name);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // The number of live objects in the module.
    static LONG ObjectsActive();

private:
    LPCTSTR m_pName;  // for debugging only
    static LONG volatile m_cObjects;
};
