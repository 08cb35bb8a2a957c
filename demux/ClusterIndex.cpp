/*
 * Walks a Matroska file's top level one element at a time and builds a list of its Clusters, which
 * answers where to start a seek, where to stop and when the data end. Queries extend the list
 * through Step only as far as they need, so work cut short by a deadline is kept and the next
 * query goes on from it. A Cluster's first keyframe on the seek track is looked up when a query
 * first needs it, then remembered. File reads go through one probe buffer, so a pointer into it
 * lasts only until the next read. The binary searches rely on Timecodes rising in file order.
 */
#include "ClusterIndex.h"

#include <algorithm>

#include <ebml/EbmlHead.h>
#include <ebml/EbmlVoid.h>
#include <matroska/KaxAttachments.h>
#include <matroska/KaxBlock.h>
#include <matroska/KaxBlockData.h>
#include <matroska/KaxChapters.h>
#include <matroska/KaxCluster.h>
#include <matroska/KaxCues.h>
#include <matroska/KaxInfo.h>
#include <matroska/KaxSeekHead.h>
#include <matroska/KaxSegment.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTags.h>
#include <matroska/KaxTracks.h>

#include "BlockLacing.h"
#include "ElementHeader.h"

using namespace libebml;
using namespace libmatroska;

namespace {

// The IDs as libmatroska's classes know them.
const uint32_t kClusterId = EBML_ID(KaxCluster).GetValue();
const uint32_t kClusterTimecodeId = EBML_ID(KaxClusterTimecode).GetValue();
const uint32_t kSimpleBlockId = EBML_ID(KaxSimpleBlock).GetValue();
const uint32_t kBlockGroupId = EBML_ID(KaxBlockGroup).GetValue();
const uint32_t kBlockId = EBML_ID(KaxBlock).GetValue();
const uint32_t kBlockDurationId = EBML_ID(KaxBlockDuration).GetValue();
const uint32_t kReferenceBlockId = EBML_ID(KaxReferenceBlock).GetValue();
const uint32_t kSegmentId = EBML_ID(KaxSegment).GetValue();
const uint32_t kEbmlHeadId = EBML_ID(EbmlHead).GetValue();
const uint32_t kVoidId = EBML_ID(EbmlVoid).GetValue();
// An element header: a 4-byte ID and an 8-byte size at most.
constexpr size_t kLongestHeader = 12;
// A block's header: its track number (8 bytes at most), timecode and flags.
constexpr size_t kLongestBlockHeader = 11;
// Longer values are cut to their first 8 bytes, what a uint64_t can hold.
constexpr size_t kLongestUnsigned = 8;

// The Segment's other children, and the headers of a new Segment or EBML
// document: each ends a Cluster of unknown size.
bool IsTopLevel(uint32_t id) {
    // An ID missing here, such as Void or an unknown one, does not end a Cluster: WalkChildren
    // steps over it by its size.
    static const uint32_t kTopLevel[] = {
        kClusterId,                         EBML_ID(KaxCues).GetValue(),        EBML_ID(KaxTags).GetValue(),
        EBML_ID(KaxInfo).GetValue(),        EBML_ID(KaxSeekHead).GetValue(),    EBML_ID(KaxTracks).GetValue(),
        EBML_ID(KaxAttachments).GetValue(), EBML_ID(KaxChapters).GetValue(),    kSegmentId,
        kEbmlHeadId,
    };
    return std::find(std::begin(kTopLevel), std::end(kTopLevel), id) != std::end(kTopLevel);
}

// Elements the top-level walk steps over.
bool IsSkippable(uint32_t id) { return id == kVoidId || (IsTopLevel(id) && id != kSegmentId && id != kEbmlHeadId); }

}  // namespace

// Nothing is read yet. The walk begins with the first query, and firstCluster has to be the first
// byte of an element header.
ClusterIndex::ClusterIndex(QuorMP::InputStream* stream, uint64_t firstCluster, uint64_t end, uint32_t seekTrack)
    : Stream(stream), End(end), SeekTrack(seekTrack), NextPosition(firstCluster) {}

