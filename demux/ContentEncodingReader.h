#pragma once
// Reads the ContentEncodings of a TrackEntry: how the muxer transformed the
// track's frames or CodecPrivate, so that the demultiplexer can undo it.

#include <string>
#include <vector>

#include "TrackEntryDescription.h"

namespace libmatroska {
class KaxTrackEntry;
}  // namespace libmatroska

class ContentEncodingReader {
public:
    // Every ContentEncoding of the entry's last ContentEncodings child, with
    // Matroska's defaults for absent children, sorted so that the first is
    // undone first: highest ContentEncodingOrder first, file order among
    // equal orders. Empty when the entry has none.
    static std::vector<ContentEncodingInfo> Read(const libmatroska::KaxTrackEntry& entry);

    // Why the encodings cannot be undone, in plain words ("the track is
    // encrypted", "bzlib compression is not supported"); empty when every one
    // is zlib or header stripping.
    static std::string Unsupported(const std::vector<ContentEncodingInfo>& encodings);
};
