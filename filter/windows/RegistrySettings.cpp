/*
 * Loads the splitter's settings from the registry and saves them there. Read visits the user's
 * root and then the machine's, opening a SettingsKey on each; small readers turn each raw value
 * into a typed optional, where empty means absent or malformed and lets the next root supply it.
 * Write goes to the user's root alone, in the text forms that the readers parse. Outside Windows
 * both are stubs.
 */
#include "RegistrySettings.h"

#ifdef _WIN32
#include <windows.h>
#endif

const wchar_t RegistrySettings::kKeyPath[] = L"Software\\Quor\\Matroska Splitter";
const wchar_t RegistrySettings::kAudioLanguagesValue[] = L"AudioLanguages";
const wchar_t RegistrySettings::kSubtitleLanguagesValue[] = L"SubtitleLanguages";
const wchar_t RegistrySettings::kSubtitleModeValue[] = L"SubtitleMode";
const wchar_t RegistrySettings::kOpenWebMValue[] = L"OpenWebM";

#ifdef _WIN32

namespace {

// A REG_SZ of plain ASCII, at most this many characters: a longer or
// other value is no setting of ours.
constexpr DWORD kMaxTextLength = static_cast<DWORD>(TrackPreferences::kMaxListLength);

// Owns one open key for reading. A key that cannot be opened is held as null and makes every
// lookup empty, so callers treat a missing key like a key without values. Copying is deleted
// because two owners would close the same handle.
class SettingsKey {
public:
    explicit SettingsKey(HKEY root) {
        if (RegOpenKeyExW(root, RegistrySettings::kKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &Key) != ERROR_SUCCESS)
            Key = nullptr;
    }
    ~SettingsKey() {
        if (Key != nullptr) RegCloseKey(Key);
    }
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    std::optional<std::string> Text(const wchar_t* name) const {
        if (Key == nullptr) return std::nullopt;
        wchar_t buffer[kMaxTextLength + 2] = {};
        DWORD type = 0;
        DWORD size = sizeof(buffer) - sizeof(wchar_t);  // room for a terminator the value may lack
        // A value too big for the buffer makes the call fail with ERROR_MORE_DATA, so it is
        // refused whole instead of being cut short.
        if (RegQueryValueExW(Key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        std::string text;
        // The call has set size to the bytes it read, hence the division. The loop also ends at a
        // terminator, which the stored size usually includes.
        for (DWORD index = 0; index < size / sizeof(wchar_t) && buffer[index] != 0; ++index) {
            if (buffer[index] > 0x7E || buffer[index] < 0x20) return std::nullopt;
            text.push_back(static_cast<char>(buffer[index]));
        }
        return text;
    }

    std::optional<DWORD> Number(const wchar_t* name) const {
        if (Key == nullptr) return std::nullopt;
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof value;
        // The size is tested as well as the type, since the registry does not force a REG_DWORD to
        // hold four bytes.
        if (RegQueryValueExW(Key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof value)
            return std::nullopt;
        return value;
    }

private:
    HKEY Key = nullptr;
};

std::optional<std::vector<std::string>> LanguageList(const SettingsKey& key, const wchar_t* name) {
    const std::optional<std::string> text = key.Text(name);
    std::vector<std::string> languages;
    if (!text || !TrackPreferences::ParseLanguageList(*text, &languages)) return std::nullopt;
    return languages;
}

std::optional<SubtitleMode> Mode(const SettingsKey& key) {
    const std::optional<std::string> text = key.Text(RegistrySettings::kSubtitleModeValue);
    SubtitleMode mode = SubtitleMode::File;
    if (!text || !TrackPreferences::ParseSubtitleMode(*text, &mode)) return std::nullopt;
    return mode;
}

std::optional<bool> WebM(const SettingsKey& key) {
    const std::optional<DWORD> value = key.Number(RegistrySettings::kOpenWebMValue);
    // A 2 is not read as true: it counts as malformed, and the other root may decide.
    if (!value || *value > 1) return std::nullopt;
    return *value == 1;
}

}  // namespace

PartialSettings RegistrySettings::Read() {
    PartialSettings settings;
    // The user's own values first; the machine's fill what the user's lack.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const SettingsKey key(root);
        // These tests ask whether a value was found, not what it is. A user's OpenWebM of 0 is a
        // found false, so a machine default of 1 does not replace it.
        if (!settings.AudioLanguages) settings.AudioLanguages = LanguageList(key, kAudioLanguagesValue);
        if (!settings.SubtitleLanguages) settings.SubtitleLanguages = LanguageList(key, kSubtitleLanguagesValue);
        if (!settings.Subtitles) settings.Subtitles = Mode(key);
        if (!settings.OpenWebM) settings.OpenWebM = WebM(key);
    }
    return settings;
}

namespace {

LONG SetText(HKEY key, const wchar_t* name, const std::string& text) {
    const std::wstring wide(text.begin(), text.end());  // the settings are ASCII
    // The size is in bytes and includes the terminator: "jpn" is stored as (3 + 1) * 2 = 8 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

HRESULT RegistrySettings::Write(const TrackPreferences& preferences) {
    HKEY key = nullptr;
    // Creates the key on first use and opens it otherwise, asking for no more than the right to
    // set values.
    LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                  &key, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    const DWORD webm = preferences.OpenWebM ? 1 : 0;
    // The chain stops at the first failure with its code in status. Values written before it stay,
    // so a failed Write can leave old and new settings side by side.
    if ((status = SetText(key, kAudioLanguagesValue, TrackPreferences::FormatLanguageList(preferences.AudioLanguages))) ==
            ERROR_SUCCESS &&
        (status = SetText(key, kSubtitleLanguagesValue,
                          TrackPreferences::FormatLanguageList(preferences.SubtitleLanguages))) == ERROR_SUCCESS &&
        (status = SetText(key, kSubtitleModeValue, TrackPreferences::SubtitleModeName(preferences.Subtitles))) ==
            ERROR_SUCCESS) {
        status = RegSetValueExW(key, kOpenWebMValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&webm), sizeof webm);
    }
    // Reached after success and failure alike, so the handle is closed on both paths.
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

#else

PartialSettings RegistrySettings::Read() { return PartialSettings(); }

HRESULT RegistrySettings::Write(const TrackPreferences&) { return E_NOTIMPL; }

#endif
