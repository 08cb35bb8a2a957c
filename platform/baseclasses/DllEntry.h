#pragma once
// The module handle of the DLL, for registration: the DLL's DllMain passes
// its arguments to DllEntryPoint.

#include "DirectShowSdk.h"

extern HINSTANCE g_hInst;

BOOL WINAPI DllEntryPoint(HINSTANCE instance, ULONG reason, LPVOID reserved);
