#pragma once
// The choice of one track of each kind when a file is opened: the file's own
// (each kind's last track flagged default, else its first), changed only by
// what the user's preferences ask (preferred languages, the subtitle mode).

#include <cstdint>
#include <string>

#include "SegmentMetadata.h"
#include "TrackInfo.h"
#include "TrackPreferences.h"

// Which rule chose a kind's track.
enum class ChoiceRule : int32_t {
    None,                   // the file has no track of the kind
    File,                   // the file's choice
    AudioLanguage,          // the earliest preferred audio language a track has
    SubtitleLanguage,       // the earliest preferred subtitle language a track has
    ForcedInAudioLanguage,  // the first forced subtitle track in the chosen audio's language
    FirstForced,            // the first forced subtitle track, the audio's language being unknown
    NoForcedSubtitle,       // no forced track fits: the subtitle stream delivers none
};

struct TrackChoice {
    TrackInfo* Video = nullptr;
    TrackInfo* Audio = nullptr;
    // The track the subtitle stream is set up with; delivered only when
    // DeliverSubtitle (NoForcedSubtitle: the file's choice, not delivered).
    TrackInfo* Subtitle = nullptr;
    bool DeliverSubtitle = true;
    ChoiceRule VideoRule = ChoiceRule::None;
    ChoiceRule AudioRule = ChoiceRule::None;
    ChoiceRule SubtitleRule = ChoiceRule::None;
    // The preference, or for the forced rules the audio's language, that chose it.
    std::string AudioMatch;
    std::string SubtitleMatch;
};

class TrackChooser {
public:
    // None is owned; all must outlive the chooser.
    TrackChooser(const TrackList& records, const SegmentMetadata& metadata, const TrackPreferences& preferences);

    TrackChoice Choose() const;

    // The words `info` shows for a rule ("file", "audio language", ...).
    static const char* RuleName(ChoiceRule rule);
    // The track's language as the rules read it: its LanguageBCP47, else its
    // Language, else Matroska's default "eng".
    std::string LanguageOf(const TrackInfo& track) const;

private:
    TrackInfo* FileChoice(int32_t kind) const;
    const TrackLabel* LabelOf(const TrackInfo& track) const;
    // Whether a media type can be built for the track, so that a preference
    // never chooses a track its pin could not offer.
    static bool Playable(const TrackInfo& track);
    // The first playable track of the kind in the earliest of `languages`
    // that any has; for audio, one flagged default among several (FlagDefault
    // as Matroska reads it, absent being 1), and a
    // track flagged commentary only when no other matches any of them. Null
    // when none.
    TrackInfo* ByLanguage(int32_t kind, const std::vector<std::string>& languages, std::string* matched) const;
    // The forced subtitle track for the audio's language, and the rule; null
    // (rule NoForcedSubtitle) when none fits.
    TrackInfo* ForcedSubtitle(const TrackInfo* audio, ChoiceRule* rule, std::string* matched) const;

    const TrackList& Records;
    const SegmentMetadata& Metadata;
    const TrackPreferences& Preferences;
};
