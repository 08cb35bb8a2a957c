#pragma once
// Language codes: ISO 639-2 in its bibliographic and terminology forms,
// ISO 639-1, and BCP 47 tags built on them, with the Windows locale
// identifier players group streams by and the language's English name they
// show; and whether a preferred language matches a track's.

#include <cstdint>
#include <string>
#include <vector>

#include "DirectShowSdk.h"

class LanguageTable {
public:
    struct Language {
        const char* Bibliographic;  // "ger"
        const char* Terminology;    // "deu"; the same code where there is one form
        const char* TwoLetter;      // "de" (ISO 639-1); empty where there is none
        LCID Locale;                // the language with its default sublanguage
        const char* EnglishName;    // "German"
    };

    // The entry for a three-letter code (either form, any case); null for a
    // code the table does not hold, "und" and the empty code included.
    static const Language* Find(const std::string& code);
    // The entry for the language part of a code or BCP 47 tag ("de",
    // "ger", "deu", "de-AT"); null as Find.
    static const Language* FindTag(const std::string& tag);

    // The tag's subtags, lower-cased, the language part in one form for all
    // of its codes (the table's terminology code where it knows the
    // language): "pt-BR" and "por-br" both give {"por", "br"}. Empty for an
    // empty tag.
    static std::vector<std::string> Normalize(const std::string& tag);
    // Whether a preference matches a track's language: the same language
    // part in any of its forms, and every further subtag of the preference
    // present in the track's, in order ("pt" matches "pt-BR"; "pt-BR" does
    // not match "pt-PT" nor "por").
    static bool Matches(const std::string& preference, const std::string& language);
    // Whether two tags name the same language, whatever their further subtags.
    static bool SameLanguage(const std::string& first, const std::string& second);

    // The LCID of a code or tag: its language with the region or script the
    // tag names, where Windows has one ("pt-PT" 0x0816), else the language's
    // default (0x0416 for "pt" and "por"); 0 for a language the table does
    // not hold.
    static LCID LocaleOf(const std::string& tag);
    // The English name players show: the language's, with any further
    // subtags after it ("Portuguese (BR)"); the tag itself for a language
    // the table does not hold; empty for an empty tag or "und".
    static std::string DisplayName(const std::string& tag);
};
