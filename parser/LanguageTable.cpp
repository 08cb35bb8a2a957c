/*
 * Brings language codes and tags into one comparable form, and finds the Windows locale and
 * English name that belong to them. A tag is split at its dashes and lower-cased, and its first
 * part is looked up in a constant table. Comparisons then use the table's terminology code, so
 * "ger", "deu" and "de" count as one language. A language the table lacks still takes part in
 * comparisons under its own lower-cased code, but has locale 0.
 */
#include "LanguageTable.h"

#include <cctype>
#include <iterator>

namespace {

// A Windows LCID of a primary language with SUBLANG_DEFAULT: the sublanguage
// sits above the 10 bits of the primary language.
constexpr LCID kSublanguageDefault = 0x1 << 10;
// German, 0x07, becomes 0x0400 | 0x07 = 0x0407.
constexpr LCID DefaultLocale(LCID primaryLanguage) { return kSublanguageDefault | primaryLanguage; }

// Serbian shares its primary language with Croatian; Cyrillic script as in Serbia.
constexpr LCID kSerbianCyrillic = 0x0C1A;

// The codes must be lower case, because a lookup lowers only its input. No code stands in two
// rows, so row order does not affect a lookup. "nor" and "nob" share locale 0x0414 yet remain
// different languages for SameLanguage.
const LanguageTable::Language kLanguages[] = {
    {"afr", "afr", "af", DefaultLocale(0x36), "Afrikaans"},
    {"alb", "sqi", "sq", DefaultLocale(0x1C), "Albanian"},
    {"ara", "ara", "ar", DefaultLocale(0x01), "Arabic"},
    {"arm", "hye", "hy", DefaultLocale(0x2B), "Armenian"},
    {"baq", "eus", "eu", DefaultLocale(0x2D), "Basque"},
    {"bel", "bel", "be", DefaultLocale(0x23), "Belarusian"},
    {"ben", "ben", "bn", DefaultLocale(0x45), "Bengali"},
    {"bul", "bul", "bg", DefaultLocale(0x02), "Bulgarian"},
    {"cat", "cat", "ca", DefaultLocale(0x03), "Catalan"},
    {"chi", "zho", "zh", DefaultLocale(0x04), "Chinese"},
    {"cze", "ces", "cs", DefaultLocale(0x05), "Czech"},
    {"dan", "dan", "da", DefaultLocale(0x06), "Danish"},
    {"dut", "nld", "nl", DefaultLocale(0x13), "Dutch"},
    {"eng", "eng", "en", DefaultLocale(0x09), "English"},
    {"est", "est", "et", DefaultLocale(0x25), "Estonian"},
    {"fil", "fil", "", DefaultLocale(0x64), "Filipino"},
    {"fin", "fin", "fi", DefaultLocale(0x0B), "Finnish"},
    {"fre", "fra", "fr", DefaultLocale(0x0C), "French"},
    {"geo", "kat", "ka", DefaultLocale(0x37), "Georgian"},
    {"ger", "deu", "de", DefaultLocale(0x07), "German"},
    {"glg", "glg", "gl", DefaultLocale(0x56), "Galician"},
    {"gre", "ell", "el", DefaultLocale(0x08), "Greek"},
    {"heb", "heb", "he", DefaultLocale(0x0D), "Hebrew"},
    {"hin", "hin", "hi", DefaultLocale(0x39), "Hindi"},
    {"hrv", "hrv", "hr", DefaultLocale(0x1A), "Croatian"},
    {"hun", "hun", "hu", DefaultLocale(0x0E), "Hungarian"},
    {"ice", "isl", "is", DefaultLocale(0x0F), "Icelandic"},
    {"ind", "ind", "id", DefaultLocale(0x21), "Indonesian"},
    {"ita", "ita", "it", DefaultLocale(0x10), "Italian"},
    {"jpn", "jpn", "ja", DefaultLocale(0x11), "Japanese"},
    {"kaz", "kaz", "kk", DefaultLocale(0x3F), "Kazakh"},
    {"kor", "kor", "ko", DefaultLocale(0x12), "Korean"},
    {"lav", "lav", "lv", DefaultLocale(0x26), "Latvian"},
    {"lit", "lit", "lt", DefaultLocale(0x27), "Lithuanian"},
    {"mac", "mkd", "mk", DefaultLocale(0x2F), "Macedonian"},
    {"may", "msa", "ms", DefaultLocale(0x3E), "Malay"},
    {"nor", "nor", "no", DefaultLocale(0x14), "Norwegian"},
    {"nob", "nob", "nb", DefaultLocale(0x14), "Norwegian Bokmål"},
    {"per", "fas", "fa", DefaultLocale(0x29), "Persian"},
    {"pol", "pol", "pl", DefaultLocale(0x15), "Polish"},
    {"por", "por", "pt", DefaultLocale(0x16), "Portuguese"},
    {"rum", "ron", "ro", DefaultLocale(0x18), "Romanian"},
    {"rus", "rus", "ru", DefaultLocale(0x19), "Russian"},
    {"slo", "slk", "sk", DefaultLocale(0x1B), "Slovak"},
    {"slv", "slv", "sl", DefaultLocale(0x24), "Slovenian"},
    {"spa", "spa", "es", DefaultLocale(0x0A), "Spanish"},
    {"srp", "srp", "sr", kSerbianCyrillic, "Serbian"},
    {"swa", "swa", "sw", DefaultLocale(0x41), "Swahili"},
    {"swe", "swe", "sv", DefaultLocale(0x1D), "Swedish"},
    {"tam", "tam", "ta", DefaultLocale(0x49), "Tamil"},
    {"tel", "tel", "te", DefaultLocale(0x4A), "Telugu"},
    {"tha", "tha", "th", DefaultLocale(0x1E), "Thai"},
    {"tur", "tur", "tr", DefaultLocale(0x1F), "Turkish"},
    {"ukr", "ukr", "uk", DefaultLocale(0x22), "Ukrainian"},
    {"urd", "urd", "ur", DefaultLocale(0x20), "Urdu"},
    {"vie", "vie", "vi", DefaultLocale(0x2A), "Vietnamese"},
    {"wel", "cym", "cy", DefaultLocale(0x52), "Welsh"},
};

constexpr size_t kCodeLength = 3;
constexpr size_t kTwoLetterLength = 2;
// "und" is the code Matroska writes for an undetermined language.
const char kUndetermined[] = "und";

// The locales of a language in a region or script, as Windows numbers them:
// the terminology code, the subtag after it (lower case), the LCID.
const struct {
    // Compared with the first part that Normalize returns, so a row keyed by a bibliographic form
    // such as "ger" would never be reached.
    const char* Language;
    const char* Subtag;
    LCID Locale;
} kRegionalLocales[] = {
    {"por", "br", 0x0416}, {"por", "pt", 0x0816}, {"eng", "us", 0x0409}, {"eng", "gb", 0x0809},
    {"eng", "au", 0x0C09}, {"eng", "ca", 0x1009}, {"eng", "nz", 0x1409}, {"eng", "ie", 0x1809},
    {"eng", "in", 0x4009}, {"fra", "fr", 0x040C}, {"fra", "be", 0x080C}, {"fra", "ca", 0x0C0C},
    {"fra", "ch", 0x100C}, {"deu", "de", 0x0407}, {"deu", "ch", 0x0807}, {"deu", "at", 0x0C07},
    {"spa", "es", 0x0C0A}, {"spa", "mx", 0x080A}, {"spa", "ar", 0x2C0A}, {"spa", "us", 0x540A},
    {"spa", "419", 0x580A}, {"zho", "cn", 0x0804}, {"zho", "tw", 0x0404}, {"zho", "hk", 0x0C04},
    {"zho", "sg", 0x1004}, {"zho", "hans", 0x0004}, {"zho", "hant", 0x7C04}, {"ita", "it", 0x0410},
    {"ita", "ch", 0x0810}, {"nld", "nl", 0x0413}, {"nld", "be", 0x0813}, {"swe", "se", 0x041D},
    {"swe", "fi", 0x081D}, {"ara", "sa", 0x0401}, {"ara", "eg", 0x0C01}, {"jpn", "jp", 0x0411},
    {"kor", "kr", 0x0412}, {"rus", "ru", 0x0419},
};

std::string Lower(const std::string& text) {
    std::string lower;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a char above 0x7F may be.
    for (char letter : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    return lower;
}

std::vector<std::string> Subtags(const std::string& tag) {
    std::vector<std::string> parts;
    // Without this an empty tag would yield one empty part, and the callers' tests for an empty
    // result would fail.
    if (tag.empty()) return parts;
    size_t start = 0;
    for (;;) {
        // For "zh-Hant-TW" the dashes at 2 and 7 give "zh" and "hant", and the search from 8 finds
        // none, so the rest, "tw", is the last part. A trailing dash leaves an empty last part:
        // start then equals the length, which substr accepts.
        const size_t dash = tag.find('-', start);
        parts.push_back(Lower(tag.substr(start, dash == std::string::npos ? std::string::npos : dash - start)));
        if (dash == std::string::npos) return parts;
        start = dash + 1;
    }
}

}  // namespace

const LanguageTable::Language* LanguageTable::Find(const std::string& code) {
    if (code.size() != kCodeLength) return nullptr;
    const std::string lower = Lower(code);
    for (const Language& language : kLanguages) {
        if (lower == language.Bibliographic || lower == language.Terminology) return &language;
    }
    return nullptr;
}

const LanguageTable::Language* LanguageTable::FindTag(const std::string& tag) {
    const std::string primary = Lower(tag.substr(0, tag.find('-')));
    // The length selects the column to search. It also keeps an empty tag from matching the
    // Filipino row, whose TwoLetter is empty; such a tag goes on to Find, which rejects it by
    // length.
    if (primary.size() == kTwoLetterLength) {
        for (const Language& language : kLanguages) {
            if (primary == language.TwoLetter) return &language;
        }
        return nullptr;
    }
    return Find(primary);
}

std::vector<std::string> LanguageTable::Normalize(const std::string& tag) {
    std::vector<std::string> parts = Subtags(tag);
    if (!parts.empty()) {
        // Only the language part is replaced. An unknown one stays as Subtags lowered it, so
        // "XX-YY" gives {"xx", "yy"}.
        if (const Language* known = FindTag(parts.front())) parts.front() = known->Terminology;
    }
    return parts;
}

bool LanguageTable::Matches(const std::string& preference, const std::string& language) {
    const std::vector<std::string> wanted = Normalize(preference);
    const std::vector<std::string> offered = Normalize(language);
    // An empty preference matches nothing. The size test also keeps offered[index] in range below:
    // "pt-BR" has two parts, "por" one, so they do not match.
    if (wanted.empty() || wanted.size() > offered.size()) return false;
    for (size_t index = 0; index < wanted.size(); ++index) {
        // Parts are compared position by position, so the preference must be a leading run of the
        // track's tag: "zh-Hant" matches "zh-Hant-TW", but "zh-TW" does not, as "tw" meets "hant".
        if (wanted[index] != offered[index]) return false;
    }
    return true;
}

bool LanguageTable::SameLanguage(const std::string& first, const std::string& second) {
    const std::vector<std::string> one = Normalize(first);
    const std::vector<std::string> other = Normalize(second);
    // Two empty tags do not count as the same language, while two equal codes unknown to the table
    // do.
    return !one.empty() && !other.empty() && one.front() == other.front();
}

LCID LanguageTable::LocaleOf(const std::string& tag) {
    const Language* known = FindTag(tag);
    if (known == nullptr) return 0;
    const std::vector<std::string> parts = Normalize(tag);
    // The first subtag Windows has a locale for: "zh-Hant-TW" is Traditional Chinese.
    for (size_t index = 1; index < parts.size(); ++index) {
        for (const auto& regional : kRegionalLocales) {
            // The subtags form the outer loop, so the tag's order decides and not the table's:
            // "zh-Hant-TW" stops at "hant" with 0x7C04 before "tw" could give 0x0404.
            if (parts.front() == regional.Language && parts[index] == regional.Subtag) return regional.Locale;
        }
    }
    // Reached without a subtag or with none listed for the language: "de-LU" gives 0x0407.
    return known->Locale;
}

std::string LanguageTable::DisplayName(const std::string& tag) {
    // Only a bare "und" in any case gives an empty name; with a subtag after it, the tag itself is
    // returned below.
    if (tag.empty() || Lower(tag) == kUndetermined) return std::string();
    const Language* known = FindTag(tag);
    if (known == nullptr) return tag;
    const size_t dash = tag.find('-');
    // The subtags are cut from the original tag, so they keep their case and dashes: "zh-Hant-TW"
    // gives "Chinese (Hant-TW)".
    return dash == std::string::npos ? std::string(known->EnglishName)
                                     : std::string(known->EnglishName) + " (" + tag.substr(dash + 1) + ")";
}