// Returns `count` bytes at `position`, or nullptr when they cross End or the stream gives fewer.
// The pointer is into Probe, which the next call may refill, and the stream is left wherever the
// read ended.
const uint8_t* ClusterIndex::Peek(uint64_t position, size_t count) {
    // Testing the position first keeps End - position from wrapping; position + count could
    // overflow.
    if (position >= End || count > End - position) return nullptr;
    // With 64 bytes held from 1000, a request for 12 at 1050 is served from the buffer (50 + 12 =
    // 62), while one for 16 (66) reads again from 1050.
    if (position >= ProbePosition && position - ProbePosition + count <= Probe.size()) {
        return Probe.data() + (position - ProbePosition);
    }
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(std::max(count, kProbeSize), End - position));
    Probe.resize(wanted);
    Stream->Seek(static_cast<int64_t>(position));
    const uint32_t read = Stream->Read(Probe.data(), static_cast<uint32_t>(wanted));
    // After a short read only the bytes that came may count as held, or later calls would be
    // served leftovers.
    Probe.resize(read);
    ProbePosition = position;
    return read >= count ? Probe.data() : nullptr;
}

// Reads one element header that must lie wholly before `limit`. It returns false at the limit
// itself, which is how the loops over children end normally.
bool ClusterIndex::ReadHead(uint64_t position, uint64_t limit, Head* head) {
    if (position >= limit) return false;
    // Near the limit fewer than 12 bytes are asked for, so a short header, say 2 bytes with 5
    // left, can still be read.
    const size_t available = static_cast<size_t>(std::min<uint64_t>(kLongestHeader, limit - position));
    const uint8_t* bytes = Peek(position, available);
    ElementHeader header{};
    if (bytes == nullptr || ReadElementHeader(bytes, available, &header) != HeaderRead::Complete) return false;
    head->Id = header.Id;
    head->Position = position;
    head->DataStart = position + header.HeaderLength;
    head->DataSize = header.DataSize;
    head->UnknownSize = header.UnknownSize;
    return true;
}

// Handles one top-level element. False means the walk is over for good, though a last Cluster may
// have been added by the same call.
bool ClusterIndex::Step() {
    Head head{};
    if (!ReadHead(NextPosition, End, &head)) return false;
    if (head.Id == kClusterId) {
        uint64_t timecode = 0;
        bool hasTimecode = false;
        Entry entry{head.Position, 0, kNotLookedAt};
        // Of unknown size, the Cluster is walked to its end; then its first
        // keyframe is found on the way.
        const uint64_t end = WalkChildren(
            head,
            [&](const BlockSeen& block) {
                // The lambda sees the timecode WalkChildren has stored by then. A block ahead of
                // it has no absolute time yet and cannot set the keyframe.
                if (block.Track == SeekTrack && block.Keyframe && hasTimecode && entry.KeyframeTime == kNotLookedAt) {
                    const int64_t time = static_cast<int64_t>(timecode) + block.RelativeTimecode;
                    // Relative timecodes are signed: 10 with -25 gives -15, stored as 0.
                    entry.KeyframeTime = time < 0 ? 0 : static_cast<uint64_t>(time);
                }
                // Of known size, the timecode and the first block are all
                // that is read now; the rest waits until a seek needs it.
                return head.UnknownSize;
            },
            &timecode, &hasTimecode);
        if (!hasTimecode) return false;  // no usable Cluster: the index ends before it
        entry.Timecode = timecode;
        // The whole Cluster was walked, so the answer is final. One of known size stays
        // kNotLookedAt for KeyframeOf to settle.
        if (head.UnknownSize && entry.KeyframeTime == kNotLookedAt) entry.KeyframeTime = kNoKeyframe;
        Clusters.push_back(entry);
        NextPosition = end;
        // A Cluster cut off by the end of the source keeps its entry, but nothing can follow it.
        return end < End;
    }
    if (!IsSkippable(head.Id) || head.UnknownSize || head.DataSize > End - head.DataStart) return false;
    NextPosition = head.DataStart + head.DataSize;
    return NextPosition < End;
}

