/*
 * Answers queries about a file's editions, the pieces of its current timeline and its linked
 * segments by copying the parser's records into the caller's structures. The queries check the out
 * pointers first, then that there is a parser with a demuxer, then any index and structure size.
 * ListedEditions and EditionName also serve CMKVStreamSelect, which puts the listed editions after
 * the track streams; GetEdition makes the reverse calculation to report an edition's stream index.
 * The parser is read through const access throughout.
 */
#include "CMKVTimelineInfo.h"

#include <algorithm>
#include <cstring>

#include "CMKVExtendedSeeking.h"
#include "CMKVFileInfo.h"
#include "CMKVStreamSelect.h"

namespace {

constexpr char16_t kOrderedSuffix[] = u", ordered";

}  // namespace

std::vector<size_t> CMKVTimelineInfo::ListedEditions(const CMKVParser& parser) {
    const std::vector<EditionRecord>& editions = parser.GetEditions();
    // The default edition is listed even when hidden; without a demuxer, index 0 takes its place.
    const size_t defaultEdition = parser.GetDemux() != nullptr ? parser.GetDemux()->GetMetadata().DefaultEdition : 0;
    std::vector<size_t> listed;
    for (size_t index = 0; index < editions.size(); ++index) {
        // The stored values are indexes among all the file's editions, so they can have gaps: with
        // three editions, the second hidden and not the default, the list is {0, 2}.
        if (!editions[index].Hidden || index == defaultEdition) listed.push_back(index);
    }
    // A menu of one is no choice.
    if (listed.size() < 2) listed.clear();
    return listed;
}

// `edition` must be a valid index among the file's editions; GetEditionName checks this, and
// ListedEditions yields no others. The sources are tried in turn, each one just when the name is
// still empty: the edition's own display, a title matching its Uid, then a number.
std::u16string CMKVTimelineInfo::EditionName(const CMKVParser& parser, size_t edition) {
    const EditionRecord& record = parser.GetEditions()[edition];
    std::u16string name;
    if (const DisplayRecord* display = CMKVExtendedSeeking::PickDisplay(parser, record.Displays)) name = display->String;
    if (name.empty() && record.Uid != 0) {
        for (const auto& title : parser.GetDemux()->GetMetadata().EditionTitles) {
            // An empty title does not end the search, so a later one for the same Uid can still
            // supply the name.
            if (title.first == record.Uid && !title.second.empty()) {
                name = title.second;
                break;
            }
        }
    }
    // Numbered from one: an unnamed ordered edition at index 1 becomes "Edition 2, ordered".
    if (name.empty()) name = CMKVFileInfo::Widen("Edition " + std::to_string(edition + 1));
    if (record.Ordered) name += kOrderedSuffix;
    return name;
}

