#pragma once
// Reads the descriptive parts of a file's header into a SegmentMetadata:
// track names and languages from the Tracks element libmatroska read, the
// Title from the Segment Info, and Chapters and Tags from their bytes in the
// header window. Chapters and Tags nest without a bound in the format, so
// they are walked here level by level with limits (kMaxChapterDepth,
// kMaxChapterAtoms, kMaxTags) rather than read as a whole by the library's
// recursive reading: a hostile file is cut off, never followed down.

#include <cstddef>
#include <cstdint>

#include "SegmentMetadata.h"

namespace libebml {
class UTFstring;
}
namespace libmatroska {
class KaxInfo;
class KaxTracks;
}  // namespace libmatroska

class MetadataReader {
public:
    // ChapterAtoms nested deeper than this (counted from the edition) are left out.
    static constexpr int kMaxChapterDepth = 16;
    // No more chapters than this are kept; the rest are left out.
    static constexpr size_t kMaxChapterAtoms = 4096;
    // No more Tag elements than this are looked at.
    static constexpr size_t kMaxTags = 4096;

    // The Name and Language of every TrackEntry that has a TrackNumber.
    static void ReadTrackLabels(const libmatroska::KaxTracks& tracks, SegmentMetadata* metadata);
    // The Title of a Segment Info read whole.
    static void ReadTitle(const libmatroska::KaxInfo& info, SegmentMetadata* metadata);
    // Its SegmentUUID, PrevUUID and NextUUID, each only when 16 bytes long.
    static void ReadSegmentUuids(const libmatroska::KaxInfo& info, SegmentMetadata* metadata);
    // The data of a Chapters element (`size` bytes after its header): ChaptersReader's.
    static void ReadChapters(const uint8_t* data, uint64_t size, SegmentMetadata* metadata);
    // The data of a Tags element: the author and copyright of its global
    // tags, and the TITLE of each Tag that targets editions only.
    static void ReadTags(const uint8_t* data, uint64_t size, SegmentMetadata* metadata);

    // The text as UTF-16, whatever the width of the platform's wchar_t.
    static std::u16string ToUtf16(const libebml::UTFstring& text);
    // UTF-8 bytes (malformed ones replaced) as UTF-16.
    static std::u16string Utf8ToUtf16(const uint8_t* data, uint64_t size);
};