// Reports each readable block to `onBlock` until that returns false, and stores the first Timecode
// on the way. Returns where the Cluster ends; for one of unknown size, where the walk stopped.
uint64_t ClusterIndex::WalkChildren(const Head& cluster, const std::function<bool(const BlockSeen&)>& onBlock,
                                    uint64_t* timecode, bool* hasTimecode) {
    const uint64_t limit = cluster.UnknownSize ? End : std::min(End, cluster.DataStart + cluster.DataSize);
    uint64_t position = cluster.DataStart;
    // With a known size, the walk may stop early: the Cluster ends where it says.
    const uint64_t knownEnd = cluster.UnknownSize ? 0 : cluster.DataStart + cluster.DataSize;
    bool walking = true;
    Head child{};
    while (walking && ReadHead(position, limit, &child)) {
        if (child.UnknownSize || IsTopLevel(child.Id) || child.DataSize > limit - child.DataStart) break;
        if (child.Id == kClusterTimecodeId && !*hasTimecode) {
            const uint8_t* value = Peek(child.DataStart, static_cast<size_t>(std::min<uint64_t>(child.DataSize, kLongestUnsigned)));
            if (value == nullptr) break;
            *timecode = ReadUnsignedValue(value, static_cast<size_t>(std::min<uint64_t>(child.DataSize, kLongestUnsigned)));
            *hasTimecode = true;
        } else if (child.Id == kSimpleBlockId || child.Id == kBlockGroupId) {
            BlockSeen block{0, 0, false, false, 0};
            bool complete = false;
            bool hasReference = false;
            // Capping the length at the block's own size keeps a tiny block from being read into
            // the element behind it.
            auto readBlockHeader = [&](uint64_t dataStart, uint64_t dataSize, uint8_t* flags) {
                const size_t available = static_cast<size_t>(std::min<uint64_t>(kLongestBlockHeader, dataSize));
                const uint8_t* bytes = Peek(dataStart, available);
                BlockHeader header{};
                if (bytes == nullptr || !ReadBlockHeader(bytes, available, &header)) return false;
                block.Track = header.TrackNumber;
                block.RelativeTimecode = header.RelativeTimecode;
                *flags = header.Flags;
                return true;
            };
            if (child.Id == kSimpleBlockId) {
                uint8_t flags = 0;
                complete = readBlockHeader(child.DataStart, child.DataSize, &flags);
                block.Keyframe = (flags & kKeyframeFlag) != 0;
            } else {
                const uint64_t groupEnd = child.DataStart + child.DataSize;
                Head inner{};
                // Each inner element must fit in the group; the first that does not ends the loop,
                // and what was gathered before it still counts.
                for (uint64_t at = child.DataStart; ReadHead(at, groupEnd, &inner) && !inner.UnknownSize &&
                                                    inner.DataSize <= groupEnd - inner.DataStart;
                     at = inner.DataStart + inner.DataSize) {
                    uint8_t flags = 0;
                    // Only the first readable Block of a group counts.
                    if (inner.Id == kBlockId && !complete) complete = readBlockHeader(inner.DataStart, inner.DataSize, &flags);
                    if (inner.Id == kReferenceBlockId) hasReference = true;
                    if (inner.Id == kBlockDurationId) {
                        const size_t length = static_cast<size_t>(std::min<uint64_t>(inner.DataSize, kLongestUnsigned));
                        const uint8_t* value = Peek(inner.DataStart, length);
                        if (value != nullptr) {
                            block.Duration = ReadUnsignedValue(value, length);
                            block.HasDuration = true;
                        }
                    }
                }
                // A Block in a group carries no keyframe flag: it is one when the group refers to
                // no other block. References may follow the Block, so this waits for the whole
                // group.
                block.Keyframe = !hasReference;
            }
            // A block whose header cannot be read is not reported, and the walk goes on behind it.
            if (complete) walking = onBlock(block);
        }
        position = child.DataStart + child.DataSize;
    }
    // 0 can stand for an unknown size because a known end lies behind a header and is above 0.
    return knownEnd != 0 ? knownEnd : position;
}

// Extends the index until its last Timecode is at least `timecode` or the file is exhausted. Both
// return true, so callers must check what the list holds; false means only that time ran out.
bool ClusterIndex::Reach(uint64_t timecode, Clock::time_point deadline) {
    while (!Complete && (Clusters.empty() || Clusters.back().Timecode < timecode)) {
        if (Clock::now() >= deadline) return false;
        if (!Step()) Complete = true;
    }
    return true;
}

// Also false for an indexed Cluster once the deadline has passed, which bounds the loops that call
// KeyframeOf for each index.
bool ClusterIndex::Holds(size_t index, Clock::time_point deadline) {
    while (index >= Clusters.size() && !Complete) {
        if (Clock::now() >= deadline) return false;
        if (!Step()) Complete = true;
    }
    return index < Clusters.size() && Clock::now() < deadline;
}

