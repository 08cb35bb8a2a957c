/*
 * Merges the settings member by member: the explicit value first, then the stored one, then the
 * default a new TrackPreferences holds. The store is read again on every call, so a change there
 * counts from the next call.
 */
#include "SplitterSettings.h"

TrackPreferences SplitterSettings::InForce() const {
    const PartialSettings stored = RegistrySettings::Read();
    TrackPreferences preferences;
    auto choose = [](const auto& mine, const auto& theirs, auto* value) {
        if (mine) {
            *value = *mine;
        } else if (theirs) {
            *value = *theirs;
        }
    };
    choose(Explicit.AudioLanguages, stored.AudioLanguages, &preferences.AudioLanguages);
    choose(Explicit.SubtitleLanguages, stored.SubtitleLanguages, &preferences.SubtitleLanguages);
    choose(Explicit.Subtitles, stored.Subtitles, &preferences.Subtitles);
    choose(Explicit.OpenWebM, stored.OpenWebM, &preferences.OpenWebM);
    return preferences;
}
