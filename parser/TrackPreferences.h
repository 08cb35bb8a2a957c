#pragma once
// What the user asked of the track choice, as the filter hands it to the
// parser's Init: the preferred audio and subtitle languages, earliest first,
// how subtitles are chosen, and whether WebM files are opened. The defaults
// leave every choice the file's own.

#include <cstdint>
#include <string>
#include <vector>

// How the subtitle track is chosen.
enum class SubtitleMode : int32_t {
    File = 0,      // the file's choice: its last track flagged default, else its first
    Forced = 1,    // the first forced track in the audio's language (unknown: the first forced); else none
    Language = 2,  // the first track in the earliest preferred language any track has; else as Forced, else as File
};

struct TrackPreferences {
    std::vector<std::string> AudioLanguages;
    std::vector<std::string> SubtitleLanguages;
    SubtitleMode Subtitles = SubtitleMode::File;
    bool OpenWebM = false;

    // The longest language list, in characters, that is taken.
    static constexpr size_t kMaxListLength = 255;

    // A comma-separated list ("jpn, en-US,de"; spaces around the items
    // ignored, empty items too) into its languages, each a BCP 47 tag or an
    // ISO 639 code: subtags of 1 to 8 letters or digits joined by '-', the
    // first of 2 or 3 letters. False, `languages` untouched, for a list
    // longer than kMaxListLength or with an item that is none of these.
    static bool ParseLanguageList(const std::string& text, std::vector<std::string>* languages);
    // The list as ParseLanguageList reads it: the items joined by ",".
    static std::string FormatLanguageList(const std::vector<std::string>& languages);
    // "file", "forced", "language" (any case); false for another word.
    static bool ParseSubtitleMode(const std::string& text, SubtitleMode* mode);
    static const char* SubtitleModeName(SubtitleMode mode);
};
