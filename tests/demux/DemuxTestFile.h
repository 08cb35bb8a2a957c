#pragma once
// Opens a file built in memory with a fresh MKVDemux and keeps what Open
// produced for the test to inspect.

#include <cstdint>
#include <vector>

#include "MKVDemux.h"
#include "MatroskaWriter.h"
#include "MemoryInputStream.h"

namespace QuorTest {

// Written into the first-cluster position before Open, so a test sees
// whether Open wrote one.
constexpr int64_t kPositionNotWritten = -12345;

struct OpenedFile {
    explicit OpenedFile(Bytes bytes) : Stream(std::move(bytes)) {
        Opened = Demux.Open(&Stream, &Tracks, &FirstClusterPosition);
    }
    ~OpenedFile() { Tracks.DeleteAll(); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    MemoryInputStream Stream;
    MKVDemux Demux;
    TrackList Tracks;
    int64_t FirstClusterPosition = kPositionNotWritten;
    bool Opened = false;
};

// An EBML header and a Segment of known size holding `children`.
inline Bytes SegmentFile(const std::vector<Bytes>& children) {
    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    for (const Bytes& child : children) file.Add(child);
    return file.Build();
}

// A Cluster with one keyframe of `trackNumber`, the smallest that is not empty.
inline Bytes OneBlockCluster(uint64_t timecode, uint64_t trackNumber = 1) {
    ClusterBuilder cluster;
    cluster.SetTimecode(timecode);
    cluster.AddSimpleBlock(trackNumber, 0, kKeyframeFlag, {0x00, 0x01, 0x02});
    return cluster.Finish();
}

}  // namespace QuorTest
