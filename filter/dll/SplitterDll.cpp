// The splitter's in-process server: the DLL entry point and the exports of
// the .def file. DllGetClassObject and DllCanUnloadNow are the base
// classes' (CClassFactory.cpp), over the module's g_Templates.

#include "CClassFactory.h"
#include "DllEntry.h"
#include "FilterRegistration.h"
#include "FilterTemplates.h"

namespace {

// The "MERIT" resource holds one little-endian DWORD. A shorter resource is
// ignored (the merit stays as it was) rather than read past its end.
constexpr DWORD kMeritResourceSize = 4;
constexpr WCHAR kMeritResourceName[] = L"MERIT";

// The merit from the module's "MERIT" resource into the setup data; a missing,
// short or unreadable resource leaves the setup data's merit alone.
void ApplyMeritResource() {
    // RT_RCDATA is an integer resource type; the wide lookup takes the same value.
    const LPCWSTR rcDataType = reinterpret_cast<LPCWSTR>(RT_RCDATA);
    HRSRC found = FindResourceW(g_hInst, kMeritResourceName, rcDataType);
    if (found == nullptr || SizeofResource(g_hInst, found) < kMeritResourceSize) {
        return;
    }
    HGLOBAL loaded = LoadResource(g_hInst, found);
    const BYTE* bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr) {
        return;
    }
    g_SplitterSetup.dwMerit = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
                              static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return DllEntryPoint(instance, reason, reserved);
}

STDAPI DllRegisterServer() {
    ApplyMeritResource();
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
