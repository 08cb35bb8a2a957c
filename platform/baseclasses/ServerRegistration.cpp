// The in-process server's own entries, apart from the filter mapper's
// (FilterRegistration.cpp): only a module that defines g_Templates links this.
#include "FilterRegistration.h"

#ifndef _WIN32

HRESULT AMovieDllRegisterServer2(BOOL) { return S_OK; }

#else

#include "CFactoryTemplate.h"
#include "DllEntry.h"
#include "WideString.h"

namespace {

constexpr int guidTextLength = 39;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} and its zero

HRESULT FromWin32(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error); }

HRESULT SetStringValue(HKEY key, LPCWSTR name, LPCWSTR value) {
    DWORD bytes = static_cast<DWORD>((WideLength(value) + 1) * sizeof(WCHAR));
    return FromWin32(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes));
}

// HKEY_CLASSES_ROOT\CLSID\{clsid}: the name, InprocServer32 with this module and ThreadingModel Both.
HRESULT RegisterServer(const CFactoryTemplate& entry) {
    WCHAR clsidText[guidTextLength];
    if (StringFromGUID2(*entry.m_ClsID, clsidText, guidTextLength) == 0) {
        return E_FAIL;
    }
    WCHAR modulePath[MAX_PATH];
    DWORD pathLength = GetModuleFileNameW(g_hInst, modulePath, MAX_PATH);
    if (pathLength == 0 || pathLength >= MAX_PATH) {
        return E_FAIL;
    }
    WCHAR keyName[MAX_PATH];
    WideCopy(keyName, MAX_PATH, L"CLSID\\");
    WideCopy(keyName + 6, MAX_PATH - 6, clsidText);
    HKEY classKey = nullptr;
    HRESULT hr = FromWin32(RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_WRITE, nullptr, &classKey, nullptr));
    if (FAILED(hr)) {
        return hr;
    }
    hr = SetStringValue(classKey, nullptr, entry.m_Name);
    HKEY serverKey = nullptr;
    if (SUCCEEDED(hr)) {
        hr = FromWin32(RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &serverKey, nullptr));
    }
    if (SUCCEEDED(hr)) {
        hr = SetStringValue(serverKey, nullptr, modulePath);
        if (SUCCEEDED(hr)) {
            hr = SetStringValue(serverKey, L"ThreadingModel", L"Both");
        }
        RegCloseKey(serverKey);
    }
    RegCloseKey(classKey);
    return hr;
}

HRESULT UnregisterServer(const CFactoryTemplate& entry) {
    WCHAR clsidText[guidTextLength];
    if (StringFromGUID2(*entry.m_ClsID, clsidText, guidTextLength) == 0) {
        return E_FAIL;
    }
    WCHAR keyName[MAX_PATH];
    WideCopy(keyName, MAX_PATH, L"CLSID\\");
    WideCopy(keyName + 6, MAX_PATH - 6, clsidText);
    HKEY classKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName, 0, KEY_WRITE, &classKey) == ERROR_SUCCESS) {
        RegDeleteKeyW(classKey, L"InprocServer32");
        RegCloseKey(classKey);
    }
    LONG error = RegDeleteKeyW(HKEY_CLASSES_ROOT, keyName);
    return (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) ? S_OK : FromWin32(error);
}

}  // namespace

HRESULT AMovieDllRegisterServer2(BOOL registering) {
    // The filter mapper is a COM object, and whoever calls DllRegisterServer
    // need not have initialised COM (regsvr32 has; an installer may not):
    // initialise it for the call. A thread already in the multithreaded
    // apartment answers RPC_E_CHANGED_MODE and stays as it is.
    const HRESULT initialised = CoInitialize(nullptr);
    HRESULT result = S_OK;
    for (int index = 0; index < g_cTemplates; ++index) {
        const CFactoryTemplate& entry = g_Templates[index];
        HRESULT hr = S_OK;
        if (registering) {
            hr = RegisterServer(entry);
            if (SUCCEEDED(hr) && entry.m_pAMovieSetup_Filter != nullptr) {
                hr = AMovieSetupRegisterFilter(entry.m_pAMovieSetup_Filter, TRUE);
            }
        } else {
            if (entry.m_pAMovieSetup_Filter != nullptr) {
                hr = AMovieSetupRegisterFilter(entry.m_pAMovieSetup_Filter, FALSE);
            }
            HRESULT serverResult = UnregisterServer(entry);
            if (SUCCEEDED(hr)) {
                hr = serverResult;
            }
        }
        if (FAILED(hr) && SUCCEEDED(result)) {
            result = hr;
        }
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return result;
}

#endif
