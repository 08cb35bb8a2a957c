#pragma once
// Checks that an attached font's sfnt structure lies within its data before
// GDI's font parser sees it: a hostile file must not reach the system's
// parser with offsets that point anywhere. The checks are those of the
// OpenType font file's structure as Microsoft documents it: the table directory of a font
// (sfnt version, table count, one 16-byte record a table, each table within
// the data), and for a collection ("ttcf") its header and every font's
// directory at the offsets it lists. Nothing inside the tables is read.

#include <cstddef>
#include <cstdint>
#include <string>

class SfntStructure {
public:
    // No more fonts than this in one collection are accepted.
    static constexpr uint32_t kMaxCollectionFonts = 256;

    // Empty when the structure holds; else why not, in plain words
    // ("its table directory does not lie within its data").
    static std::string Check(const uint8_t* data, size_t size);
};
