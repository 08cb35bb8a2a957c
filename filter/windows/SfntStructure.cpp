#include "SfntStructure.h"

namespace {

// The tags a font file may begin with: TrueType outlines (1.0, and Apple's
// 'true'), CFF outlines ('OTTO'), and a collection ('ttcf').
constexpr uint32_t kTrueTypeVersion = 0x00010000;
constexpr uint32_t kAppleTrueType = 0x74727565;  // 'true'
constexpr uint32_t kOpenTypeCff = 0x4F54544F;    // 'OTTO'
constexpr uint32_t kCollection = 0x74746366;     // 'ttcf'

// The offset table: sfntVersion, numTables and three search fields; then
// one record a table: tag, checksum, offset, length.
constexpr uint64_t kOffsetTableSize = 12;
constexpr uint64_t kNumTablesOffset = 4;
constexpr uint64_t kTableRecordSize = 16;
constexpr uint64_t kTableOffsetField = 8;
constexpr uint64_t kTableLengthField = 12;
// The collection header: 'ttcf', the version, numFonts, then an offset a font.
constexpr uint64_t kCollectionHeaderSize = 12;
constexpr uint64_t kNumFontsOffset = 8;

uint32_t Read32(const uint8_t* data) {
    return static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
           static_cast<uint32_t>(data[2]) << 8 | data[3];
}

uint16_t Read16(const uint8_t* data) { return static_cast<uint16_t>(data[0] << 8 | data[1]); }

// The font whose offset table begins at `start`; table offsets count from
// the beginning of the data, in a collection as in a single font.
std::string CheckFont(const uint8_t* data, uint64_t size, uint64_t start) {
    if (start > size || size - start < kOffsetTableSize) return "its sfnt header does not lie within its data";
    const uint32_t version = Read32(data + start);
    if (version != kTrueTypeVersion && version != kAppleTrueType && version != kOpenTypeCff)
        return "it is not a TrueType or OpenType font";
    const uint64_t tables = Read16(data + start + kNumTablesOffset);
    if (tables == 0) return "it has no tables";
    if ((size - start - kOffsetTableSize) / kTableRecordSize < tables)
        return "its table directory does not lie within its data";
    for (uint64_t table = 0; table < tables; ++table) {
        const uint8_t* record = data + start + kOffsetTableSize + table * kTableRecordSize;
        const uint64_t offset = Read32(record + kTableOffsetField);
        const uint64_t length = Read32(record + kTableLengthField);
        if (offset > size || length > size - offset) return "a table of its directory does not lie within its data";
    }
    return std::string();
}

}  // namespace

std::string SfntStructure::Check(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kOffsetTableSize) return "its sfnt header does not lie within its data";
    const uint64_t length = size;
    if (Read32(data) != kCollection) return CheckFont(data, length, 0);
    if (length < kCollectionHeaderSize) return "its collection header does not lie within its data";
    const uint64_t fonts = Read32(data + kNumFontsOffset);
    if (fonts == 0) return "its collection holds no font";
    if (fonts > kMaxCollectionFonts) return "its collection lists more fonts than any collection holds";
    if ((length - kCollectionHeaderSize) / 4 < fonts) return "its collection's font offsets do not lie within its data";
    for (uint64_t font = 0; font < fonts; ++font) {
        const uint64_t offset = Read32(data + kCollectionHeaderSize + font * 4);
        const std::string problem = CheckFont(data, length, offset);
        if (!problem.empty()) return "font " + std::to_string(font + 1) + " of its collection: " + problem;
    }
    return std::string();
}
