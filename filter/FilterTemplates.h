#pragma once
// What the module tells COM and the filter registry about its one class:
// the factory template table (g_Templates) and the registration data.

#include "CFactoryTemplate.h"
#include "FilterRegistration.h"

// MERIT_DO_NOT_USE: players take the filter only when asked for it by name,
// unless the DLL's "MERIT" resource says otherwise at registration.
constexpr DWORD kDefaultMerit = 0x00200000;

// The registration data; its merit is replaced from the "MERIT" resource
// when the DLL registers.
extern AMOVIESETUP_FILTER g_SplitterSetup;
// The input pin's types, the same table the pin accepts.
extern const AMOVIESETUP_MEDIATYPE g_InputPinTypes[];
extern const UINT g_InputPinTypeCount;