// Hidden editions count as well, so the result can be larger than the number of editions in the
// stream list.
HRESULT CMKVTimelineInfo::GetEditionCount(const CMKVParser* parser, int32_t* count) {
    if (count == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    *count = static_cast<int32_t>(parser->GetEditions().size());
    return S_OK;
}

HRESULT CMKVTimelineInfo::GetEdition(const CMKVParser* parser, int32_t index, MKV_EDITION_FACTS* facts) {
    if (facts == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    const std::vector<EditionRecord>& editions = parser->GetEditions();
    // The caller sets cbSize before the call. A larger size is accepted, and just the part this
    // structure defines is filled.
    if (index < 0 || static_cast<size_t>(index) >= editions.size() || facts->cbSize < sizeof(MKV_EDITION_FACTS))
        return E_INVALIDARG;
    const EditionRecord& edition = editions[static_cast<size_t>(index)];
    // Kept aside because the memset clears cbSize with the rest.
    const uint32_t size = facts->cbSize;
    std::memset(facts, 0, sizeof(MKV_EDITION_FACTS));
    facts->cbSize = size;
    facts->Flags = (edition.Hidden ? MKV_EDITION_FLAG_HIDDEN : 0) | (edition.Default ? MKV_EDITION_FLAG_DEFAULT : 0) |
                   (edition.Ordered ? MKV_EDITION_FLAG_ORDERED : 0);
    facts->Uid = edition.Uid;
    // Stays -1 for an edition that the stream list leaves out.
    facts->StreamIndex = -1;
    const std::vector<size_t> listed = ListedEditions(*parser);
    const auto found = std::find(listed.begin(), listed.end(), static_cast<size_t>(index));
    if (found != listed.end()) {
        // The inverse of CMKVStreamSelect::EditionAt: with three track streams and the listed
        // editions {0, 2}, edition 2 is at position 1 and gets stream index 4.
        facts->StreamIndex = static_cast<int32_t>(CMKVStreamSelect::TrackStreamCount(*parser) + (found - listed.begin()));
    }
    facts->Played = parser->GetPlayedEdition() == static_cast<size_t>(index) ? 1 : 0;
    // The one presented plays what the player sees (its links resolved, a
    // hard-linked chain); another what it would play of this file.
    facts->DurationNs = facts->Played != 0 ? parser->GetDuration()
                        : edition.Ordered ? parser->TimelineOf(static_cast<size_t>(index)).Duration()
                                          : parser->SourceDuration();
    return S_OK;
}

HRESULT CMKVTimelineInfo::GetEditionName(const CMKVParser* parser, int32_t index, LPWSTR* name) {
    if (name == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    if (index < 0 || static_cast<size_t>(index) >= parser->GetEditions().size()) return E_INVALIDARG;
    return CMKVFileInfo::CopyString(EditionName(*parser, static_cast<size_t>(index)), name);
}

// An explicit selection outranks the flag: a selected edition reports SELECTED even if it is also
// flagged default, and FIRST is left for one that is neither.
HRESULT CMKVTimelineInfo::GetPlayedEdition(const CMKVParser* parser, int32_t* index, int32_t* rule) {
    if (index == nullptr || rule == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    const std::vector<EditionRecord>& editions = parser->GetEditions();
    const size_t played = parser->GetPlayedEdition();
    // An index outside the editions, as in a file that has none, means no edition is played; that
    // is a result with S_OK, not an error.
    if (played >= editions.size()) {
        *index = -1;
        *rule = MKV_EDITION_RULE_NONE;
        return S_OK;
    }
    *index = static_cast<int32_t>(played);
    *rule = parser->WasEditionSelected() ? MKV_EDITION_RULE_SELECTED
            : editions[played].Default   ? MKV_EDITION_RULE_FLAGGED_DEFAULT
                                         : MKV_EDITION_RULE_FIRST;
    return S_OK;
}

HRESULT CMKVTimelineInfo::GetPieceCount(const CMKVParser* parser, int32_t* count) {
    if (count == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    *count = static_cast<int32_t>(parser->GetTimeline().Pieces().size());
    return S_OK;
}

HRESULT CMKVTimelineInfo::GetPiece(const CMKVParser* parser, int32_t index, MKV_TIMELINE_PIECE* piece) {
    if (piece == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    // A local copy of the timeline, which keeps the reference `record` valid until the method
    // returns.
    const Timeline timeline = parser->GetTimeline();
    if (index < 0 || static_cast<size_t>(index) >= timeline.Pieces().size() || piece->cbSize < sizeof(MKV_TIMELINE_PIECE))
        return E_INVALIDARG;
    const TimelinePiece& record = timeline.Pieces()[static_cast<size_t>(index)];
    const uint32_t size = piece->cbSize;
    std::memset(piece, 0, sizeof(MKV_TIMELINE_PIECE));
    piece->cbSize = size;
    const bool unresolved = record.SegmentEditionUid != 0 || record.SourceEndNs == Timeline::kToSegmentEnd;
    // Being left out takes precedence: such a piece reports LEFT_OUT even when it is also
    // unresolved, and PLAYS needs neither to be true.
    piece->State = record.Left ? MKV_PIECE_LEFT_OUT : unresolved ? MKV_PIECE_UNRESOLVED : MKV_PIECE_PLAYS;
    piece->Linked = record.SegmentUuid.empty() ? 0 : 1;
    // Cut to the size of the field; a shorter id is followed by the zeros of the memset, and an
    // empty one copies nothing.
    std::memcpy(piece->SegmentUuid, record.SegmentUuid.data(), std::min(record.SegmentUuid.size(), sizeof piece->SegmentUuid));
    piece->SourceStartNs = record.SourceStartNs;
    piece->SourceEndNs = record.SourceEndNs;
    piece->VirtualStartNs = record.VirtualStartNs;
    return S_OK;
}

HRESULT CMKVTimelineInfo::GetLinkedSegmentCount(const CMKVParser* parser, int32_t* count) {
    if (count == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    *count = static_cast<int32_t>(parser->GetLinks().size());
    return S_OK;
}

HRESULT CMKVTimelineInfo::GetLinkedSegment(const CMKVParser* parser, int32_t index, MKV_LINKED_SEGMENT* facts,
                                           LPWSTR* path) {
    if (facts == nullptr || path == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    const std::vector<CMKVParser::LinkFacts> links = parser->GetLinks();
    if (index < 0 || static_cast<size_t>(index) >= links.size() || facts->cbSize < sizeof(MKV_LINKED_SEGMENT))
        return E_INVALIDARG;
    const CMKVParser::LinkFacts& link = links[static_cast<size_t>(index)];
    *path = nullptr;
    // The string is allocated before `facts` is touched, so a failure leaves the caller's
    // structure as it was. A link without a path still succeeds, with *path null.
    if (!link.Path.empty() && FAILED(CMKVFileInfo::CopyString(link.Path, path))) return E_OUTOFMEMORY;
    const uint32_t size = facts->cbSize;
    std::memset(facts, 0, sizeof(MKV_LINKED_SEGMENT));
    facts->cbSize = size;
    facts->Role = link.Role;
    facts->Status = link.Status;
    std::memcpy(facts->SegmentUuid, link.Uuid.data(), std::min(link.Uuid.size(), sizeof facts->SegmentUuid));
    facts->BytesProbed = link.BytesProbed;
    return S_OK;
}
