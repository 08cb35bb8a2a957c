#pragma once
// An index of the Clusters of a file without Cues, built through the byte
// source on demand: the top level is walked from the first Cluster by the
// elements' sizes (a few hundred bytes read per Cluster: its header and its
// ClusterTimecode; a Cluster of unknown size is walked child by child to its
// end), and a Cluster's first keyframe of the seek track is looked for only
// when a seek needs it. Every walk stops at a deadline, so no call blocks its
// caller for long; what was indexed is kept, and the next call goes on from
// there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "InputStream.h"

class ClusterIndex {
public:
    using Clock = std::chrono::steady_clock;

    struct Entry {
        uint64_t Position;      // file offset of the Cluster's ID
        uint64_t Timecode;      // its ClusterTimecode, Segment ticks
        uint64_t KeyframeTime;  // its first keyframe of the seek track, ticks; or one of the two below
    };
    static constexpr uint64_t kNoKeyframe = UINT64_MAX;
    static constexpr uint64_t kNotLookedAt = UINT64_MAX - 1;

    // Reads `stream` (not owned; it must outlive the index) from the Cluster
    // at `firstCluster` up to `end` (file offsets). `seekTrack` is the track
    // whose keyframes a seek may resume at.
    ClusterIndex(QuorMP::InputStream* stream, uint64_t firstCluster, uint64_t end, uint32_t seekTrack);

    // Where a seek to `target` (ticks) resumes: the last Cluster whose first
    // keyframe of the seek track lies before it (else the first Cluster that
    // holds one), and that keyframe's time. False when the deadline passed
    // first or no Cluster holds a keyframe.
    bool FindStart(uint64_t target, Clock::time_point deadline, uint64_t* position, uint64_t* keyframeTime);
    // Where reading for a stop at `target` (ticks) may end: the first Cluster
    // whose first keyframe lies at or after it. *found false when none does
    // (read to the end). False when the deadline passed first.
    bool FindStop(uint64_t target, Clock::time_point deadline, uint64_t* position, bool* found);
    // The end of the last block of the last Cluster (its time plus its
    // BlockDuration, else plus `defaultDuration` of its track, in ticks).
    // False when the walk does not reach the end before the deadline or
    // finds no Cluster.
    bool FindEnd(Clock::time_point deadline, const std::function<uint64_t(uint32_t)>& defaultDuration, uint64_t* end);

    bool IsComplete() const { return Complete; }
    const std::vector<Entry>& Entries() const { return Clusters; }

    // How many bytes each read of the walk asks for.
    static constexpr size_t kProbeSize = 512;

private:
    struct Head {
        uint32_t Id;
        uint64_t Position;  // of the ID
        uint64_t DataStart;
        uint64_t DataSize;
        bool UnknownSize;
    };
    // What a walk over a Cluster's children calls for each block.
    struct BlockSeen {
        uint32_t Track;
        int16_t RelativeTimecode;
        bool Keyframe;
        bool HasDuration;
        uint64_t Duration;
    };

    // Walks the top level on until `timecode` is passed (a Cluster at or
    // beyond it is indexed), the walk is complete or the deadline passes.
    // True unless the deadline passed first.
    bool Reach(uint64_t timecode, Clock::time_point deadline);
    // Whether entry `index` exists, walking on for it; false when the walk
    // ends first or the deadline passes.
    bool Holds(size_t index, Clock::time_point deadline);
    // One element of the top level at NextPosition; false when the walk ends there.
    bool Step();
    // The first keyframe of entry `index`, looked for when not yet known.
    uint64_t KeyframeOf(size_t index);
    // Walks the children of the Cluster `cluster` until `onBlock` returns
    // false; returns where the Cluster ends (for one of unknown size, the
    // first element that is not its child).
    uint64_t WalkChildren(const Head& cluster, const std::function<bool(const BlockSeen&)>& onBlock,
                          uint64_t* timecode, bool* hasTimecode);
    bool ReadHead(uint64_t position, uint64_t limit, Head* head);
    // `count` bytes at `position` from the probe buffer, reading it when
    // they are not there; null when they lie past the end or cannot be read.
    const uint8_t* Peek(uint64_t position, size_t count);

    QuorMP::InputStream* Stream;
    uint64_t End;
    uint32_t SeekTrack;
    std::vector<Entry> Clusters;
    uint64_t NextPosition;
    bool Complete = false;
    std::vector<uint8_t> Probe;
    uint64_t ProbePosition = 0;
};
