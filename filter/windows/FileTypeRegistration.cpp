/*
 * Writes and removes the registry entries by which DirectShow chooses the source filter and media
 * type for a file: a byte pattern under the stream type, and a key for each extension. Our subtype
 * in an extension's key is the mark of ownership. Registering over a key without it first keeps
 * the values found there under kReplacedKey, and unregistering puts them back only if the key is
 * still ours. WebM has its own calls, because it also involves the setting kOpenWebMValue. The
 * unregistering calls end by pruning our own keys, once the entries inside them are gone.
 */
#include "FileTypeRegistration.h"

#include <string>

#include "../../include/QuorMediaTypes.h"
#include "RegistrySettings.h"

namespace {

constexpr int kGuidTextLength = 39;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} and its zero
const wchar_t kExtensionsKey[] = L"Media Type\\Extensions\\";
// Our keys under HKLM\Software are read and written in the 64-bit view by
// both DLLs, as the settings are read: one place for both architectures.
constexpr REGSAM kOwnView = KEY_WOW64_64KEY;
const wchar_t kReplacedKey[] = L"Software\\Quor\\Matroska Splitter\\Replaced File Types";
const wchar_t kVendorKey[] = L"Software\\Quor";
const wchar_t kSourceFilterValue[] = L"Source Filter";
// The EBML magic at offset 0, as check bytes: offset, length, mask (none), value.
const wchar_t kCheckBytes[] = L"0,4,,1A45DFA3";
const wchar_t* const kMatroskaExtensions[] = {L".mkv", L".mka", L".mks", L".mk3d"};
const wchar_t kWebMExtension[] = L".webm";
// The values of an extension's key, in the order they are kept and put back.
const wchar_t* const kExtensionValues[] = {L"Source Filter", L"Media Type", L"Subtype"};

HRESULT FromWin32(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error); }

std::wstring GuidText(const GUID& guid) {
    wchar_t text[kGuidTextLength];
    return StringFromGUID2(guid, text, kGuidTextLength) != 0 ? std::wstring(text) : std::wstring();
}

HRESULT SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the closing zero: a GUID's 38 characters take 39 * 2 = 78
    // bytes.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return FromWin32(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes));
}

// A REG_SZ value; false when it is missing, of another type or too long.
bool GetString(HKEY key, const wchar_t* name, std::wstring* value) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD type = 0;
    // One character is held back for the zero written below, since a registry string may be stored
    // without one. That leaves 259 characters; a longer value makes the query fail.
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    // A GUID stored with its zero gives 78 bytes and index 39, just after that zero; stored
    // without it, 76 bytes and index 38, where the zero is needed.
    buffer[bytes / sizeof(wchar_t)] = 0;
    *value = buffer;
    return true;
}

// A missing or unreadable Subtype counts as not ours. Case is ignored, so a GUID written in small
// letters still matches.
bool NamesOurSubtype(HKEY key) {
    std::wstring subtype;
    return GetString(key, L"Subtype", &subtype) && _wcsicmp(subtype.c_str(), GuidText(MEDIASUBTYPE_QuorMatroska).c_str()) == 0;
}

// Deletes `path` when it holds neither values nor subkeys.
void DeleteKeyIfEmpty(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
    DWORD subkeys = 0, values = 0;
    const LONG error = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                        nullptr, nullptr, nullptr);
    // Closed before the deletion, because a key with an open handle is only marked for deletion
    // until the last handle closes.
    RegCloseKey(key);
    // The values must be counted here: RegDeleteKeyExW refuses a key that has subkeys but would
    // delete one that has values.
    if (error == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyExW(root, path.c_str(), view, 0);
}

// Our own keys under HKLM\Software, deepest first, each only when empty.
void PruneOwnKeys() {
    DeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, kReplacedKey, kOwnView);
    DeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, RegistrySettings::kKeyPath, kOwnView);
    DeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, kVendorKey, kOwnView);
}

std::wstring ReplacedPath(const wchar_t* extension) { return std::wstring(kReplacedKey) + L"\\" + extension; }

// Keeps another product's values of an extension, once: a second
// registration over our own finds the key ours and keeps nothing.
HRESULT KeepReplaced(const wchar_t* extension, HKEY extensionKey) {
    std::wstring kept[3];
    bool any = false;
    // GetString stands left of || so that it runs for all three values; with `any` first, the
    // reading would stop after the first one found.
    for (int index = 0; index < 3; ++index) any = GetString(extensionKey, kExtensionValues[index], &kept[index]) || any;
    // What was kept of an earlier owner is not the owner now.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, ReplacedPath(extension).c_str(), kOwnView, 0);
    // A key just created, or one without these values, leaves nothing to keep.
    if (!any) return S_OK;
    HKEY replaced = nullptr;
    HRESULT hr = FromWin32(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ReplacedPath(extension).c_str(), 0, nullptr, 0,
                                           KEY_WRITE | kOwnView, nullptr, &replaced, nullptr));
    for (int index = 0; index < 3 && SUCCEEDED(hr); ++index) {
        // A value the earlier owner did not have is not written, so unregistering will not invent
        // it.
        if (!kept[index].empty()) hr = SetString(replaced, kExtensionValues[index], kept[index]);
    }
    if (replaced != nullptr) RegCloseKey(replaced);
    return hr;
}

