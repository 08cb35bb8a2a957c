#pragma once
// The user's settings as the registry holds them on Windows: the values of
// HKEY_CURRENT_USER\Software\Quor\Matroska Splitter, else of the same key
// under HKEY_LOCAL_MACHINE (an administrator's default), value by value. On
// Linux nothing is stored: Read finds nothing.

#include <optional>
#include <string>
#include <vector>

#include "DirectShowSdk.h"
#include "TrackPreferences.h"

// Some of the settings: those a store holds, or those set through the
// filter's IMKVSettings.
struct PartialSettings {
    std::optional<std::vector<std::string>> AudioLanguages;
    std::optional<std::vector<std::string>> SubtitleLanguages;
    std::optional<SubtitleMode> Subtitles;
    std::optional<bool> OpenWebM;
};

class RegistrySettings {
public:
    // Each value that is well-formed: a REG_SZ language list as
    // TrackPreferences::ParseLanguageList reads it, a REG_SZ subtitle mode,
    // a REG_DWORD OpenWebM of 0 or 1. A value that is absent or malformed in
    // HKCU is taken from HKLM; one that is in neither stays unset. The 64-bit
    // view of the registry on 64-bit Windows, for both DLLs.
    static PartialSettings Read();
    // Stores every setting under HKEY_CURRENT_USER, as Read reads them. The
    // first failing registry call's code; E_NOTIMPL on Linux.
    static HRESULT Write(const TrackPreferences& preferences);

    // The key under both roots, and the names of its values.
    static const wchar_t kKeyPath[];
    static const wchar_t kAudioLanguagesValue[];
    static const wchar_t kSubtitleLanguagesValue[];
    static const wchar_t kSubtitleModeValue[];
    static const wchar_t kOpenWebMValue[];
};
