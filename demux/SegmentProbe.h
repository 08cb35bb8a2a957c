#pragma once
// What a linked segment's search needs of a candidate file, read from its
// first bytes alone: whether it is Matroska (or WebM), and its Segment's
// SegmentUUID, PrevUUID, NextUUID and Duration. It reads one block of at most
// kProbeBytes from the start and, when the Segment Info lies beyond it (as
// its SeekHead says), the Info element itself, at most kMaxInfoBytes; never
// the Tracks, Clusters or anything else.

#include <cstdint>
#include <string>

#include "InputStream.h"

class SegmentProbe {
public:
    static constexpr uint32_t kProbeBytes = 16384;
    static constexpr uint32_t kMaxInfoBytes = 65536;

    struct Result {
        bool Matroska = false;      // an EBML header of DocType "matroska" or "webm", then a Segment
        bool InfoFound = false;     // its Segment Info was read
        std::string SegmentUuid;    // 16 bytes each; empty when absent or of another size
        std::string PrevUuid;
        std::string NextUuid;
        int64_t DurationNs = 0;     // the Info's Duration in nanoseconds; 0 when absent
        uint64_t BytesRead = 0;     // what the probe read of the file
    };

    static Result Read(QuorMP::InputStream* stream);
};
