/*
 * Presents the parser's marked chapters as numbered markers and picks the title that suits the
 * listener's language. Each marker call takes a fresh copy of the chapter list, so nothing is kept
 * between calls. Chapter times pass through MarkerStart, for starts and ends alike, which puts
 * them on the timeline of the samples. Titles go through PickDisplay, which asks for the delivered
 * audio track's language first and the preference list second.
 */
#include "CMKVExtendedSeeking.h"

#include "CMKVStreamSelect.h"
#include "LanguageTable.h"

namespace {

// Chapters are stored in nanoseconds and REFERENCE_TIME counts 100 ns: 1,500,000,000 ns is
// 15,000,000 units, or 1.5 seconds.
constexpr uint64_t kNanosecondsPerUnit = 100;
constexpr double kUnitsPerSecond = 10000000.0;

// The chapter's end on the same timeline; none when it has no end.
bool MarkerEnd(const CMKVParser& parser, const ChapterRecord& chapter, REFERENCE_TIME* end) {
    // A negative EndNs means no end, and must be caught before the cast to unsigned below.
    if (chapter.EndNs < 0) return false;
    ChapterRecord ending;
    // The end is dressed up as a start so that it gets the same origin shift and the same floor of
    // 0.
    ending.StartNs = static_cast<uint64_t>(chapter.EndNs);
    *end = CMKVExtendedSeeking::MarkerStart(parser, ending);
    return true;
}

// The languages a display is in: its BCP 47 tags where it has some, else its ISO 639-2 codes.
const std::vector<std::string>& LanguagesOf(const DisplayRecord& display) {
    return display.LanguagesBcp47.empty() ? display.Languages : display.LanguagesBcp47;
}

// The first display with a language `matches` takes; null when none.
template <typename Match>
const DisplayRecord* FindDisplay(const std::vector<DisplayRecord>& displays, Match matches) {
    // The order of the displays decides here; a display's own languages only settle whether it
    // qualifies.
    for (const DisplayRecord& display : displays) {
        for (const std::string& language : LanguagesOf(display)) {
            if (matches(language)) return &display;
        }
    }
    return nullptr;
}

// The language of the audio track delivered; empty when none is, or its language is unknown.
std::string DeliveredAudioLanguage(const CMKVParser& parser) {
    const TrackList* records = parser.GetTrackRecords();
    for (int32_t index = 0; records != nullptr && index < records->Count; ++index) {
        const TrackInfo& track = *records->ItemAt(index);
        // The first audio record with the delivered number settles the answer. If its language is
        // not in the table, the result is empty and PickDisplay moves on to the preferences.
        if (track.Kind != MKV_TRACK_AUDIO || track.TrackNumber != parser.GetAudioTrack()) continue;
        const std::string language = CMKVStreamSelect::LanguageOf(parser, track);
        return LanguageTable::FindTag(language) != nullptr ? language : std::string();
    }
    return std::string();
}

}  // namespace

const DisplayRecord* CMKVExtendedSeeking::PickDisplay(const CMKVParser& parser, const std::vector<DisplayRecord>& displays) {
    if (displays.empty()) return nullptr;
    const std::string audio = DeliveredAudioLanguage(parser);
    if (!audio.empty()) {
        if (const DisplayRecord* found =
                FindDisplay(displays, [&audio](const std::string& language) { return LanguageTable::SameLanguage(audio, language); }))
            return found;
    }
    // Preferences form the outer loop, so an earlier preference beats an earlier display: with
    // displays in German then French, and French preferred over German, the French one is taken.
    for (const std::string& preference : parser.GetAudioLanguagePreferences()) {
        if (const DisplayRecord* found = FindDisplay(
                displays, [&preference](const std::string& language) { return LanguageTable::Matches(preference, language); }))
            return found;
    }
    return &displays.front();
}

bool CMKVExtendedSeeking::ChaptersOf(const CMKVParser* parser, std::vector<ChapterRecord>* chapters) {
    if (parser == nullptr || parser->GetDemux() == nullptr) return false;
    *chapters = parser->GetMarkedChapters();
    return true;
}

