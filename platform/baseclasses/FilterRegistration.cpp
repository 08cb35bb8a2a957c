#include "FilterRegistration.h"

#ifndef _WIN32

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* setup, BOOL) { return setup != nullptr ? S_OK : E_POINTER; }

HRESULT AMovieDllRegisterServer2(BOOL) { return S_OK; }

#else

#include "CFactoryTemplate.h"
#include "DllEntry.h"
#include "WideString.h"

namespace {

constexpr int guidTextLength = 39;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} and its zero
constexpr DWORD filterMapperVersion = 1;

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

HRESULT AMovieDllRegisterServer2(BOOL registering) {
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
    return result;
}

#endif
