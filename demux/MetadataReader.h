#pragma once
// Reads the descriptive parts of a file's header, read by the header scan,
// into a SegmentMetadata.

#include "SegmentMetadata.h"

namespace libebml {
class UTFstring;
}
namespace libmatroska {
class KaxTracks;
}

class MetadataReader {
public:
    // The Name and Language of every TrackEntry that has a TrackNumber.
    static void ReadTrackLabels(const libmatroska::KaxTracks& tracks, SegmentMetadata* metadata);

    // The text as UTF-16, whatever the width of the platform's wchar_t.
    static std::u16string ToUtf16(const libebml::UTFstring& text);
};
