/*
 * Keeps the module handle from which server registration obtains the DLL's path.
 */
#include "DllEntry.h"

HINSTANCE g_hInst = nullptr;

BOOL WINAPI DllEntryPoint(HINSTANCE instance, ULONG, LPVOID) {
    g_hInst = instance;
    return TRUE;
}
