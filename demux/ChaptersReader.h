#pragma once
// Reads a Chapters element's data into the SegmentMetadata's editions, each
// with its chapter tree as stored, chooses the edition played and flattens
// its chapters into the marks players show. The tree nests without a bound
// in the format, so it is walked level by level within the limits of
// MetadataReader (kMaxChapterDepth, kMaxChapterAtoms over all editions): a
// hostile file is cut off, never followed down.

#include <cstdint>
#include <vector>

#include "SegmentMetadata.h"

class ChaptersReader {
public:
    // The data of a Chapters element (`size` bytes after its header).
    static void Read(const uint8_t* data, uint64_t size, SegmentMetadata* metadata);

    // The chapters of an edition that players mark, in time order: every
    // enabled chapter with a start that is not hidden. A disabled chapter
    // (or one without a start) hides its nested chapters; a hidden one hides
    // only itself, as each chapter's ChapterFlagHidden stands on its own.
    static std::vector<ChapterRecord> Marks(const EditionRecord& edition);
};
