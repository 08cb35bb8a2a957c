#pragma once
// A copy of a Matroska file with a big Void inserted behind one of its
// Clusters and written as a hole, so that a file of a few hundred kilobytes
// on disk holds positions past 4 GiB. Everything that points across the hole
// is rewritten with 8-byte positions: the Segment's size, the SeekHead's
// SeekPositions and the Cues' CueClusterPositions. Every other element is
// copied byte for byte, so the copy plays exactly as the original.

#include <cstdint>
#include <string>
#include <vector>

#include "EbmlWriter.h"

namespace QuorTest {

struct SparseLayout {
    uint64_t VoidPosition = 0;  // file offset of the inserted Void
    uint64_t VoidSize = 0;      // its total size, header included
    uint64_t FileSize = 0;
    // File offsets of the copy's Clusters, in order.
    std::vector<uint64_t> ClusterPositions;
};

// Writes the copy of `source` to `path` with a Void of `voidSize` bytes in
// all (at least 9) after the Cluster of index `afterCluster`. False, with
// the reason in *error, when the source's top level cannot be walked (an
// element of unknown size other than the Segment, sizes that run past the
// data), it has too few Clusters, or the file cannot be written.
bool WriteSparseCopy(const Bytes& source, const std::string& path, uint64_t voidSize, size_t afterCluster,
                     SparseLayout* layout, std::string* error);

// The Void size that makes the Cluster of index `straddling` of the copy
// begin `before` bytes ahead of `line` (such as 4 GiB), with the Void after
// the Cluster before it. 0 when the source cannot be walked or the line lies
// too close to be reached.
uint64_t VoidSizeToPlace(const Bytes& source, size_t straddling, uint64_t line, uint64_t before);

// Overwrites the Segment Info's Duration in place by a Void of the same
// size, so that every position in the file stays valid: a file as a
// recording that stopped before its muxer wrote the duration. False when the
// file has no Duration the walk finds.
bool VoidTheDuration(Bytes* file);

// The file offsets of the Clusters that hold a keyframe (in a SimpleBlock)
// of the file's first video track.
std::vector<uint64_t> KeyframeClusters(const Bytes& file);
// The file offsets of the Clusters the cue points name, in their order.
std::vector<uint64_t> CuedClusters(const Bytes& file);

}  // namespace QuorTest
