// What the DLL does with attached fonts before GDI sees them: which
// attachments are fonts, and whether a font's sfnt structure lies within its
// data (a font whose directory points anywhere must never reach GDI). On
// Linux there is no GDI: a sound font is checked and handed to nobody.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AttachedFonts.h"
#include "SfntStructure.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These tests build small sfnt fonts and collections byte by byte and follow an attachment through
// its stages: IsFont picks by type and name, Load filters by size and budget, reads through a
// callback and checks the structure, and Verdict tells the outcome by attachment index. Put32 and
// Put16 write big-endian numbers, PutFont and Collection lay out headers with them, and the tests
// then bend one size or offset at a time. The buffer must have its final size before a font is
// placed inside a collection, since the writers only ever grow it.
void Put32(Bytes& bytes, size_t offset, uint32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    // The highest byte goes first, with shifts of 24, 16, 8 and 0: 0x00010000 becomes 00 01 00 00.
    for (int byte = 0; byte < 4; ++byte) bytes[offset + byte] = static_cast<uint8_t>(value >> (24 - 8 * byte));
}
void Put16(Bytes& bytes, size_t offset, uint32_t value) {
    // Growing fills the gap with zeros, which is how header and record fields that are never
    // written come to be 0.
    if (bytes.size() < offset + 2) bytes.resize(offset + 2);
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

// An offset table at `start` with one record a table (tag, checksum 0,
// offset, length), in the OpenType file layout: sfntVersion 0, numTables 4,
// the records from 12, 16 bytes each.
void PutFont(Bytes& bytes, size_t start, uint32_t version, const std::vector<std::pair<uint32_t, uint32_t>>& tables) {
    // `start` moves only the header and its records. Table offsets are written as given and count
    // from the beginning of the data, also for a font inside a collection.
    Put32(bytes, start, version);
    Put16(bytes, start + 4, static_cast<uint32_t>(tables.size()));
    for (size_t index = 0; index < tables.size(); ++index) {
        const size_t record = start + 12 + index * 16;
        // Each record gets the same tag, so the sound fonts with two tables also show that a
        // repeated tag is accepted.
        Put32(bytes, record, 0x6E616D65);  // 'name'
        Put32(bytes, record + 8, tables[index].first);
        Put32(bytes, record + 12, tables[index].second);
    }
}

Bytes Font(uint32_t version, const std::vector<std::pair<uint32_t, uint32_t>>& tables, size_t size) {
    Bytes bytes;
    PutFont(bytes, 0, version, tables);
    // Two records end at 12 + 2 * 16 = 44, so a size of 40 cuts the second one short.
    bytes.resize(size);  // cut, or padded, to the size given
    return bytes;
}

// A collection header ('ttcf', version 1.0, numFonts) and the fonts' offsets.
Bytes Collection(const std::vector<uint32_t>& offsets, size_t size) {
    Bytes bytes;
    Put32(bytes, 0, 0x74746366);
    Put32(bytes, 4, 0x00010000);
    Put32(bytes, 8, static_cast<uint32_t>(offsets.size()));
    // The offsets start at 12 and take 4 bytes each. Two of them end at 20, which is why the first
    // font of the collections below sits there, and why a size of 16 cuts the list.
    for (size_t index = 0; index < offsets.size(); ++index) Put32(bytes, 12 + index * 4, offsets[index]);
    bytes.resize(size);  // cut, or padded, to the size given
    return bytes;
}

TEST(SfntStructureTest, AFontReachesGdiOnlyWhenItsDirectoryLiesWithinItsData) {
    Bytes twoFonts = Collection({20, 60}, 120);
    // Both fonts point at the same table, bytes 100 to 120, which ends exactly with the data. The
    // directories take 20 to 48 and 60 to 88, so they do not overlap.
    PutFont(twoFonts, 20, 0x00010000, {{100, 20}});
    PutFont(twoFonts, 60, 0x4F54544F, {{100, 20}});
    Bytes secondOutside = Collection({20, 60}, 120);
    PutFont(secondOutside, 20, 0x00010000, {{100, 20}});
    // 100 + 21 = 121 is one byte more than the 120 there are; the first font stays sound, so the
    // message must name font 2.
    PutFont(secondOutside, 60, 0x00010000, {{100, 21}});
    Bytes millionFonts = Collection({}, 16);
    // Only the count is overwritten; the data stays at 16 bytes. The offsets would not fit either,
    // so the expected message requires the limit on the count to be tested before the extent of
    // the list.
    Put32(millionFonts, 8, 1000000);
    // One record ends at 12 + 16 = 28, so the table {28, 4} just fills 32 bytes. The offset
    // 0xFFFFFFF0 with length 0x20 guards against wrapping: in 32 bits the sum is 0x10, which would
    // seem to lie within the data.
    const struct {
        const char* Name;
        Bytes Data;
        std::string Problem;  // empty: sound
    } cases[] = {
        {"TrueType, one table", Font(0x00010000, {{28, 4}}, 32), ""},
        {"CFF ('OTTO')", Font(0x4F54544F, {{28, 4}}, 32), ""},
        {"Apple's 'true'", Font(0x74727565, {{28, 4}}, 32), ""},
        {"a table that ends at the data's end", Font(0x00010000, {{28, 4}, {32, 8}}, 48), ""},
        {"empty", Bytes{}, "its sfnt header does not lie within its data"},
        {"eleven bytes", Bytes(11, 0), "its sfnt header does not lie within its data"},
        {"another tag", Font(0x4F545446, {{28, 4}}, 32), "it is not a TrueType or OpenType font"},
        {"no tables", Font(0x00010000, {}, 12), "it has no tables"},
        {"a directory past the data (a cut font)", Font(0x00010000, {{28, 4}, {32, 4}}, 40),
         "its table directory does not lie within its data"},
        {"a table one byte past the data", Font(0x00010000, {{28, 5}}, 32),
         "a table of its directory does not lie within its data"},
        {"a table offset past the data", Font(0x00010000, {{0xFFFFFFF0, 0x20}}, 32),
         "a table of its directory does not lie within its data"},
        {"a collection of two", twoFonts, ""},
        {"a collection whose second font's table overruns", secondOutside,
         "font 2 of its collection: a table of its directory does not lie within its data"},
        {"a collection pointing past its data", Collection({200}, 120),
         "font 1 of its collection: its sfnt header does not lie within its data"},
        {"a collection of no fonts", Collection({}, 16), "its collection holds no font"},
        {"a collection whose offsets run past its data", Collection({20, 60}, 16),
         "its collection's font offsets do not lie within its data"},
        {"a collection of a million fonts", millionFonts, "its collection lists more fonts than any collection holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The whole text is compared, and it is the same text that Verdict later gives as the
        // reason, so rewording a message means changing both tests.
        EXPECT_EQ(SfntStructure::Check(c.Data.data(), c.Data.size()), c.Problem);
    }
}

TEST(AttachedFontsTest, FontsAreKnownByTheirTypeOrByTheirNameUnderAGenericType) {
    // A font type decides by itself, in either case, whatever the name. The name counts only when
    // the type is empty or a generic octet-stream, and then by its last extension: "a.ttf.txt" and
    // a bare "ttf" are no fonts. A specific other type such as image/png outweighs a .ttf name.
    const struct {
        const char* Type;
        const char* Name;
        bool Font;
    } cases[] = {
        {"font/ttf", "x.bin", true},
        {"font/otf", "", true},
        {"font/collection", "a.ttc", true},
        {"font/sfnt", "a", true},
        {"application/x-truetype-font", "a.ttf", true},
        {"application/vnd.ms-opentype", "a.otf", true},
        {"application/x-font-ttf", "a", true},
        {"application/font-sfnt", "a", true},
        {"FONT/TTF", "a", true},
        {"application/octet-stream", "Arial.TTF", true},
        {"application/octet-stream", "a.otf", true},
        {"binary/octet-stream", "a.ttc", true},
        {"", "a.ttf", true},
        {"application/octet-stream", "a.ttf.txt", false},
        {"image/png", "a.ttf", false},
        {"text/plain", "notes.txt", false},
        {"font/woff2", "a.woff2", false},
        {"application/octet-stream", "ttf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " " + c.Name);
        AttachmentRecord attachment;
        attachment.MediaType = c.Type;
        attachment.FileName = c.Name;
        EXPECT_EQ(AttachedFonts::IsFont(attachment), c.Font);
    }
}

TEST(AttachedFontsTest, EachFontIsReadCheckedAndReportedWhatBecameOfIt) {
    auto attachment = [](const char* name, const char* type, uint64_t size, bool hasData = true) {
        AttachmentRecord record;
        record.FileName = name;
        record.MediaType = type;
        record.DataSize = size;
        record.HasData = hasData;
        return record;
    };
    // Each entry meets a different end, and its place in this list is the index used by the
    // callback and by Verdict below.
    const std::vector<AttachmentRecord> attachments = {
        attachment("sound.ttf", "font/ttf", 32),
        attachment("cut.ttf", "font/ttf", 40),
        attachment("notes.txt", "text/plain", 5),
        attachment("unreadable.ttf", "font/ttf", 32),
        attachment("huge.ttf", "font/ttf", AttachedFonts::kMaxFontSize + 1),
        attachment("empty.ttf", "font/ttf", 0, false),
    };
    const Bytes sound = Font(0x00010000, {{28, 4}}, 32);
    const Bytes cut = Font(0x00010000, {{28, 4}, {32, 4}}, 40);
    std::vector<size_t> read;
    AttachedFonts fonts;
    // The callback gets the attachment's index and recorded size, fills the buffer and returns
    // false when the data cannot be read, as it does here for index 3.
    fonts.Load(attachments, [&](size_t index, uint64_t size, std::vector<uint8_t>* data) {
        read.push_back(index);
        EXPECT_EQ(size, attachments[index].DataSize);
        if (index == 0) *data = sound;
        if (index == 1) *data = cut;
        return index != 3;
    });
    // Only fonts of a size worth reading are read.
    EXPECT_EQ(read, (std::vector<size_t>{0, 1, 3}));
#ifdef _WIN32
    EXPECT_EQ(fonts.Verdict(0).State, static_cast<uint32_t>(MKV_FONT_NOT_HANDED));  // GDI refuses a font of no glyphs
#else
    EXPECT_EQ(fonts.Verdict(0).State, static_cast<uint32_t>(MKV_FONT_NOT_HANDED));
    EXPECT_EQ(fonts.Verdict(0).Reason, "this build has no GDI (the Windows DLL hands fonts to the renderers)");
#endif
    EXPECT_EQ(fonts.Verdict(1).Reason, "its table directory does not lie within its data");
    // An attachment that is no font keeps its index, so verdicts line up with the attachment list
    // and not with a list of fonts.
    EXPECT_EQ(fonts.Verdict(2).State, static_cast<uint32_t>(MKV_FONT_NONE));
    EXPECT_EQ(fonts.Verdict(3).Reason, "its data cannot be read");
    // The size is judged from the record before any read, so the test needs no buffer of that
    // size.
    EXPECT_EQ(fonts.Verdict(4).Reason, "it is larger than 64 MiB");
    EXPECT_EQ(fonts.Verdict(5).Reason, "it has no data");
    EXPECT_EQ(fonts.Verdict(6).State, static_cast<uint32_t>(MKV_FONT_NONE));  // past the list
    fonts.Release();
    // Index 1 had a reason before; Release drops the verdicts along with the fonts.
    EXPECT_EQ(fonts.Verdict(1).State, static_cast<uint32_t>(MKV_FONT_NONE));
}

TEST(AttachedFontsTest, TheFileFontsTogetherReadNoMoreThanTheirBudget) {
    // Four fonts of 60 MiB fit in 256 MiB, a fifth does not; a small one after it still does.
    constexpr uint64_t kLarge = 60 * 1024 * 1024;
    std::vector<AttachmentRecord> attachments(6);
    for (size_t index = 0; index < attachments.size(); ++index) {
        attachments[index].FileName = "font.ttf";
        attachments[index].MediaType = "font/ttf";
        attachments[index].HasData = true;
        // Four large fonts take 240 of the 256 MiB. The fifth would make 300 and is refused
        // without being charged, so the 32 bytes of the sixth still fit.
        attachments[index].DataSize = index < 5 ? kLarge : 32;
    }
    std::vector<size_t> read;
    AttachedFonts fonts;
    // Each read returns only 32 bytes, so the budget has to be counted from DataSize; counted from
    // the bytes returned, it would let all six through.
    fonts.Load(attachments, [&](size_t index, uint64_t, std::vector<uint8_t>* data) {
        read.push_back(index);
        *data = Font(0x00010000, {{28, 4}}, 32);  // what is read stands in for the large data
        return true;
    });
    EXPECT_EQ(read, (std::vector<size_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(fonts.Verdict(4).Reason, "the fonts before it take the 256 MiB the file's fonts may have");
}

}  // namespace
