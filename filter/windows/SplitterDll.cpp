// The splitter's in-process server: the DLL entry point and the exports of
// the .def file. DllGetClassObject and DllCanUnloadNow are the base
// classes' (CClassFactory.cpp), over the module's g_Templates. DllInstall
// takes the options of `regsvr32 /i:"OPTIONS"` (InstallOptions.h).

#include "CClassFactory.h"
#include "DllEntry.h"
#include "FileTypeRegistration.h"
#include "FilterRegistration.h"
#include "FilterTemplates.h"
#include "InstallOptions.h"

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

// The file types go too, where they are still ours: left behind, they would
// hand Matroska files to the system's file source with a subtype that no
// filter takes. The WebM setting stays (it is the user's); /i:"webm" removes it.
STDAPI DllUnregisterServer() {
    HRESULT hr = AMovieDllRegisterServer2(FALSE);
    const HRESULT typesResult = FileTypeRegistration::UnregisterFileTypes();
    const HRESULT webmResult = FileTypeRegistration::UnregisterWebMExtension();
    if (SUCCEEDED(hr)) hr = FAILED(typesResult) ? typesResult : webmResult;
    return hr;
}

// Installing registers the whole server (so that `regsvr32 /n /i:...` alone
// suffices), at the merit asked for or else the resource's, then the file
// types asked for. Uninstalling undoes the file types and WebM asked for;
// the filter itself goes with DllUnregisterServer. Options that do not parse
// change nothing: E_INVALIDARG.
STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
    InstallOptions options;
    if (!InstallOptions::Parse(commandLine, &options)) {
        return E_INVALIDARG;
    }
    if (!install) {
        HRESULT hr = options.FileTypes ? FileTypeRegistration::UnregisterFileTypes() : S_OK;
        const HRESULT webmResult = options.WebM ? FileTypeRegistration::UnregisterWebM() : S_OK;
        return FAILED(hr) ? hr : webmResult;
    }
    ApplyMeritResource();
    if (options.HasMerit) {
        g_SplitterSetup.dwMerit = options.Merit;
    }
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    if (SUCCEEDED(hr) && options.FileTypes) {
        hr = FileTypeRegistration::RegisterFileTypes();
    }
    if (SUCCEEDED(hr) && options.WebM) {
        hr = FileTypeRegistration::RegisterWebM();
    }
    return hr;
}
