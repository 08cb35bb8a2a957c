// IMKVSettings on the filter: the user's settings for the files it loads next.

#include <cstring>
#include <string>

#include "CAutoLock.h"
#include "QuorMKVSplitter.h"

namespace {

// The capacity includes the terminator: a text of 7 characters needs 8, and 7 gives E_INVALIDARG
// with the caller's buffer left untouched.
HRESULT CopyList(const std::vector<std::string>& languages, char* list, int32_t capacity) {
    if (list == nullptr) return E_POINTER;
    const std::string text = TrackPreferences::FormatLanguageList(languages);
    // The negative test has to come first, since the cast would turn -1 into a huge capacity that
    // passes.
    if (capacity < 0 || static_cast<size_t>(capacity) < text.size() + 1) return E_INVALIDARG;
    std::memcpy(list, text.c_str(), text.size() + 1);
    return S_OK;
}

// The setting is assigned only after the whole list has parsed, so a rejected list leaves the
// earlier value in place.
HRESULT ParseList(const char* list, std::optional<std::vector<std::string>>* setting) {
    if (list == nullptr) return E_POINTER;
    std::vector<std::string> languages;
    // A bounded look: a list without a terminator is not read past the limit.
    const size_t length = strnlen(list, TrackPreferences::kMaxListLength + 1);
    // A list that is too long or has no terminator arrives here as kMaxListLength + 1 characters,
    // one more than the longest list taken.
    if (!TrackPreferences::ParseLanguageList(std::string(list, length), &languages)) return E_INVALIDARG;
    *setting = languages;
    return S_OK;
}

}  // namespace

STDMETHODIMP QuorMKVSplitter::GetAudioLanguages(char* list, int32_t capacity) {
    CAutoLock lock(&FilterLock);
    // Getters read InForce() while setters write to Explicit, whose language lists are optional: a
    // list never set stays distinct from one set to empty.
    return CopyList(Settings.InForce().AudioLanguages, list, capacity);
}

STDMETHODIMP QuorMKVSplitter::SetAudioLanguages(const char* list) {
    CAutoLock lock(&FilterLock);
    return ParseList(list, &Settings.Explicit.AudioLanguages);
}

STDMETHODIMP QuorMKVSplitter::GetSubtitleLanguages(char* list, int32_t capacity) {
    CAutoLock lock(&FilterLock);
    return CopyList(Settings.InForce().SubtitleLanguages, list, capacity);
}

STDMETHODIMP QuorMKVSplitter::SetSubtitleLanguages(const char* list) {
    CAutoLock lock(&FilterLock);
    return ParseList(list, &Settings.Explicit.SubtitleLanguages);
}

STDMETHODIMP QuorMKVSplitter::GetSubtitleMode(int32_t* mode) {
    if (mode == nullptr) return E_POINTER;
    CAutoLock lock(&FilterLock);
    *mode = static_cast<int32_t>(Settings.InForce().Subtitles);
    return S_OK;
}

STDMETHODIMP QuorMKVSplitter::SetSubtitleMode(int32_t mode) {
    // Unknown numbers are refused before the cast below, so no value without an enumerator is
    // stored. The check needs no lock because it touches only the argument.
    switch (mode) {
    case MKV_SUBTITLE_MODE_FILE:
    case MKV_SUBTITLE_MODE_FORCED:
    case MKV_SUBTITLE_MODE_LANGUAGE:
        break;
    default:
        return E_INVALIDARG;
    }
    CAutoLock lock(&FilterLock);
    Settings.Explicit.Subtitles = static_cast<SubtitleMode>(mode);
    return S_OK;
}

STDMETHODIMP QuorMKVSplitter::GetOpenWebM(int32_t* open) {
    if (open == nullptr) return E_POINTER;
    CAutoLock lock(&FilterLock);
    *open = Settings.InForce().OpenWebM ? 1 : 0;
    return S_OK;
}

STDMETHODIMP QuorMKVSplitter::SetOpenWebM(int32_t open) {
    CAutoLock lock(&FilterLock);
    // Any nonzero value is stored as true, so 5 and 1 have the same effect.
    Settings.Explicit.OpenWebM = open != 0;
    return S_OK;
}

// GetSubtitleMode and SetSubtitleMode convert with a plain cast, which is right only while both
// enumerations share their numbers. Renumbering one of them stops the build here.
static_assert(MKV_SUBTITLE_MODE_FILE == static_cast<int32_t>(SubtitleMode::File) &&
                  MKV_SUBTITLE_MODE_FORCED == static_cast<int32_t>(SubtitleMode::Forced) &&
                  MKV_SUBTITLE_MODE_LANGUAGE == static_cast<int32_t>(SubtitleMode::Language),
              "the interface's subtitle modes are the parser's");
// The extra one is the terminator that CopyList demands room for.
static_assert(MKV_LANGUAGE_LIST_CAPACITY == TrackPreferences::kMaxListLength + 1,
              "the interface's list capacity holds the longest list taken");
