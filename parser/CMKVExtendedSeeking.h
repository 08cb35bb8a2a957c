#pragma once
// The methods behind IAMExtendedSeeking: the file's chapters as markers,
// numbered from 1 in time order as players count them, their times in
// seconds on the timeline the pins' samples carry. The filter forwards each
// call with its current parser (null when it has none); every method then
// returns E_FAIL, and E_POINTER for a null out pointer, checked first.

#include "CMKVParser.h"

class CMKVExtendedSeeking {
public:
    // AM_EXSEEK_CANSEEK when a start can be found for any time (a cue index,
    // the index of Clusters or a duration to estimate from),
    // AM_EXSEEK_MARKERSEEK when there are chapters.
    static HRESULT GetCapabilities(CMKVParser* parser, LONG* capabilities);
    static HRESULT GetMarkerCount(CMKVParser* parser, LONG* count);
    // The chapter holding `position` (100 ns, the pins' timeline): the last
    // to start at or before it that has not ended by then. 0 and S_FALSE
    // when none does.
    static HRESULT GetCurrentMarker(CMKVParser* parser, REFERENCE_TIME position, LONG* marker);
    // E_INVALIDARG for a number outside 1 to the count.
    static HRESULT GetMarkerTime(CMKVParser* parser, LONG marker, double* seconds);
    // The chapter's title as a BSTR the caller frees (SysFreeString), from
    // PickDisplay's display; an untitled chapter gives an empty one. E_INVALIDARG for a number outside
    // 1 to the count; E_OUTOFMEMORY.
    static HRESULT GetMarkerName(CMKVParser* parser, LONG marker, BSTR* name);

    // The display of a chapter or an edition shown in the user's language:
    // the first in the language of the audio track delivered (any form of
    // it), else in the earliest preferred audio language that one has (as
    // the settings match tracks), else the first; null when there is none.
    // A display's language is its BCP 47 tags, else its ISO 639-2 codes.
    static const DisplayRecord* PickDisplay(const CMKVParser& parser, const std::vector<DisplayRecord>& displays);

    // A marked chapter's start on the pins' timeline, 100 ns (0 for one
    // before the first Cluster; a virtual timeline's marks are on it already).
    static REFERENCE_TIME MarkerStart(const CMKVParser& parser, const ChapterRecord& chapter);

private:
    // The marked chapters; false without a file.
    static bool ChaptersOf(const CMKVParser* parser, std::vector<ChapterRecord>* chapters);
};
