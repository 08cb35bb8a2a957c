#pragma once
// ISO 639-2 language codes, in their bibliographic and terminology forms,
// with the Windows locale identifier players group streams by and the
// language's English name they show.

#include <cstdint>
#include <string>

#include "DirectShowSdk.h"

class LanguageTable {
public:
    struct Language {
        const char* Bibliographic;  // "ger"
        const char* Terminology;    // "deu"; the same code where there is one form
        LCID Locale;                // the language with its default sublanguage
        const char* EnglishName;    // "German"
    };

    // The entry for a three-letter code (either form, any case); null for a
    // code the table does not hold, "und" and the empty code included.
    static const Language* Find(const std::string& code);
};