HRESULT RegisterExtension(const wchar_t* extension) {
    const std::wstring path = std::wstring(kExtensionsKey) + extension;
    HKEY key = nullptr;
    HRESULT hr = FromWin32(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                           nullptr, &key, nullptr));
    if (FAILED(hr)) return hr;
    // This must come before the writes below, which overwrite the very values to be kept. If
    // keeping them fails, the key is left as it was found.
    if (!NamesOurSubtype(key)) hr = KeepReplaced(extension, key);
    if (SUCCEEDED(hr)) hr = SetString(key, kExtensionValues[0], GuidText(CLSID_AsyncReader));
    if (SUCCEEDED(hr)) hr = SetString(key, kExtensionValues[1], GuidText(MEDIATYPE_Stream));
    if (SUCCEEDED(hr)) hr = SetString(key, kExtensionValues[2], GuidText(MEDIASUBTYPE_QuorMatroska));
    RegCloseKey(key);
    return hr;
}

HRESULT UnregisterExtension(const wchar_t* extension) {
    const std::wstring path = std::wstring(kExtensionsKey) + extension;
    const std::wstring replacedPath = ReplacedPath(extension);
    HKEY key = nullptr;
    HRESULT hr = S_OK;
    // When the extension's key is gone there is nothing to put back; `hr` stays S_OK and the kept
    // copy is dropped below.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) == ERROR_SUCCESS) {
        const bool ours = NamesOurSubtype(key);
        if (ours) {
            // All three go before the kept ones return, so none of ours stays beside them. If the
            // earlier owner had only a Source Filter, just that one is there afterwards.
            for (const wchar_t* name : kExtensionValues) RegDeleteValueW(key, name);
            HKEY replaced = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, replacedPath.c_str(), 0, KEY_READ | kOwnView, &replaced) ==
                ERROR_SUCCESS) {
                for (const wchar_t* name : kExtensionValues) {
                    std::wstring value;
                    if (GetString(replaced, name, &value) && SUCCEEDED(hr)) hr = SetString(key, name, value);
                }
                RegCloseKey(replaced);
            }
        }
        RegCloseKey(key);
        // The key goes only if nothing was put back and nobody else stored anything in it.
        // Ownership was noted in `ours` beforehand, since the Subtype that proves it has been
        // deleted by now.
        if (ours) DeleteKeyIfEmpty(HKEY_CLASSES_ROOT, path);
    }
    // Put back, or another product's since we took it: what we kept is done with either way.
    if (SUCCEEDED(hr)) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, replacedPath.c_str(), kOwnView, 0);
    return hr;
}

std::wstring PatternPath() {
    return std::wstring(L"Media Type\\") + GuidText(MEDIATYPE_Stream) + L"\\" + GuidText(MEDIASUBTYPE_QuorMatroska);
}

}  // namespace

// Writes the pattern first, then the four Matroska extensions. After a failure the remaining
// extensions are skipped and that error is returned; what was already written stays.
HRESULT FileTypeRegistration::RegisterFileTypes() {
    HKEY key = nullptr;
    HRESULT hr = FromWin32(RegCreateKeyExW(HKEY_CLASSES_ROOT, PatternPath().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                           &key, nullptr));
    if (FAILED(hr)) return hr;
    hr = SetString(key, L"0", kCheckBytes);
    if (SUCCEEDED(hr)) hr = SetString(key, kSourceFilterValue, GuidText(CLSID_AsyncReader));
    RegCloseKey(key);
    for (const wchar_t* extension : kMatroskaExtensions) {
        if (SUCCEEDED(hr)) hr = RegisterExtension(extension);
    }
    return hr;
}

HRESULT FileTypeRegistration::UnregisterFileTypes() {
    HRESULT result = S_OK;
    for (const wchar_t* extension : kMatroskaExtensions) {
        const HRESULT hr = UnregisterExtension(extension);
        // The loop goes on after a failure so that the other extensions are still removed; the
        // first error is the one returned.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    // The pattern's key is named by our own subtype: all of it is ours.
    const LONG error = RegDeleteKeyW(HKEY_CLASSES_ROOT, PatternPath().c_str());
    // A pattern key that is already missing counts as removed, so unregistering twice is no error.
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && SUCCEEDED(result)) result = FromWin32(error);
    // Has to come last: kReplacedKey is not empty until the kept copies of the extensions below it
    // are deleted.
    PruneOwnKeys();
    return result;
}

// The setting is switched on only after the extension is registered, so a failure there leaves the
// setting untouched.
HRESULT FileTypeRegistration::RegisterWebM() {
    HRESULT hr = RegisterExtension(kWebMExtension);
    if (FAILED(hr)) return hr;
    HKEY key = nullptr;
    hr = FromWin32(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistrySettings::kKeyPath, 0, nullptr, 0, KEY_WRITE | kOwnView, nullptr, &key, nullptr));
    if (FAILED(hr)) return hr;
    const DWORD on = 1;
    hr = FromWin32(RegSetValueExW(key, RegistrySettings::kOpenWebMValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on)));
    RegCloseKey(key);
    return hr;
}

// Removes the setting as well, but only when it is a REG_DWORD of 1, the value RegisterWebM
// writes; a 0 or another type stays. The result tells of the extension alone, and the setting is
// dealt with even if that part failed.
HRESULT FileTypeRegistration::UnregisterWebM() {
    const HRESULT hr = UnregisterExtension(kWebMExtension);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RegistrySettings::kKeyPath, 0, KEY_READ | KEY_WRITE | kOwnView, &key) ==
        ERROR_SUCCESS) {
        DWORD value = 0, type = 0, bytes = sizeof(value);
        if (RegQueryValueExW(key, RegistrySettings::kOpenWebMValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && value == 1) {
            RegDeleteValueW(key, RegistrySettings::kOpenWebMValue);
        }
        RegCloseKey(key);
    }
    PruneOwnKeys();
    return hr;
}

// Unlike UnregisterWebM this leaves the setting alone. While that value exists its key is not
// empty, so the pruning keeps the key too.
HRESULT FileTypeRegistration::UnregisterWebMExtension() {
    const HRESULT hr = UnregisterExtension(kWebMExtension);
    PruneOwnKeys();
    return hr;
}