uint64_t ClusterIndex::KeyframeOf(size_t index) {
    Entry& entry = Clusters[index];
    if (entry.KeyframeTime != kNotLookedAt) return entry.KeyframeTime;
    Head head{};
    uint64_t timecode = 0;
    bool hasTimecode = false;
    // Stored before the walk, so a Cluster without a keyframe, or one that cannot be read again,
    // is not walked a second time.
    entry.KeyframeTime = kNoKeyframe;
    if (!ReadHead(entry.Position, End, &head)) return entry.KeyframeTime;
    WalkChildren(
        head,
        [&](const BlockSeen& block) {
            // Returning true goes on to the next block; the first match in file order ends the
            // walk.
            if (block.Track != SeekTrack || !block.Keyframe || !hasTimecode) return true;
            const int64_t time = static_cast<int64_t>(timecode) + block.RelativeTimecode;
            entry.KeyframeTime = time < 0 ? 0 : static_cast<uint64_t>(time);
            return false;
        },
        &timecode, &hasTimecode);
    return entry.KeyframeTime;
}

// Finds the nearest Cluster, going back, whose first keyframe is before `target`. The outputs are
// written only on success.
bool ClusterIndex::FindStart(uint64_t target, Clock::time_point deadline, uint64_t* position, uint64_t* keyframeTime) {
    if (!Reach(target, deadline)) return false;
    // The Clusters that begin before the target, from the last one back.
    size_t index = static_cast<size_t>(
        std::lower_bound(Clusters.begin(), Clusters.end(), target,
                         [](const Entry& entry, uint64_t time) { return entry.Timecode < time; }) -
        Clusters.begin());
    // With Timecodes 0, 2000 and 4000 and target 3000, index starts at 2, so Cluster 1 is tried
    // first. If its first keyframe is at 3100, Cluster 0 is next.
    while (index > 0) {
        if (Clock::now() >= deadline) return false;
        const uint64_t keyframe = KeyframeOf(--index);
        if (keyframe != kNoKeyframe && keyframe < target) {
            *position = Clusters[index].Position;
            *keyframeTime = keyframe;
            return true;
        }
    }
    // None before it: the first Cluster that holds a keyframe at all.
    for (size_t next = 0; Holds(next, deadline); ++next) {
        const uint64_t keyframe = KeyframeOf(next);
        if (keyframe != kNoKeyframe) {
            *position = Clusters[next].Position;
            *keyframeTime = keyframe;
            return true;
        }
    }
    return false;
}

// True means the question is settled, and *found tells whether a keyframe at or after `target`
// exists. A Cluster is judged by its first keyframe alone.
bool ClusterIndex::FindStop(uint64_t target, Clock::time_point deadline, uint64_t* position, bool* found) {
    if (!Reach(target, deadline) || Clusters.empty()) return false;
    size_t index = static_cast<size_t>(
        std::lower_bound(Clusters.begin(), Clusters.end(), target,
                         [](const Entry& entry, uint64_t time) { return entry.Timecode < time; }) -
        Clusters.begin());
    // The Cluster the target lies in may hold the first keyframe after it.
    if (index > 0) --index;
    for (; Holds(index, deadline); ++index) {
        const uint64_t keyframe = KeyframeOf(index);
        if (keyframe != kNoKeyframe && keyframe >= target) {
            *position = Clusters[index].Position;
            *found = true;
            return true;
        }
    }
    // Past the last Cluster: read to the end; else the deadline passed.
    *found = false;
    // If the loop broke off on the deadline, index still lies inside the list or the walk is
    // unfinished, so this is false.
    return Complete && index >= Clusters.size();
}

// Indexes the whole file, then walks just the last Cluster for the latest block end. Without a
// readable block there, the end is that Cluster's Timecode.
bool ClusterIndex::FindEnd(Clock::time_point deadline, const std::function<uint64_t(uint32_t)>& defaultDuration,
                           uint64_t* end) {
    // In practice no Timecode reaches this value, so Reach steps on until the file is exhausted.
    if (!Reach(UINT64_MAX, deadline) || Clusters.empty()) return false;
    Head head{};
    if (!ReadHead(Clusters.back().Position, End, &head)) return false;
    uint64_t timecode = 0;
    bool hasTimecode = false;
    uint64_t last = 0;
    WalkChildren(
        head,
        [&](const BlockSeen& block) {
            const int64_t time = static_cast<int64_t>(timecode) + block.RelativeTimecode;
            const uint64_t start = time < 0 ? 0 : static_cast<uint64_t>(time);
            // The block stored last need not end last: at timecode 9000, +80 lasting 20 ends at
            // 9100, but a following +70 lasting 50 ends at 9120.
            last = std::max(last, start + (block.HasDuration ? block.Duration : defaultDuration(block.Track)));
            return true;
        },
        &timecode, &hasTimecode);
    *end = std::max(last, Clusters.back().Timecode);
    return true;
}
