/*
 * Picks a video, an audio and a subtitle track from the parsed records and notes which rule chose
 * each. Choose starts from the file's own choice for video and subtitles, tries the preferred
 * languages for audio first, and settles audio before subtitles because the forced-subtitle rule
 * depends on the audio's language. Flags and languages come mainly from the metadata's labels,
 * looked up by track number. Tracks picked by preference must pass a trial build of their media
 * type; the file's own choice is not tested. The returned pointers come from the track list, which
 * keeps ownership.
 */
#include "TrackChooser.h"

#include <cstring>
#include <memory>
#include <new>

#include "LanguageTable.h"
#include "MediaTypeBuilders.h"

namespace {

constexpr size_t kRecordLanguageSize = 4;
const char kUndetermined[] = "und";

// Empty is tested before Normalize; ForcedSubtitle passes an empty string when there is no audio
// track.
bool IsUnknownLanguage(const std::string& language) {
    return language.empty() || LanguageTable::Normalize(language).front() == kUndetermined;
}

}  // namespace

TrackChooser::TrackChooser(const TrackList& records, const SegmentMetadata& metadata, const TrackPreferences& preferences)
    : Records(records), Metadata(metadata), Preferences(preferences) {}

const char* TrackChooser::RuleName(ChoiceRule rule) {
    switch (rule) {
    case ChoiceRule::File: return "file";
    case ChoiceRule::AudioLanguage: return "audio language";
    case ChoiceRule::SubtitleLanguage: return "subtitle language";
    case ChoiceRule::ForcedInAudioLanguage: return "forced in the audio's language";
    case ChoiceRule::FirstForced: return "first forced";
    case ChoiceRule::NoForcedSubtitle: return "no forced subtitle";
    default: return "none";
    }
}

const TrackLabel* TrackChooser::LabelOf(const TrackInfo& track) const {
    return Metadata.FindTrackLabel(static_cast<uint32_t>(track.TrackNumber));
}

std::string TrackChooser::LanguageOf(const TrackInfo& track) const {
    // A label decides alone; the record's own language field is read only for a track without one.
    if (const TrackLabel* label = LabelOf(track)) return label->EffectiveLanguage();
    const char* language = track.Kind == MKV_TRACK_AUDIO      ? track.Audio.Language
                           : track.Kind == MKV_TRACK_SUBTITLE ? track.Subtitle.Language
                                                              : "";
    // The read is bounded because a field filled to its last byte has no terminator.
    const std::string stored(language, strnlen(language, kRecordLanguageSize));
    return stored.empty() ? std::string(kDefaultTrackLanguage) : stored;
}

bool TrackChooser::Playable(const TrackInfo& track) {
    // The builders complete the record they are given (AAC): a copy.
    auto copy = std::unique_ptr<TrackInfo>(new (std::nothrow) TrackInfo(track));
    // Running out of memory counts as not playable, so the search moves on to another track.
    if (!copy) return false;
    // Only the builder's success matters; the type itself is discarded on return.
    CMediaType type;
    switch (track.Kind) {
    case MKV_TRACK_VIDEO: return SUCCEEDED(BuildVideoMediaType(&type, &copy->Video, copy->Codec));
    case MKV_TRACK_AUDIO: return SUCCEEDED(BuildAudioMediaType(copy->Codec, &type, &copy->Audio));
    case MKV_TRACK_SUBTITLE: return SUCCEEDED(BuildSubtitleMediaType(copy->Codec, &type, &copy->Subtitle));
    default: return false;
    }
}

TrackInfo* TrackChooser::FileChoice(int32_t kind) const {
    TrackInfo* chosen = nullptr;
    for (int32_t index = 0; index < Records.Count; ++index) {
        TrackInfo* track = Records.ItemAt(index);
        // The first track of the kind is taken, then each default-flagged one replaces it. With A
        // unflagged and B and C flagged the result is C; with none flagged it is A.
        if (track->Kind == kind && (chosen == nullptr || track->IsDefault)) chosen = track;
    }
    return chosen;
}