REFERENCE_TIME CMKVExtendedSeeking::MarkerStart(const CMKVParser& parser, const ChapterRecord& chapter) {
    if (parser.IsVirtual()) return static_cast<REFERENCE_TIME>(chapter.StartNs / kNanosecondsPerUnit);
    // Samples count from the first Cluster's timecode; so do the markers.
    const uint64_t origin = parser.FirstClusterOrigin();
    // The comparison comes first because the subtraction is unsigned. With an origin of 2 s, a
    // chapter at 5 s starts at 30,000,000 units and one at 1 s at 0.
    return chapter.StartNs <= origin ? 0 : static_cast<REFERENCE_TIME>((chapter.StartNs - origin) / kNanosecondsPerUnit);
}

HRESULT CMKVExtendedSeeking::GetCapabilities(CMKVParser* parser, LONG* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    const MKVDemux& demux = *parser->GetDemux();
    LONG value = 0;
    if (demux.HasCues() || parser->GetDuration() > 0 || parser->GetClusterIndex() != nullptr) value |= AM_EXSEEK_CANSEEK;
    if (!parser->GetMarkedChapters().empty()) value |= AM_EXSEEK_MARKERSEEK;
    *capabilities = value;
    return S_OK;
}

HRESULT CMKVExtendedSeeking::GetMarkerCount(CMKVParser* parser, LONG* count) {
    if (count == nullptr) return E_POINTER;
    std::vector<ChapterRecord> chapters;
    if (!ChaptersOf(parser, &chapters)) return E_FAIL;
    *count = static_cast<LONG>(chapters.size());
    return S_OK;
}

HRESULT CMKVExtendedSeeking::GetCurrentMarker(CMKVParser* parser, REFERENCE_TIME position, LONG* marker) {
    if (marker == nullptr) return E_POINTER;
    std::vector<ChapterRecord> chapters;
    if (!ChaptersOf(parser, &chapters)) return E_FAIL;
    LONG holding = 0;
    for (size_t index = 0; index < chapters.size(); ++index) {
        const ChapterRecord& chapter = chapters[index];
        // Stopping here relies on the chapters being in order of start time.
        if (MarkerStart(*parser, chapter) > position) break;
        REFERENCE_TIME end = 0;
        // A later match replaces an earlier one, but a chapter that has ended does not clear it.
        // With chapters at 0-60 s and 10-20 s, position 15 s gives 2 and 30 s gives 1; at exactly
        // 20 s the second has already ended.
        if (!MarkerEnd(*parser, chapter, &end) || end > position) holding = static_cast<LONG>(index + 1);
    }
    *marker = holding;
    return holding == 0 ? S_FALSE : S_OK;
}

HRESULT CMKVExtendedSeeking::GetMarkerTime(CMKVParser* parser, LONG marker, double* seconds) {
    if (seconds == nullptr) return E_POINTER;
    std::vector<ChapterRecord> chapters;
    if (!ChaptersOf(parser, &chapters)) return E_FAIL;
    if (marker < 1 || static_cast<size_t>(marker) > chapters.size()) return E_INVALIDARG;
    *seconds = static_cast<double>(MarkerStart(*parser, chapters[static_cast<size_t>(marker) - 1])) / kUnitsPerSecond;
    return S_OK;
}

HRESULT CMKVExtendedSeeking::GetMarkerName(CMKVParser* parser, LONG marker, BSTR* name) {
    if (name == nullptr) return E_POINTER;
    std::vector<ChapterRecord> chapters;
    if (!ChaptersOf(parser, &chapters)) return E_FAIL;
    if (marker < 1 || static_cast<size_t>(marker) > chapters.size()) return E_INVALIDARG;
    const ChapterRecord& chapter = chapters[static_cast<size_t>(marker) - 1];
    const DisplayRecord* display = PickDisplay(*parser, chapter.Displays);
    // PickDisplay returns null only for an empty list, so the chapter's own Title serves only when
    // it has no displays.
    const std::u16string& title = display != nullptr ? display->String : chapter.Title;
    // The length is passed explicitly, so an empty title still gives an allocated BSTR, and null
    // can only mean that memory ran out.
    BSTR copy = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(title.data()), static_cast<UINT>(title.size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    *name = copy;
    return S_OK;
}
