#pragma once
// The Quor Matroska Splitter's user settings, as a player or a settings
// page reaches them through the filter's QueryInterface: the preferred audio
// and subtitle languages, how the subtitle track is chosen, and whether WebM
// files are opened. C++, COM calling convention, the methods in their binary
// slot order.
//
// A setting made here holds for every file the filter loads afterwards (the
// file already open keeps its tracks). A setting not made here is, on
// Windows, read when a file is loaded from the registry: the values of
// HKEY_CURRENT_USER\Software\Quor\Matroska Splitter, else of the same key
// under HKEY_LOCAL_MACHINE, else the defaults; a malformed value counts as
// absent. The Get methods report the settings in force for the next file.
//
//   AudioLanguages     REG_SZ     comma-separated, earliest first ("jpn,en")
//   SubtitleLanguages  REG_SZ     the same
//   SubtitleMode       REG_SZ     file | forced | language
//   OpenWebM           REG_DWORD  0 or 1
//
// A language is an ISO 639-2 code (either form), an ISO 639-1 code or a
// BCP 47 tag; a preference matches a track of the same language in any form,
// and one with a region ("pt-BR") only tracks tagged with that region.

#include <stdint.h>

#ifdef _WIN32
#include <objbase.h>
#define QUOR_MKV_SETTINGS_INTERFACE(iid) MIDL_INTERFACE(iid)
#else
#include "DirectShowSdk.h"
#define QUOR_MKV_SETTINGS_INTERFACE(iid) struct
#endif

// {C71E0732-ACEA-4213-8982-BBC0401BFA5B}
static const IID IID_IMKVSettings = {0xC71E0732, 0xACEA, 0x4213, {0x89, 0x82, 0xBB, 0xC0, 0x40, 0x1B, 0xFA, 0x5B}};

// A buffer this large holds any language list, its terminator included.
#define MKV_LANGUAGE_LIST_CAPACITY 256

// Subtitle modes of GetSubtitleMode and SetSubtitleMode.
enum {
    // The file's choice: its last subtitle track flagged default, else its first. The default.
    MKV_SUBTITLE_MODE_FILE = 0,
    // The first forced track in the chosen audio track's language (when that
    // language is unknown, the first forced track); when there is none, no
    // subtitle track is delivered: the "~Subtitle" pin is there, with the
    // type of the file's choice, and sends only its end of stream;
    // IAMStreamSelect lists the subtitle streams with none enabled, and
    // GetCurrentSubtitleTrack gives -1, until one is selected.
    MKV_SUBTITLE_MODE_FORCED = 1,
    // The first track in the earliest preferred subtitle language that any
    // track has; else as MKV_SUBTITLE_MODE_FORCED, but the file's choice
    // where no forced track fits.
    MKV_SUBTITLE_MODE_LANGUAGE = 2,
};

QUOR_MKV_SETTINGS_INTERFACE("C71E0732-ACEA-4213-8982-BBC0401BFA5B")
IMKVSettings : public IUnknown {
public:
    // The preferred audio languages, comma-separated, earliest first, into
    // `list` (zero-terminated; "" for none). E_POINTER for a null pointer;
    // E_INVALIDARG when `capacity` is too small for it.
    virtual HRESULT STDMETHODCALLTYPE GetAudioLanguages(char* list, int32_t capacity) = 0;
    // E_POINTER for a null pointer; E_INVALIDARG, nothing changed, for a
    // list longer than MKV_LANGUAGE_LIST_CAPACITY - 1 or with an item that is
    // no language code. Spaces around the items are ignored; "" prefers none.
    virtual HRESULT STDMETHODCALLTYPE SetAudioLanguages(const char* list) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleLanguages(char* list, int32_t capacity) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleLanguages(const char* list) = 0;
    // An MKV_SUBTITLE_MODE_ value. E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetSubtitleMode(int32_t* mode) = 0;
    // E_INVALIDARG for a value that is no MKV_SUBTITLE_MODE_.
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleMode(int32_t mode) = 0;
    // 1 when files whose DocType is "webm" are opened as Matroska, else 0
    // (the default: they are refused). E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetOpenWebM(int32_t* open) = 0;
    // Any value but 0 turns it on.
    virtual HRESULT STDMETHODCALLTYPE SetOpenWebM(int32_t open) = 0;
};

#if defined(_WIN32) && defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(IMKVSettings, 0xC71E0732, 0xACEA, 0x4213, 0x89, 0x82, 0xBB, 0xC0, 0x40, 0x1B, 0xFA, 0x5B)
#endif

#undef QUOR_MKV_SETTINGS_INTERFACE
