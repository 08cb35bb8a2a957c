#pragma once
// The fonts attached to the loaded file, handed to GDI for this process only
// (AddFontMemResourceEx) so that every subtitle renderer in the player finds
// them by family name, as it finds installed fonts; removed again
// (RemoveFontMemResourceEx) when the filter unloads the file or is released.
// Nothing is installed for the system and nothing is written to disk. A font
// whose sfnt structure does not lie within its data never reaches GDI.
// Built on Linux too, where there is no GDI: the fonts are checked and
// reported, and handed to nobody.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AttachmentRecord.h"
#include "CMKVAttachments.h"

class AttachedFonts {
public:
    // A font larger than this is not read (the largest CJK collections are
    // about a third of it).
    static constexpr uint64_t kMaxFontSize = uint64_t{64} * 1024 * 1024;
    // Nor are more fonts read, altogether, than this: GDI keeps a copy of
    // each it takes.
    static constexpr uint64_t kMaxTotalFontSize = uint64_t{256} * 1024 * 1024;

    AttachedFonts() = default;
    ~AttachedFonts() { Release(); }
    AttachedFonts(const AttachedFonts&) = delete;
    AttachedFonts& operator=(const AttachedFonts&) = delete;

    // Whether the attachment is a font: by its media type (font/ttf,
    // font/otf, font/collection, font/sfnt and the older names), or by a
    // .ttf, .otf or .ttc name when its type says nothing more
    // (application/octet-stream, binary/octet-stream or none).
    static bool IsFont(const AttachmentRecord& attachment);

    // Fills `data` with the whole data of attachment `index`; false when it
    // cannot be read.
    using DataReader = std::function<bool(size_t index, uint64_t size, std::vector<uint8_t>* data)>;
    // Releases what was handed before, then reads, checks and hands each
    // font of `attachments` to GDI.
    void Load(const std::vector<AttachmentRecord>& attachments, const DataReader& read);
    // Removes every font handed to GDI.
    void Release();

    // What became of attachment `index`; MKV_FONT_NONE for one that is no font
    // or that Load did not see.
    FontVerdict Verdict(size_t index) const;

private:
    struct Font {
        FontVerdict Verdict;
        void* Handle = nullptr;     // AddFontMemResourceEx's, while handed
        std::vector<uint8_t> Data;  // while it is checked and handed
    };
    // Checks the font's data and hands it to GDI where there is one.
    static void Hand(Font* font);

    std::vector<Font> Fonts;  // one an attachment, in file order
};
