#pragma once
// A segment the open file links to (RFC 9559, "Linked Segments"): how the
// file names it, what the folder search found, and, once its piece is
// played, the segment read through its own demultiplexer with its tracks
// matched to those the open file delivers.

#include <cstdint>
#include <memory>
#include <string>

#include "CSegmentSource.h"
#include "MKVDemux.h"
#include "TrackInfo.h"
#include "../include/IMKVTimeline.h"

struct LinkedSegment {
    LinkedSegment() = default;
    ~LinkedSegment();
    LinkedSegment(const LinkedSegment&) = delete;
    LinkedSegment& operator=(const LinkedSegment&) = delete;

    std::string Uuid;
    uint32_t Role = MKV_LINK_CHAPTER;        // MKV_LINK_PREVIOUS, NEXT or CHAPTER
    uint32_t Status = MKV_LINK_NOT_SEARCHED;  // MKV_LINK_
    CSegmentSource::Facts Facts;

    // Once opened (Status MKV_LINK_FOUND): the segment's demultiplexer and
    // records, and the first Cluster's position and timecode.
    std::unique_ptr<MKVDemux> Demux;
    TrackList* Tracks = nullptr;
    int64_t FirstClusterPos = 0;
    uint64_t BaseTimecode = 0;
    int64_t FileLength = 0;

    // Opens the segment through `stream` (null: unreadable). False, with
    // Status set, when it is not Matroska.
    bool Open(QuorMP::InputStream* stream, bool acceptWebM);
    // The first Cluster's time in nanoseconds: where its samples' time 0 lies.
    uint64_t Origin() const;
    // Its track that stands for `ours` (of the open file): the same kind and
    // codec, the same TrackNumber first; null when it has none.
    TrackInfo* Match(const TrackInfo& ours) const;
};
