#pragma once
// What a file says about itself beside its tracks' codecs, as a player
// shows it: the names and languages of its tracks, its chapters, its title
// and the author and copyright of its global tags.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr char kDefaultTrackLanguage[] = "eng";
// SegmentUUID, PrevUUID, NextUUID and ChapterSegmentUUID are 128 bits; a value of another size is none.
constexpr uint64_t kUuidSize = 16;

// The label of one TrackEntry with a TrackNumber, in file order.
struct TrackLabel {
    uint64_t TrackNumber = 0;
    std::u16string Name;   // the TrackEntry's Name; empty when absent
    // The Language (ISO 639-2) as stored; absent, Matroska's default
    // kDefaultTrackLanguage, which muxers leave out for English tracks.
    std::string Language;
    bool LanguageStored = false;  // the entry has a Language element
    // LanguageBCP47 as stored ("pt-BR"); empty when absent.
    std::string LanguageBcp47;
    // FlagDefault as Matroska defines it: absent is 1 (muxers such as
    // mkvmerge leave it out on the default track). TrackInfo::IsDefault
    // reads it otherwise, for the file's own choice.
    bool Default = true;
    // The flags of Matroska v4, each true only when present with the value 1.
    bool Forced = false;  // FlagForced
    bool HearingImpaired = false;
    bool VisualImpaired = false;
    bool TextDescriptions = false;
    bool Original = false;
    bool Commentary = false;

    // The track's language as players and preferences read it:
    // LanguageBCP47 where there is one, else Language.
    const std::string& EffectiveLanguage() const { return LanguageBcp47.empty() ? Language : LanguageBcp47; }
};

// A ChapterDisplay or an EditionDisplay: the string and the languages it is in.
struct DisplayRecord {
    std::u16string String;
    std::vector<std::string> Languages;       // ChapLanguage (ISO 639-2); Matroska's default "eng" when none
    std::vector<std::string> LanguagesBcp47;  // ChapLanguageBCP47 or EditionLanguageIETF
};

// One ChapterAtom as stored, with its nested chapters.
struct ChapterAtomRecord {
    uint64_t Uid = 0;           // ChapterUID; 0 when absent
    bool HasStart = false;      // ChapterTimeStart is mandatory; an atom without it marks nothing
    uint64_t StartNs = 0;       // ChapterTimeStart, nanoseconds in the Segment's timeline
    int64_t EndNs = -1;         // ChapterTimeEnd; -1 when absent
    bool Hidden = false;        // ChapterFlagHidden
    bool Enabled = true;        // ChapterFlagEnabled
    std::string SegmentUuid;    // ChapterSegmentUUID's 16 bytes; empty when absent
    uint64_t SegmentEditionUid = 0;  // ChapterSegmentEditionUID; 0 when absent
    std::vector<DisplayRecord> Displays;
    std::vector<ChapterAtomRecord> Children;
};

// One EditionEntry as stored.
struct EditionRecord {
    uint64_t Uid = 0;  // EditionUID; 0 when absent
    bool Hidden = false;
    bool Default = false;
    bool Ordered = false;
    std::vector<DisplayRecord> Displays;  // EditionDisplay (Matroska v5)
    std::vector<ChapterAtomRecord> Chapters;
};

// One chapter of the edition played, flattened: nested chapters follow
// their parents in time order.
struct ChapterRecord {
    uint64_t StartNs = 0;  // ChapterTimeStart, nanoseconds in the Segment's timeline
    int64_t EndNs = -1;    // ChapterTimeEnd; -1 when absent
    std::u16string Title;  // the first ChapterDisplay's ChapString; empty when none
    std::vector<DisplayRecord> Displays;  // every ChapterDisplay, for a title in the user's language
};

struct SegmentMetadata {
    std::vector<TrackLabel> TrackLabels;
    // Every EditionEntry of the Chapters element, in file order, and the one
    // played: the first flagged default, else the first (0 when none).
    std::vector<EditionRecord> Editions;
    size_t DefaultEdition = 0;
    // The chapters of the edition played, in time order: the enabled and
    // visible ones (a disabled chapter hides its nested ones, a hidden one
    // only itself).
    std::vector<ChapterRecord> Chapters;
    bool HasChapters = false;  // a Chapters element was read (it may hold none)
    // The TITLE of each Tag that targets an edition, by TagEditionUID.
    std::vector<std::pair<uint64_t, std::u16string>> EditionTitles;
    // The Segment Info's SegmentUUID, PrevUUID and NextUUID (16 bytes each); empty when absent.
    std::string SegmentUuid;
    std::string PrevUuid;
    std::string NextUuid;
    // The Segment Info's Title; the ARTIST and COPYRIGHT of the global Tags.
    std::u16string Title;
    bool HasTitle = false;
    std::u16string Author;
    bool HasAuthor = false;
    std::u16string Copyright;
    bool HasCopyright = false;
    bool HasTags = false;  // a Tags element was read

    // The label of the first entry with that number; null when none has it.
    const TrackLabel* FindTrackLabel(uint64_t trackNumber) const {
        for (const TrackLabel& label : TrackLabels) {
            if (label.TrackNumber == trackNumber) return &label;
        }
        return nullptr;
    }
};