TrackInfo* TrackChooser::ByLanguage(int32_t kind, const std::vector<std::string>& languages, std::string* matched) const {
    // Audio: the default-flagged track among those of the language, and a
    // commentary only as the last resort; subtitles: the first of the language.
    const bool audio = kind == MKV_TRACK_AUDIO;
    // Commentary is the outer loop, so the whole language list is tried on ordinary tracks before
    // any commentary. For the preferences jpn, eng, an ordinary English track beats a Japanese
    // commentary. Subtitles never count as commentary, so the second pass finds none.
    for (bool commentary : {false, true}) {
        for (const std::string& language : languages) {
            TrackInfo* first = nullptr;
            for (int32_t index = 0; index < Records.Count; ++index) {
                TrackInfo* track = Records.ItemAt(index);
                if (track->Kind != kind) continue;
                const TrackLabel* label = LabelOf(*track);
                const bool isCommentary = audio && label != nullptr && label->Commentary;
                // Playable comes last because it copies the record and builds a media type; the
                // cheaper tests drop most candidates first.
                if (isCommentary != commentary || !LanguageTable::Matches(language, LanguageOf(*track)) ||
                    !Playable(*track))
                    continue;
                if (first == nullptr) first = track;
                // An audio track without a label is not treated as default here; it can still win
                // as the first match.
                if (!audio || (label != nullptr && label->Default)) {
                    first = track;
                    break;
                }
            }
            if (first != nullptr) {
                *matched = language;
                return first;
            }
        }
    }
    return nullptr;
}

TrackInfo* TrackChooser::ForcedSubtitle(const TrackInfo* audio, ChoiceRule* rule, std::string* matched) const {
    const std::string audioLanguage = audio != nullptr ? LanguageOf(*audio) : std::string();
    const bool unknown = IsUnknownLanguage(audioLanguage);
    for (int32_t index = 0; index < Records.Count; ++index) {
        TrackInfo* track = Records.ItemAt(index);
        if (track->Kind != MKV_TRACK_SUBTITLE) continue;
        const TrackLabel* label = LabelOf(*track);
        // The forced flag is known only from the label, so a track without one is never taken as
        // forced.
        if (label == nullptr || !label->Forced) continue;
        // With the audio's language unknown, this test is skipped and any playable forced track
        // fits.
        if (!unknown && !LanguageTable::SameLanguage(audioLanguage, LanguageOf(*track))) continue;
        if (!Playable(*track)) continue;
        *rule = unknown ? ChoiceRule::FirstForced : ChoiceRule::ForcedInAudioLanguage;
        *matched = unknown ? std::string() : audioLanguage;
        return track;
    }
    *rule = ChoiceRule::NoForcedSubtitle;
    *matched = unknown ? std::string() : audioLanguage;
    return nullptr;
}

TrackChoice TrackChooser::Choose() const {
    TrackChoice choice;
    choice.Video = FileChoice(MKV_TRACK_VIDEO);
    choice.VideoRule = choice.Video != nullptr ? ChoiceRule::File : ChoiceRule::None;

    // AudioMatch is written only on a match, so it stays empty when the file's choice is used
    // below.
    choice.Audio = ByLanguage(MKV_TRACK_AUDIO, Preferences.AudioLanguages, &choice.AudioMatch);
    choice.AudioRule = ChoiceRule::AudioLanguage;
    if (choice.Audio == nullptr) {
        choice.Audio = FileChoice(MKV_TRACK_AUDIO);
        choice.AudioRule = choice.Audio != nullptr ? ChoiceRule::File : ChoiceRule::None;
    }

    TrackInfo* const fileSubtitle = FileChoice(MKV_TRACK_SUBTITLE);
    choice.Subtitle = fileSubtitle;
    choice.SubtitleRule = fileSubtitle != nullptr ? ChoiceRule::File : ChoiceRule::None;
    // Without a subtitle track there is nothing to switch to. DeliverSubtitle keeps its default of
    // true on this path.
    if (fileSubtitle == nullptr || Preferences.Subtitles == SubtitleMode::File) return choice;

    if (Preferences.Subtitles == SubtitleMode::Language) {
        if (TrackInfo* track = ByLanguage(MKV_TRACK_SUBTITLE, Preferences.SubtitleLanguages, &choice.SubtitleMatch)) {
            choice.Subtitle = track;
            choice.SubtitleRule = ChoiceRule::SubtitleLanguage;
            return choice;
        }
    }
    // Reached in Forced mode, and in Language mode when no preferred language matched. If no
    // forced track fits either, Language mode keeps the file's track and delivers it, while Forced
    // mode turns delivery off.
    ChoiceRule rule = ChoiceRule::NoForcedSubtitle;
    std::string matched;
    if (TrackInfo* forced = ForcedSubtitle(choice.Audio, &rule, &matched)) {
        choice.Subtitle = forced;
        choice.SubtitleRule = rule;
        choice.SubtitleMatch = matched;
    } else if (Preferences.Subtitles == SubtitleMode::Forced) {
        // The stream is still set up, so that a player can turn a track on.
        choice.DeliverSubtitle = false;
        choice.SubtitleRule = rule;
        choice.SubtitleMatch = matched;
    }
    return choice;
}
