/*
 * Looks up a three-letter language code in a fixed table and returns its row, with the Windows
 * locale and the English name. Find lowercases the code and scans the rows from the top, comparing
 * both code forms. The pointer it returns refers to the static table, so it stays valid while the
 * program runs and is never freed.
 */
#include "LanguageTable.h"

#include <cctype>
#include <iterator>

namespace {

// A Windows LCID of a primary language with SUBLANG_DEFAULT: the sublanguage
// sits above the 10 bits of the primary language.
constexpr LCID kSublanguageDefault = 0x1 << 10;
// German, 0x07, becomes 0x0400 | 0x07 = 0x0407. The primary language must stay below 0x400, or it
// would run into the sublanguage bits.
constexpr LCID DefaultLocale(LCID primaryLanguage) { return kSublanguageDefault | primaryLanguage; }

// Serbian shares its primary language with Croatian; Cyrillic script as in Serbia.
constexpr LCID kSerbianCyrillic = 0x0C1A;

// Codes must be written in lowercase, since Find lowers only its argument, and both columns must
// be filled even when the forms agree. Locales need not be unique: both Norwegian rows give
// 0x0414. Names are widened by CMKVStreamSelect, which decodes UTF-8 sequences of at most two
// bytes, so a new name must keep to letters below U+0800.
const LanguageTable::Language kLanguages[] = {
    {"afr", "afr", DefaultLocale(0x36), "Afrikaans"},
    {"alb", "sqi", DefaultLocale(0x1C), "Albanian"},
    {"ara", "ara", DefaultLocale(0x01), "Arabic"},
    {"arm", "hye", DefaultLocale(0x2B), "Armenian"},
    {"baq", "eus", DefaultLocale(0x2D), "Basque"},
    {"bel", "bel", DefaultLocale(0x23), "Belarusian"},
    {"ben", "ben", DefaultLocale(0x45), "Bengali"},
    {"bul", "bul", DefaultLocale(0x02), "Bulgarian"},
    {"cat", "cat", DefaultLocale(0x03), "Catalan"},
    {"chi", "zho", DefaultLocale(0x04), "Chinese"},
    {"cze", "ces", DefaultLocale(0x05), "Czech"},
    {"dan", "dan", DefaultLocale(0x06), "Danish"},
    {"dut", "nld", DefaultLocale(0x13), "Dutch"},
    {"eng", "eng", DefaultLocale(0x09), "English"},
    {"est", "est", DefaultLocale(0x25), "Estonian"},
    {"fil", "fil", DefaultLocale(0x64), "Filipino"},
    {"fin", "fin", DefaultLocale(0x0B), "Finnish"},
    {"fre", "fra", DefaultLocale(0x0C), "French"},
    {"geo", "kat", DefaultLocale(0x37), "Georgian"},
    {"ger", "deu", DefaultLocale(0x07), "German"},
    {"glg", "glg", DefaultLocale(0x56), "Galician"},
    {"gre", "ell", DefaultLocale(0x08), "Greek"},
    {"heb", "heb", DefaultLocale(0x0D), "Hebrew"},
    {"hin", "hin", DefaultLocale(0x39), "Hindi"},
    {"hrv", "hrv", DefaultLocale(0x1A), "Croatian"},
    {"hun", "hun", DefaultLocale(0x0E), "Hungarian"},
    {"ice", "isl", DefaultLocale(0x0F), "Icelandic"},
    {"ind", "ind", DefaultLocale(0x21), "Indonesian"},
    {"ita", "ita", DefaultLocale(0x10), "Italian"},
    {"jpn", "jpn", DefaultLocale(0x11), "Japanese"},
    {"kaz", "kaz", DefaultLocale(0x3F), "Kazakh"},
    {"kor", "kor", DefaultLocale(0x12), "Korean"},
    {"lav", "lav", DefaultLocale(0x26), "Latvian"},
    {"lit", "lit", DefaultLocale(0x27), "Lithuanian"},
    {"mac", "mkd", DefaultLocale(0x2F), "Macedonian"},
    {"may", "msa", DefaultLocale(0x3E), "Malay"},
    {"nor", "nor", DefaultLocale(0x14), "Norwegian"},
    {"nob", "nob", DefaultLocale(0x14), "Norwegian Bokmål"},
    {"per", "fas", DefaultLocale(0x29), "Persian"},
    {"pol", "pol", DefaultLocale(0x15), "Polish"},
    {"por", "por", DefaultLocale(0x16), "Portuguese"},
    {"rum", "ron", DefaultLocale(0x18), "Romanian"},
    {"rus", "rus", DefaultLocale(0x19), "Russian"},
    {"slo", "slk", DefaultLocale(0x1B), "Slovak"},
    {"slv", "slv", DefaultLocale(0x24), "Slovenian"},
    {"spa", "spa", DefaultLocale(0x0A), "Spanish"},
    {"srp", "srp", kSerbianCyrillic, "Serbian"},
    {"swa", "swa", DefaultLocale(0x41), "Swahili"},
    {"swe", "swe", DefaultLocale(0x1D), "Swedish"},
    {"tam", "tam", DefaultLocale(0x49), "Tamil"},
    {"tel", "tel", DefaultLocale(0x4A), "Telugu"},
    {"tha", "tha", DefaultLocale(0x1E), "Thai"},
    {"tur", "tur", DefaultLocale(0x1F), "Turkish"},
    {"ukr", "ukr", DefaultLocale(0x22), "Ukrainian"},
    {"urd", "urd", DefaultLocale(0x20), "Urdu"},
    {"vie", "vie", DefaultLocale(0x2A), "Vietnamese"},
    {"wel", "cym", DefaultLocale(0x52), "Welsh"},
};

constexpr size_t kCodeLength = 3;

}  // namespace

const LanguageTable::Language* LanguageTable::Find(const std::string& code) {
    // Two-letter codes and longer tags such as "en-US" are refused here and not shortened to a
    // match.
    if (code.size() != kCodeLength) return nullptr;
    std::string lower;
    // The cast matters because tolower is undefined for negative values, which a signed char holds
    // for bytes from 0x80 up.
    for (char letter : code) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    // The loop variable must stay a reference: its address is returned, and the address of a copy
    // would dangle.
    for (const Language& language : kLanguages) {
        // "GER" and "deu" reach the same row, the first through the bibliographic form and the
        // second through the terminology form.
        if (lower == language.Bibliographic || lower == language.Terminology) return &language;
    }
    return nullptr;
}
