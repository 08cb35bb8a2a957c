// The pieces the choice by language rests on: which preference matches
// which track language, the LCIDs and names players get from BCP 47 tags,
// and the language lists and subtitle modes as the settings give them.
#include <gtest/gtest.h>

#include "LanguageTable.h"
#include "TrackPreferences.h"

namespace {

struct MatchCase {
    const char* Preference;
    const char* Language;
    bool Matches;
};

const MatchCase kMatchCases[] = {
    // Every form of one language: ISO 639-2 B and T, ISO 639-1, any case.
    {"ger", "deu", true},
    {"deu", "ger", true},
    {"de", "ger", true},
    {"ger", "de", true},
    {"DE", "de", true},
    {"jpn", "ja", true},
    {"ja", "jpn", true},
    // A preference without a region takes every region; one with a region only that region.
    {"pt", "pt-BR", true},
    {"por", "pt-BR", true},
    {"pt-BR", "pt-BR", true},
    {"pt-br", "pt-BR", true},
    {"pt-BR", "pt-PT", false},
    {"pt-BR", "por", false},
    {"pt-BR", "pt", false},
    {"zh-Hant", "zh-Hant-TW", true},
    {"zh-TW", "zh-Hant-TW", false},
    // Other languages, and codes the table does not hold (compared as written).
    {"eng", "fre", false},
    {"en", "fr", false},
    {"tlh", "tlh", true},
    {"tlh", "eng", false},
    {"", "eng", false},
    {"eng", "", false},
};

TEST(LanguageMatchTest, PreferencesMatchEveryFormOfTheirLanguageAndTheirRegionOnly) {
    for (const MatchCase& c : kMatchCases) {
        EXPECT_EQ(LanguageTable::Matches(c.Preference, c.Language), c.Matches) << c.Preference << " / " << c.Language;
    }
}

TEST(LanguageMatchTest, SameLanguageIgnoresRegions) {
    EXPECT_TRUE(LanguageTable::SameLanguage("pt-BR", "pt-PT"));
    EXPECT_TRUE(LanguageTable::SameLanguage("ja", "jpn"));
    EXPECT_FALSE(LanguageTable::SameLanguage("ja", "eng"));
    EXPECT_FALSE(LanguageTable::SameLanguage("", ""));
}

TEST(LanguageMatchTest, LocalesAndNamesOfTags) {
    const struct {
        const char* Tag;
        LCID Locale;
        const char* Name;
    } cases[] = {
        {"por", 0x0416, "Portuguese"},  // Windows' default Portuguese is Brazil's
        {"pt", 0x0416, "Portuguese"},
        {"pt-BR", 0x0416, "Portuguese (BR)"},
        {"pt-PT", 0x0816, "Portuguese (PT)"},
        {"en-GB", 0x0809, "English (GB)"},
        {"fr-CA", 0x0C0C, "French (CA)"},
        {"zh-Hant-TW", 0x7C04, "Chinese (Hant-TW)"},
        {"de-LI", 0x0407, "German (LI)"},  // a region Windows has no locale for: the language's
        {"ger", 0x0407, "German"},
        {"und", 0, ""},
        {"", 0, ""},
        {"tlh", 0, "tlh"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageTable::LocaleOf(c.Tag), c.Locale) << c.Tag;
        EXPECT_EQ(LanguageTable::DisplayName(c.Tag), c.Name) << c.Tag;
    }
}

TEST(LanguageListTest, ListsAsTheSettingsGiveThem) {
    const struct {
        const char* Text;
        bool Valid;
        std::vector<std::string> Languages;
    } cases[] = {
        {"", true, {}},
        {"jpn", true, {"jpn"}},
        {"jpn,eng", true, {"jpn", "eng"}},
        {" jpn , en-US ,, de ", true, {"jpn", "en-US", "de"}},
        {"zh-Hant-TW,es-419", true, {"zh-Hant-TW", "es-419"}},
        {"english", false, {}},  // a primary subtag of 2 or 3 letters only
        {"e", false, {}},
        {"en_US", false, {}},
        {"en-", false, {}},
        {"en--US", false, {}},
        {"12", false, {}},
        {"en-abcdefghi", false, {}},  // subtags of at most 8
        {"jpn;eng", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> languages = {"untouched"};
        EXPECT_EQ(TrackPreferences::ParseLanguageList(c.Text, &languages), c.Valid) << c.Text;
        EXPECT_EQ(languages, c.Valid ? c.Languages : std::vector<std::string>{"untouched"}) << c.Text;
    }
    // The longest list taken (64 codes: 255 characters), and one character more.
    std::string longest = "eng";
    while (longest.size() < TrackPreferences::kMaxListLength) longest += ",eng";
    ASSERT_EQ(longest.size(), TrackPreferences::kMaxListLength);
    std::vector<std::string> languages;
    EXPECT_TRUE(TrackPreferences::ParseLanguageList(longest, &languages));
    EXPECT_EQ(languages.size(), 64u);
    EXPECT_FALSE(TrackPreferences::ParseLanguageList(longest + " ", &languages));
    EXPECT_EQ(TrackPreferences::FormatLanguageList({"jpn", "en-US"}), "jpn,en-US");
}

TEST(LanguageListTest, SubtitleModesByName) {
    for (SubtitleMode mode : {SubtitleMode::File, SubtitleMode::Forced, SubtitleMode::Language}) {
        SubtitleMode parsed = SubtitleMode::File;
        EXPECT_TRUE(TrackPreferences::ParseSubtitleMode(TrackPreferences::SubtitleModeName(mode), &parsed));
        EXPECT_EQ(parsed, mode);
    }
    SubtitleMode parsed = SubtitleMode::Forced;
    EXPECT_TRUE(TrackPreferences::ParseSubtitleMode("LANGUAGE", &parsed));
    EXPECT_EQ(parsed, SubtitleMode::Language);
    for (const char* word : {"", "none", "forced ", "1"}) {
        parsed = SubtitleMode::Forced;
        EXPECT_FALSE(TrackPreferences::ParseSubtitleMode(word, &parsed)) << word;
        EXPECT_EQ(parsed, SubtitleMode::Forced);
    }
}

}  // namespace
