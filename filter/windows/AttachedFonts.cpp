/*
 * Decides which attachments are fonts, checks them and hands them to GDI, keeping a verdict on
 * each. Load first releases the previous file's fonts, then gives every attachment a slot at its
 * own index, so Verdict can look it up directly. Font data lives in the slot only until Hand is
 * done with it; the GDI handle stays there until Release.
 */
#include "AttachedFonts.h"

#include <algorithm>
#include <cctype>

#include "SfntStructure.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The media types fonts are attached with, old and new (RFC 8081 and the
// names muxers used before it), compared without case.
const char* const kFontTypes[] = {
    "font/ttf", "font/otf", "font/collection", "font/sfnt", "application/x-truetype-font",
    "application/vnd.ms-opentype", "application/x-font-ttf", "application/font-sfnt", "application/x-font-otf",
};
// Types that say nothing of the contents: the name's extension decides.
const char* const kGenericTypes[] = {"", "application/octet-stream", "binary/octet-stream"};
const char* const kFontExtensions[] = {".ttf", ".otf", ".ttc"};

std::string Lower(const std::string& text) {
    std::string lower = text;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return lower;
}

template <size_t Count>
bool OneOf(const std::string& value, const char* const (&list)[Count]) {
    // Each entry is compared with a std::string, so the text counts and not the pointer.
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// A specific type outweighs the name: "image/png" named "a.ttf" is no font, while
// "application/octet-stream" named "Title.TTF" is one.
bool AttachedFonts::IsFont(const AttachmentRecord& attachment) {
    const std::string type = Lower(attachment.MediaType);
    if (OneOf(type, kFontTypes)) return true;
    if (!OneOf(type, kGenericTypes)) return false;
    const std::string name = Lower(attachment.FileName);
    return std::any_of(std::begin(kFontExtensions), std::end(kFontExtensions),
                       [&](const char* extension) { return EndsWith(name, extension); });
}

void AttachedFonts::Load(const std::vector<AttachmentRecord>& attachments, const DataReader& read) {
    Release();
    Fonts.resize(attachments.size());
    uint64_t total = 0;
    for (size_t index = 0; index < attachments.size(); ++index) {
        const AttachmentRecord& attachment = attachments[index];
        Font& font = Fonts[index];
        if (!IsFont(attachment)) continue;
        // Set before the checks, so each refusal below needs to give only its reason; Hand changes
        // the state once GDI has taken the font.
        font.Verdict.State = MKV_FONT_NOT_HANDED;
        // `total` never passes the limit, so the subtraction below cannot wrap. With 200 MiB
        // taken, a 60 MiB font is refused because 56 are left, yet a later one of 50 MiB is still
        // read.
        if (!attachment.HasData || attachment.DataSize == 0) {
            font.Verdict.Reason = "it has no data";
        } else if (attachment.DataSize > kMaxFontSize) {
            font.Verdict.Reason = "it is larger than 64 MiB";
        } else if (attachment.DataSize > kMaxTotalFontSize - total) {
            font.Verdict.Reason = "the fonts before it take the 256 MiB the file's fonts may have";
        } else if (!read(index, attachment.DataSize, &font.Data)) {
            font.Verdict.Reason = "its data cannot be read";
            // Swapping with an empty vector gives the memory back, which clear() need not do.
            std::vector<uint8_t>().swap(font.Data);
        } else {
            // Counted once read, even if Hand then refuses the font.
            total += attachment.DataSize;
            Hand(&font);
        }
    }
}

void AttachedFonts::Hand(Font* font) {
    const std::string problem = SfntStructure::Check(font->Data.data(), font->Data.size());
    if (!problem.empty()) {
        font->Verdict.Reason = problem;
        std::vector<uint8_t>().swap(font->Data);
        return;
    }
#ifdef _WIN32
    DWORD added = 0;
    HANDLE handle = AddFontMemResourceEx(font->Data.data(), static_cast<DWORD>(font->Data.size()), nullptr, &added);
    if (handle == nullptr || added == 0) {
        if (handle != nullptr) RemoveFontMemResourceEx(handle);
        font->Verdict.Reason = "GDI refused it";
        std::vector<uint8_t>().swap(font->Data);
        return;
    }
    font->Handle = handle;
    font->Verdict.State = MKV_FONT_HANDED;
    font->Verdict.Reason.clear();
    // GDI has made its own copy.
    std::vector<uint8_t>().swap(font->Data);
#else
    font->Verdict.Reason = "this build has no GDI (the Windows DLL hands fonts to the renderers)";
    std::vector<uint8_t>().swap(font->Data);
#endif
}

// The handles must go back to GDI before the slots are cleared, as nothing else holds them. A
// second call finds no slots and does nothing.
void AttachedFonts::Release() {
    for (Font& font : Fonts) {
#ifdef _WIN32
        if (font.Handle != nullptr) RemoveFontMemResourceEx(font.Handle);
#endif
        font.Handle = nullptr;
    }
    Fonts.clear();
}

FontVerdict AttachedFonts::Verdict(size_t index) const {
    return index < Fonts.size() ? Fonts[index].Verdict : FontVerdict{};
}
