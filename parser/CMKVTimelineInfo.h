#pragma once
// The methods behind IMKVTimeline: the file's editions, the one presented
// and the pieces of its timeline. The filter forwards each call with its
// current parser (null when it has none); every method then returns E_FAIL,
// after E_POINTER for a null out pointer. Results as include/IMKVTimeline.h
// declares them. Presenting an edition needs a seek, which is the filter's.

#include <string>
#include <vector>

#include "CMKVParser.h"
#include "../include/IMKVTimeline.h"

class CMKVTimelineInfo {
public:
    static HRESULT GetEditionCount(const CMKVParser* parser, int32_t* count);
    static HRESULT GetEdition(const CMKVParser* parser, int32_t index, MKV_EDITION_FACTS* facts);
    static HRESULT GetEditionName(const CMKVParser* parser, int32_t index, LPWSTR* name);
    static HRESULT GetPlayedEdition(const CMKVParser* parser, int32_t* index, int32_t* rule);
    static HRESULT GetPieceCount(const CMKVParser* parser, int32_t* count);
    static HRESULT GetPiece(const CMKVParser* parser, int32_t index, MKV_TIMELINE_PIECE* piece);
    static HRESULT GetLinkedSegmentCount(const CMKVParser* parser, int32_t* count);
    static HRESULT GetLinkedSegment(const CMKVParser* parser, int32_t index, MKV_LINKED_SEGMENT* facts, LPWSTR* path);

    // The editions IAMStreamSelect lists, in file order: every one not
    // flagged hidden and the default one, when that leaves more than one to
    // choose from; else none.
    static std::vector<size_t> ListedEditions(const CMKVParser& parser);
    // The name a player shows for an edition (IMKVTimeline::GetEditionName).
    static std::u16string EditionName(const CMKVParser& parser, size_t edition);
};
