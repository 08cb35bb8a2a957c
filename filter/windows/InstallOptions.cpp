/*
 * Turns the option string of an install call into an InstallOptions in a single pass. Parse lowers
 * the whole text first, so the helpers below it compare against lower-case ASCII names. It then
 * cuts the text at commas, trims each piece and matches it. Results gather in a local object that
 * is copied out on success, which is why a failure leaves the caller's options as they were.
 */
#include "InstallOptions.h"

#include <string>

namespace {

constexpr size_t kMaxHexDigits = 8;

using Text = std::basic_string<WCHAR>;

// ASCII only: option names and merit names are ASCII.
Text Lowered(Text text) {
    for (WCHAR& unit : text) {
        if (unit >= 'A' && unit <= 'Z') unit = static_cast<WCHAR>(unit - 'A' + 'a');
    }
    return text;
}

// Strips spaces and no other blank, so a tab stays and makes the option unknown. Text of nothing
// but spaces becomes empty.
Text Trimmed(const Text& text) {
    const size_t first = text.find_first_not_of(static_cast<WCHAR>(' '));
    if (first == Text::npos) return Text();
    const size_t last = text.find_last_not_of(static_cast<WCHAR>(' '));
    return text.substr(first, last - first + 1);
}

// The final size test refuses a longer text: "typesx" matches all of "types" but has one unit left
// over.
bool Equals(const Text& text, const char* ascii) {
    size_t index = 0;
    for (; ascii[index] != 0; ++index) {
        if (index >= text.size() || text[index] != static_cast<WCHAR>(ascii[index])) return false;
    }
    return index == text.size();
}

bool ParseMerit(const Text& value, DWORD* merit) {
    static const struct {
        const char* Name;
        DWORD Merit;
    } kNamedMerits[] = {{"do-not-use", kMeritDoNotUse},
                        {"unlikely", kMeritUnlikely},
                        {"normal", kMeritNormal},
                        {"preferred", kMeritPreferred}};
    for (const auto& named : kNamedMerits) {
        if (Equals(value, named.Name)) {
            *merit = named.Merit;
            return true;
        }
    }
    // Between 3 and 10 units: "0x" alone has no digit. "0X" passes too, since Parse has already
    // lowered it.
    if (value.size() < 3 || value.size() > 2 + kMaxHexDigits || value[0] != '0' || value[1] != 'x') return false;
    DWORD parsed = 0;
    for (size_t index = 2; index < value.size(); ++index) {
        const WCHAR unit = value[index];
        DWORD digit = 0;
        if (unit >= '0' && unit <= '9') {
            digit = static_cast<DWORD>(unit - '0');
        } else if (unit >= 'a' && unit <= 'f') {
            digit = static_cast<DWORD>(unit - 'a' + 10);
        } else {
            return false;
        }
        // For "0x1f", 1 becomes 1 << 4 | 15 = 31. Eight digits fill the 32 bits exactly, so the
        // size limit above keeps high digits from being shifted out.
        parsed = parsed << 4 | digit;
    }
    *merit = parsed;
    return true;
}

}  // namespace

bool InstallOptions::Parse(LPCWSTR text, InstallOptions* options) {
    if (options == nullptr) return false;
    InstallOptions parsed;
    const Text all = Lowered(text != nullptr ? Text(text) : Text());
    if (Trimmed(all).empty()) {
        *options = parsed;
        return true;
    }
    size_t start = 0;
    for (;;) {
        const size_t comma = all.find(static_cast<WCHAR>(','), start);
        // After a trailing comma, start equals the text's size; substr allows that and gives an
        // empty option, which is refused below.
        const Text option = Trimmed(all.substr(start, comma == Text::npos ? Text::npos : comma - start));
        const size_t equals = option.find(static_cast<WCHAR>('='));
        if (equals != Text::npos && Equals(Trimmed(option.substr(0, equals)), "merit")) {
            if (parsed.HasMerit || !ParseMerit(Trimmed(option.substr(equals + 1)), &parsed.Merit)) return false;
            parsed.HasMerit = true;
        } else if (Equals(option, "types")) {
            if (parsed.FileTypes) return false;
            parsed.FileTypes = true;
        } else if (Equals(option, "webm")) {
            if (parsed.WebM) return false;
            parsed.WebM = true;
        } else {
            return false;
        }
        if (comma == Text::npos) break;
        start = comma + 1;
    }
    *options = parsed;
    return true;
}
