/*
 * Converts the user's track preferences between text and their typed form. ParseLanguageList cuts
 * the text at commas, trims each item and checks it with IsLanguageTag, storing the result only if
 * the whole list is valid. ParseSubtitleMode compares against the words SubtitleModeName returns,
 * so reading and writing share one spelling.
 */
#include "TrackPreferences.h"

#include <cctype>

namespace {

constexpr size_t kMinPrimaryLength = 2;
constexpr size_t kMaxPrimaryLength = 3;
constexpr size_t kMaxSubtagLength = 8;

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Walks the subtags between dashes. For "en-US" the first pass checks "en" as primary, then start
// moves to 3 and "US" is checked by the looser rule. "en-" fails because its last subtag has
// length 0.
bool IsLanguageTag(const std::string& tag) {
    size_t start = 0;
    bool primary = true;
    for (;;) {
        const size_t dash = tag.find('-', start);
        const size_t end = dash == std::string::npos ? tag.size() : dash;
        const size_t length = end - start;
        if (primary ? (length < kMinPrimaryLength || length > kMaxPrimaryLength) : (length < 1 || length > kMaxSubtagLength))
            return false;
        for (size_t index = start; index < end; ++index) {
            // The cctype functions are undefined for negative values, which a plain char can hold
            // for non-ASCII bytes.
            const auto letter = static_cast<unsigned char>(tag[index]);
            if (primary ? !std::isalpha(letter) : !std::isalnum(letter)) return false;
        }
        if (dash == std::string::npos) return true;
        start = dash + 1;
        primary = false;
    }
}

}  // namespace

bool TrackPreferences::ParseLanguageList(const std::string& text, std::vector<std::string>* languages) {
    // The limit applies to the raw text, spaces and commas included.
    if (languages == nullptr || text.size() > kMaxListLength) return false;
    // Items are collected aside so that a bad item late in the list leaves the caller's list
    // untouched.
    std::vector<std::string> parsed;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Empty items are dropped, so an empty text or "," succeeds and yields an empty list.
        if (!item.empty()) {
            if (!IsLanguageTag(item)) return false;
            parsed.push_back(item);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *languages = parsed;
    return true;
}

std::string TrackPreferences::FormatLanguageList(const std::vector<std::string>& languages) {
    std::string text;
    for (const std::string& language : languages) text += (text.empty() ? "" : ",") + language;
    return text;
}

bool TrackPreferences::ParseSubtitleMode(const std::string& text, SubtitleMode* mode) {
    std::string lower;
    for (char letter : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    for (SubtitleMode candidate : {SubtitleMode::File, SubtitleMode::Forced, SubtitleMode::Language}) {
        if (lower == SubtitleModeName(candidate)) {
            // A null mode is allowed and makes the call a pure check of the word.
            if (mode != nullptr) *mode = candidate;
            return true;
        }
    }
    return false;
}

const char* TrackPreferences::SubtitleModeName(SubtitleMode mode) {
    switch (mode) {
    case SubtitleMode::Forced: return "forced";
    case SubtitleMode::Language: return "language";
    // File is also the answer for a value outside the enum.
    default: return "file";
    }
}
