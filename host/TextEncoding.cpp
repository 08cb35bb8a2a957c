/*
 * Converts between UTF-16 and UTF-8 without a failure result: input that is not well formed yields
 * U+FFFD and the conversion goes on. Both directions pass through a 32-bit code point, which
 * AppendUtf8 encodes for ToUtf8 and which FromUtf8 splits into surrogates itself.
 */
#include "TextEncoding.h"

#include <cstdint>

namespace QuorHost {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Expects a code up to 0x10FFFF that is no surrogate; ToUtf8 sees to both. U+20AC takes the
// three-byte form E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsHigh(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string ToUtf8(LPCWSTR text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (size_t index = 0; text[index] != 0; ++index) {
        uint32_t code = static_cast<uint16_t>(text[index]);
        // Looking one unit ahead stays inside the string, as the unit after a non-zero one is at
        // worst the terminator. D83D DE00 gives 0x1F600.
        if (IsHigh(code) && IsLow(static_cast<uint16_t>(text[index + 1]))) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(text[index + 1]) - 0xDC00);
            ++index;
        } else if (IsHigh(code) || IsLow(code)) {
            code = kReplacement;
        }
        AppendUtf8(out, code);
    }
    return out;
}

WideText FromUtf8(const std::string& text) {
    WideText out;
    for (size_t index = 0; index < text.size();) {
        const auto lead = static_cast<uint8_t>(text[index]);
        // The sequence's length and the smallest code it may carry (no overlong forms).
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // Indexed by length, so entry 0 is not used. C0 80 decodes to 0, below 0x80, and is
        // refused.
        static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        uint32_t code = kReplacement;
        if (length != 0 && index + length <= text.size()) {
            // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for two, three or four
            // bytes.
            uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
            bool valid = true;
            for (size_t next = 1; next < length; ++next) {
                const auto byte = static_cast<uint8_t>(text[index + next]);
                valid = valid && (byte & 0xC0) == 0x80;
                value = (value << 6) | (byte & 0x3F);
            }
            if (valid && value >= kSmallest[length] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                code = value;
            } else {
                // Skips only the lead byte, so a valid character right after a broken sequence
                // survives; C0 80 gives two U+FFFD.
                length = 1;
            }
        } else {
            length = 1;
        }
        index += length;
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 becomes D83D DE00.
        if (code >= 0x10000) {
            out += static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<WCHAR>(code);
        }
    }
    return out;
}

}  // namespace QuorHost
