#pragma once
// The methods behind IMKVFileInfo: every TrackEntry of the file in file
// order, played or not, the choice of each kind's track and the Segment's
// facts. The filter forwards each call with its current parser (null when
// it has none); every method then returns E_FAIL, after E_POINTER for a
// null out pointer. Results as include/IMKVFileInfo.h declares them.

#include "CMKVParser.h"
#include "../include/IMKVFileInfo.h"

class CMKVFileInfo {
public:
    static HRESULT GetFileFacts(const CMKVParser* parser, MKV_FILE_FACTS* facts);
    static HRESULT GetTrackCount(const CMKVParser* parser, int32_t* count);
    static HRESULT GetTrack(const CMKVParser* parser, int32_t position, MKV_TRACK_FACTS* facts);
    static HRESULT GetTrackString(const CMKVParser* parser, int32_t position, int32_t which, LPWSTR* text);
    static HRESULT GetTrackEncoding(const CMKVParser* parser, int32_t position, int32_t encoding,
                                    MKV_CONTENT_ENCODING* facts);
    static HRESULT GetChoice(const CMKVParser* parser, int32_t kind, int32_t* rule, LPWSTR* language);

    // A copy of `value` for the caller to free with CoTaskMemFree; S_FALSE
    // and null for an empty one; E_OUTOFMEMORY.
    static HRESULT CopyString(const std::u16string& value, LPWSTR* text);
    // The header's UTF-8 strings as UTF-16.
    static std::u16string Widen(const std::string& value);

    // One TrackEntry as the header scan saw it, with its record when the
    // splitter read one.
    struct Entry {
        const TrackEntryDescription* Description = nullptr;  // null only for a record without one
        const TrackInfo* Record = nullptr;                     // null for an entry left out
        int32_t Index = -1;                                    // among the records of its kind
        bool Chosen = false;
    };
    // The file's entries in file order: the records, with the entries left
    // out between them where the header holds them.
    static std::vector<Entry> Entries(const CMKVParser& parser);
};
