// The splitter's IMKVTimeline: the parser's editions and timeline; an
// edition is presented through a seek.

#include "CMKVTimelineInfo.h"
#include "QuorMKVSplitter.h"

// The queries in this group forward to CMKVTimelineInfo without taking a lock, and hand on
// whatever GetParser returns, null included.
STDMETHODIMP QuorMKVSplitter::GetEditionCount(int32_t* count) {
    return CMKVTimelineInfo::GetEditionCount(GetParser(), count);
}

STDMETHODIMP QuorMKVSplitter::GetEdition(int32_t index, MKV_EDITION_FACTS* facts) {
    return CMKVTimelineInfo::GetEdition(GetParser(), index, facts);
}

STDMETHODIMP QuorMKVSplitter::GetEditionName(int32_t index, LPWSTR* name) {
    return CMKVTimelineInfo::GetEditionName(GetParser(), index, name);
}

STDMETHODIMP QuorMKVSplitter::GetPlayedEdition(int32_t* index, int32_t* rule) {
    return CMKVTimelineInfo::GetPlayedEdition(GetParser(), index, rule);
}

// Checks the index against the parser's editions, then leaves selection and seek to
// PresentEdition, the same route the stream list's Enable takes. Choosing an edition therefore
// moves playback to its start.
STDMETHODIMP QuorMKVSplitter::SelectEdition(int32_t index) {
    CMKVParser* parser = GetParser();
    if (parser == nullptr) return E_FAIL;
    // Negative values are refused before the cast to size_t. With three editions 0 to 2 pass,
    // while -1 and 3 give E_INVALIDARG.
    if (index < 0 || static_cast<size_t>(index) >= parser->GetEditions().size()) return E_INVALIDARG;
    // PresentEdition takes FilterLock and fetches the parser again, so the pointer checked above
    // is not carried over.
    return PresentEdition(static_cast<size_t>(index));
}

STDMETHODIMP QuorMKVSplitter::GetPieceCount(int32_t* count) {
    return CMKVTimelineInfo::GetPieceCount(GetParser(), count);
}

STDMETHODIMP QuorMKVSplitter::GetPiece(int32_t index, MKV_TIMELINE_PIECE* piece) {
    return CMKVTimelineInfo::GetPiece(GetParser(), index, piece);
}

STDMETHODIMP QuorMKVSplitter::GetLinkedSegmentCount(int32_t* count) {
    return CMKVTimelineInfo::GetLinkedSegmentCount(GetParser(), count);
}

STDMETHODIMP QuorMKVSplitter::GetLinkedSegment(int32_t index, MKV_LINKED_SEGMENT* facts, LPWSTR* path) {
    return CMKVTimelineInfo::GetLinkedSegment(GetParser(), index, facts, path);
}
