/*
 * Copies a Matroska file held in memory to disk with one large Void after a chosen Cluster, so
 * that later Clusters lie at far offsets. WalkSource lists the Segment's direct children, MakePlan
 * lays them out around the Void and rebuilds SeekHead and Cues for the new positions, and
 * WriteSparseCopy writes that plan. VoidSizeToPlace uses the same plan without a Void to find the
 * size that brings a Cluster just before a given offset, so it is called first. The remaining
 * functions find Clusters in the source bytes or blank its Duration in place.
 */
#include "SparseCopy.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "MatroskaIds.h"

namespace QuorTest {

namespace {

// Eight bytes hold a uint64_t of any value, so a position that grows past 4 GiB still fits the
// field laid out for it.
constexpr int kPositionWidth = 8;
constexpr int kSizeWidth = 8;
// The smallest Void this code can write: one ID byte and an eight-byte size, with no data.
constexpr uint64_t kVoidHeaderLength = 1 + kSizeWidth;
// The CRC-32 element. Rebuilt masters leave it out, because its checksum covers sibling bytes that
// the rewrite changes.
constexpr uint32_t kCrc32Id = 0xBF;

// Id keeps the length marker bits, as the MatroskaId constants do, while Size has them removed.
// Size means nothing when UnknownSize is set, so callers test that flag before they use it.
struct Head {
    uint32_t Id = 0;
    uint64_t Size = 0;
    bool UnknownSize = false;
    size_t HeaderLength = 0;
};

// The element header at `offset`, within `end`.
bool ReadHead(const Bytes& bytes, size_t offset, size_t end, Head* head) {
    if (offset >= end) return false;
    // The position of the first set bit gives the ID's length: 0x1A is 0001 1010, so the fourth
    // bit is the first one set and the ID has four bytes. A first byte below 0x10 has no valid
    // length here.
    size_t idLength = 1;
    while (idLength <= 4 && (bytes[offset] & (0x80 >> (idLength - 1))) == 0) ++idLength;
    // At least one byte must remain after the ID, since the size's first byte is read next.
    if (idLength > 4 || offset + idLength >= end) return false;
    head->Id = 0;
    for (size_t index = 0; index < idLength; ++index) head->Id = head->Id << 8 | bytes[offset + index];
    const size_t sizeStart = offset + idLength;
    size_t sizeLength = 1;
    while (sizeLength <= 8 && (bytes[sizeStart] & (0x80 >> (sizeLength - 1))) == 0) ++sizeLength;
    if (sizeLength > 8 || sizeStart + sizeLength > end) return false;
    // The mask drops the length marker: for the bytes 0x40 0x02 the length is 2, the mask is 0x3F,
    // and the value becomes 2.
    uint64_t value = bytes[sizeStart] & (0xFF >> sizeLength);
    for (size_t index = 1; index < sizeLength; ++index) value = value << 8 | bytes[sizeStart + index];
    // All value bits set is the reserved "unknown" size. One byte 0xFF gives 0x7F, which equals (1
    // << 7) - 1.
    head->UnknownSize = value == (uint64_t{1} << (7 * sizeLength)) - 1;
    head->Size = value;
    head->HeaderLength = idLength + sizeLength;
    // The data must end within `end`. Comparing with the remaining length, rather than adding to
    // the offset, keeps a huge size from wrapping around. An unknown size passes, and each caller
    // decides whether it can accept one.
    return head->UnknownSize || value <= end - offset - head->HeaderLength;
}

// A direct child of the Segment. Its size is known and its data lie within the Segment, because
// WalkSource gives up on anything else.
struct Child {
    uint32_t Id;
    size_t Offset;  // in the file
    size_t HeaderLength;
    size_t DataSize;
};

struct Source {
    size_t SegmentOffset = 0;
    size_t SegmentData = 0;
    bool SegmentUnknownSize = false;
    std::vector<Child> Children;
};

// Fills `source` by stepping from header to header, without looking inside the children. On
// failure `error` is set and `source` may be partly filled.
bool WalkSource(const Bytes& bytes, Source* source, std::string* error) {
    Head head;
    if (!ReadHead(bytes, 0, bytes.size(), &head) || head.UnknownSize || head.Id != MatroskaId::kEbml) {
        *error = "no EBML header";
        return false;
    }
    source->SegmentOffset = head.HeaderLength + static_cast<size_t>(head.Size);
    if (!ReadHead(bytes, source->SegmentOffset, bytes.size(), &head) || head.Id != MatroskaId::kSegment) {
        *error = "no Segment after the EBML header";
        return false;
    }
    source->SegmentData = source->SegmentOffset + head.HeaderLength;
    source->SegmentUnknownSize = head.UnknownSize;
    // A Segment of unknown size, as live muxers write it, is taken to run to the end of the bytes.
    const size_t end = head.UnknownSize ? bytes.size() : source->SegmentData + static_cast<size_t>(head.Size);
    for (size_t offset = source->SegmentData; offset < end;) {
        // Without a size there is no telling where the next child begins, so a Cluster of unknown
        // size fails the walk, as does a child cut off by the end of the file.
        if (!ReadHead(bytes, offset, end, &head) || head.UnknownSize) {
            *error = "an element at " + std::to_string(offset) + " that cannot be walked over";
            return false;
        }
        source->Children.push_back({head.Id, offset, head.HeaderLength, static_cast<size_t>(head.Size)});
        offset += head.HeaderLength + static_cast<size_t>(head.Size);
    }
    return true;
}

// The children of the master whose data lie in [start, end), as (header, offset).
std::vector<std::pair<Head, size_t>> ChildrenOf(const Bytes& bytes, size_t start, size_t end) {
    std::vector<std::pair<Head, size_t>> children;
    Head head;
    // Stops quietly at the first header that cannot be read or has no known size; the children
    // before it are still returned. Offsets are counted from the start of the file, not of the
    // master.
    for (size_t offset = start; offset < end && ReadHead(bytes, offset, end, &head) && !head.UnknownSize;
         offset += head.HeaderLength + static_cast<size_t>(head.Size)) {
        children.emplace_back(head, offset);
    }
    return children;
}

Bytes Slice(const Bytes& bytes, size_t offset, size_t length) {
    return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + length));
}

// Positions relative to the Segment's data, old to new.
using PositionMap = std::map<uint64_t, uint64_t>;

// A position that is not the start of a Segment child is returned unchanged. In MakePlan's first
// pass the map is empty, so this holds for all of them.
uint64_t MapPosition(const PositionMap& positions, uint64_t old) {
    const auto found = positions.find(old);
    return found != positions.end() ? found->second : old;
}

// Rebuilds the SeekHead from its Seek entries alone; a Void or CRC-32 between them is dropped.
// Within an entry only SeekPosition changes, and the other fields are copied byte for byte.
Bytes RewriteSeekHead(const Bytes& bytes, const Child& seekHead, const PositionMap& positions) {
    std::vector<Bytes> seeks;
    const size_t data = seekHead.Offset + seekHead.HeaderLength;
    for (const auto& [head, offset] : ChildrenOf(bytes, data, data + seekHead.DataSize)) {
        if (head.Id != MatroskaId::kSeek) continue;
        std::vector<Bytes> entry;
        const size_t seekData = offset + head.HeaderLength;
        for (const auto& [inner, innerOffset] : ChildrenOf(bytes, seekData, seekData + static_cast<size_t>(head.Size))) {
            const size_t innerData = innerOffset + inner.HeaderLength;
            if (inner.Id == MatroskaId::kSeekPosition) {
                uint64_t old = 0;
                for (size_t index = 0; index < inner.Size; ++index) old = old << 8 | bytes[innerData + index];
                entry.push_back(UnsignedElement(MatroskaId::kSeekPosition, MapPosition(positions, old), kPositionWidth));
            } else if (inner.Id != kCrc32Id) {
                entry.push_back(Slice(bytes, innerOffset, inner.HeaderLength + static_cast<size_t>(inner.Size)));
            }
        }
        seeks.push_back(Master(MatroskaId::kSeek, entry));
    }
    return Master(MatroskaId::kSeekHead, seeks, kSizeWidth);
}

// Rebuilds the Cues down to CueClusterPosition, the one field that changes. The other fields are
// copied as they are; a CueRelativePosition stays right because it counts from within its Cluster,
// and Clusters are copied unchanged.
Bytes RewriteCues(const Bytes& bytes, const Child& cues, const PositionMap& positions) {
    std::vector<Bytes> points;
    const size_t data = cues.Offset + cues.HeaderLength;
    for (const auto& [head, offset] : ChildrenOf(bytes, data, data + cues.DataSize)) {
        if (head.Id != MatroskaId::kCuePoint) continue;
        std::vector<Bytes> point;
        const size_t pointData = offset + head.HeaderLength;
        for (const auto& [inner, innerOffset] : ChildrenOf(bytes, pointData, pointData + static_cast<size_t>(head.Size))) {
            // Checked at each of the three levels, since a CRC-32 may stand in the Cues, in a
            // CuePoint or in its track positions.
            if (inner.Id == kCrc32Id) continue;
            if (inner.Id != MatroskaId::kCueTrackPositions) {
                point.push_back(Slice(bytes, innerOffset, inner.HeaderLength + static_cast<size_t>(inner.Size)));
                continue;
            }
            std::vector<Bytes> track;
            const size_t trackData = innerOffset + inner.HeaderLength;
            for (const auto& [field, fieldOffset] :
                 ChildrenOf(bytes, trackData, trackData + static_cast<size_t>(inner.Size))) {
                const size_t fieldData = fieldOffset + field.HeaderLength;
                if (field.Id == MatroskaId::kCueClusterPosition) {
                    uint64_t old = 0;
                    for (size_t index = 0; index < field.Size; ++index) old = old << 8 | bytes[fieldData + index];
                    track.push_back(
                        UnsignedElement(MatroskaId::kCueClusterPosition, MapPosition(positions, old), kPositionWidth));
                } else if (field.Id != kCrc32Id) {
                    track.push_back(Slice(bytes, fieldOffset, field.HeaderLength + static_cast<size_t>(field.Size)));
                }
            }
            point.push_back(Master(MatroskaId::kCueTrackPositions, track));
        }
        points.push_back(Master(MatroskaId::kCuePoint, point));
    }
    return Master(MatroskaId::kCues, points, kSizeWidth);
}

// The copy's children in order (an empty entry: copied from the source) and
// where each begins, relative to the new Segment data, for a Void after the
// Cluster of index `afterCluster`.
struct Plan {
    std::vector<Bytes> Rewritten;
    std::vector<uint64_t> Offsets;
    size_t VoidAfter = 0;  // index of the child the Void follows
    // Includes the whole Void, header and data, and becomes the new Segment's size unless the
    // source's was unknown.
    uint64_t DataSize = 0;
};

bool MakePlan(const Bytes& bytes, const Source& source, uint64_t voidSize, size_t afterCluster, Plan* plan,
              std::string* error) {
    size_t clusters = 0;
    bool placed = false;
    for (size_t index = 0; index < source.Children.size() && !placed; ++index) {
        // The counter moves only on Clusters, because && skips it for other children.
        // `afterCluster` therefore counts Clusters from 0, while VoidAfter is an index among all
        // children.
        if (source.Children[index].Id == MatroskaId::kCluster && clusters++ == afterCluster) {
            plan->VoidAfter = index;
            placed = true;
        }
    }
    if (!placed) {
        *error = "fewer than " + std::to_string(afterCluster + 1) + " Clusters";
        return false;
    }
    // Rewritten elements have fixed-width positions, so their sizes do not
    // depend on the positions: lay out once with the old ones, then rewrite.
    PositionMap positions;
    for (int pass = 0; pass < 2; ++pass) {
        plan->Rewritten.assign(source.Children.size(), Bytes());
        plan->Offsets.clear();
        PositionMap next;
        uint64_t cursor = 0;
        for (size_t index = 0; index < source.Children.size(); ++index) {
            const Child& child = source.Children[index];
            if (child.Id == MatroskaId::kSeekHead) plan->Rewritten[index] = RewriteSeekHead(bytes, child, positions);
            if (child.Id == MatroskaId::kCues) plan->Rewritten[index] = RewriteCues(bytes, child, positions);
            plan->Offsets.push_back(cursor);
            // Keys and values both count from the Segment's data, as SeekPosition and
            // CueClusterPosition do. With Clusters at 0 (100 bytes) and 100 (200 bytes), Cues at
            // 300, and a 1000-byte Void after Cluster 0, the map becomes 0 to 0, 100 to 1100 and
            // 300 to 1300, so a cue for 100 is rewritten to 1100.
            next[child.Offset - source.SegmentData] = cursor;
            cursor += plan->Rewritten[index].empty() ? child.HeaderLength + child.DataSize : plan->Rewritten[index].size();
            // Added after this child's own offset is recorded, so the Void shifts only the
            // children behind it.
            if (index == plan->VoidAfter) cursor += voidSize;
        }
        plan->DataSize = cursor;
        // Handed over only once the pass is complete: a SeekHead at the front points to children
        // that are laid out after it.
        positions = next;
    }
    return true;
}

bool WriteAll(std::FILE* file, const uint8_t* data, size_t size) { return std::fwrite(data, 1, size, file) == size; }

}  // namespace

// Returns false with `error` set on failure. The layout is reset only once the output file is
// open, so an earlier failure leaves it as the caller passed it.
bool WriteSparseCopy(const Bytes& bytes, const std::string& path, uint64_t voidSize, size_t afterCluster,
                     SparseLayout* layout, std::string* error) {
    Source source;
    Plan plan;
    if (voidSize < kVoidHeaderLength) {
        *error = "a Void needs at least 9 bytes";
        return false;
    }
    if (!WalkSource(bytes, &source, error) || !MakePlan(bytes, source, voidSize, afterCluster, &plan, error)) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = "cannot write " + path;
        return false;
    }
    // The Segment header is written anew with an eight-byte size, so its data may begin at another
    // offset than in the source. Positions inside the Segment are not affected, as they count from
    // its data.
    const uint64_t newSegmentData = source.SegmentOffset + EncodeId(MatroskaId::kSegment).size() + kSizeWidth;
    bool written = WriteAll(file, bytes.data(), source.SegmentOffset);
    const Bytes segment = Concat({EncodeId(MatroskaId::kSegment),
                                  source.SegmentUnknownSize ? EncodeUnknownSize(kSizeWidth) : EncodeSize(plan.DataSize, kSizeWidth)});
    written = written && WriteAll(file, segment.data(), segment.size());
    *layout = SparseLayout();
    for (size_t index = 0; index < source.Children.size() && written; ++index) {
        const Child& child = source.Children[index];
        // An offset in the new file, not one relative to the Segment.
        if (child.Id == MatroskaId::kCluster) layout->ClusterPositions.push_back(newSegmentData + plan.Offsets[index]);
        if (plan.Rewritten[index].empty()) {
            written = WriteAll(file, bytes.data() + child.Offset, child.HeaderLength + child.DataSize);
        } else {
            written = WriteAll(file, plan.Rewritten[index].data(), plan.Rewritten[index].size());
        }
        if (index != plan.VoidAfter || !written) continue;
        // The Void's data are never written: the file system keeps them as a hole.
        layout->VoidPosition = static_cast<uint64_t>(ftello(file));
        // The full length, header included. For 1000 the size field holds 991, and the seek below
        // skips those 991 bytes.
        layout->VoidSize = voidSize;
        const Bytes header = Concat({EncodeId(MatroskaId::kVoid), EncodeSize(voidSize - kVoidHeaderLength, kSizeWidth)});
        written = WriteAll(file, header.data(), header.size()) &&
                  fseeko(file, static_cast<off_t>(voidSize - kVoidHeaderLength), SEEK_CUR) == 0;
    }
    layout->FileSize = written ? static_cast<uint64_t>(ftello(file)) : 0;
    // The file is closed even after a failed write, hence fclose before `written` in the
    // condition. Buffered data may reach the disk only here, so an error at this point also fails
    // the copy.
    written = std::fclose(file) == 0 && written;
    if (!written) *error = "cannot write " + path;
    return written;
}

// Gives the Void size that makes the Cluster of index `straddling` begin `before` bytes ahead of
// `line`, when WriteSparseCopy is called with `afterCluster` one lower. Returns 0 when that cannot
// be done; WriteSparseCopy refuses that size. Index 0 is excluded because the Void has to follow a
// Cluster.
uint64_t VoidSizeToPlace(const Bytes& bytes, size_t straddling, uint64_t line, uint64_t before) {
    Source source;
    Plan plan;
    std::string error;
    if (straddling == 0 || !WalkSource(bytes, &source, &error) ||
        !MakePlan(bytes, source, 0, straddling - 1, &plan, &error))
        return 0;
    // Without a Void, where the Cluster after the one it follows would begin.
    const uint64_t newSegmentData = source.SegmentOffset + EncodeId(MatroskaId::kSegment).size() + kSizeWidth;
    // SeekHead, Cues or other children may stand between the two Clusters, so the next child is
    // not necessarily the wanted one.
    size_t next = plan.VoidAfter + 1;
    while (next < source.Children.size() && source.Children[next].Id != MatroskaId::kCluster) ++next;
    if (next == source.Children.size()) return 0;
    const uint64_t position = newSegmentData + plan.Offsets[next];
    // `line < before` is tested first so that the unsigned subtraction cannot wrap. The rest
    // demands room for at least the Void's own header.
    if (line < before || line - before < position + kVoidHeaderLength) return 0;
    // With the Cluster at 5000, `line` 10000 and `before` 100, the Void is 4900 bytes and the
    // Cluster moves to 9900.
    return line - before - position;
}

namespace {

// Reads a big-endian number; an element without data gives 0. At most the first eight bytes are
// read.
uint64_t UnsignedAt(const Bytes& bytes, size_t offset, uint64_t size) {
    uint64_t value = 0;
    for (uint64_t index = 0; index < size && index < 8; ++index) value = value << 8 | bytes[offset + index];
    return value;
}

// The first track of TrackType 1 (video); 0 when there is none.
uint64_t FirstVideoTrack(const Bytes& bytes, const Source& source) {
    constexpr uint32_t kVideoType = 1;
    for (const Child& child : source.Children) {
        if (child.Id != MatroskaId::kTracks) continue;
        const size_t data = child.Offset + child.HeaderLength;
        for (const auto& [entry, entryOffset] : ChildrenOf(bytes, data, data + child.DataSize)) {
            uint64_t number = 0, type = 0;
            const size_t entryData = entryOffset + entry.HeaderLength;
            for (const auto& [field, fieldOffset] : ChildrenOf(bytes, entryData, entryData + static_cast<size_t>(entry.Size))) {
                const size_t value = fieldOffset + field.HeaderLength;
                if (field.Id == MatroskaId::kTrackNumber) number = UnsignedAt(bytes, value, field.Size);
                if (field.Id == MatroskaId::kTrackType) type = UnsignedAt(bytes, value, field.Size);
            }
            // The ID is tested only after the fields are read, so whatever was gathered from a
            // Void or another non-entry child is thrown away here. Both values start at 0 again
            // for the next child.
            if (entry.Id == MatroskaId::kTrackEntry && type == kVideoType) return number;
        }
    }
    return 0;
}

}  // namespace

// Returns the source offsets of Clusters holding a video keyframe in a SimpleBlock, in file order.
// Blocks inside a BlockGroup are not considered. The result is empty if the bytes cannot be
// walked.
std::vector<uint64_t> KeyframeClusters(const Bytes& bytes) {
    constexpr uint8_t kKeyframe = 0x80;
    std::vector<uint64_t> clusters;
    Source source;
    std::string error;
    if (!WalkSource(bytes, &source, &error)) return clusters;
    const uint64_t video = FirstVideoTrack(bytes, source);
    for (const Child& child : source.Children) {
        if (child.Id != MatroskaId::kCluster) continue;
        const size_t data = child.Offset + child.HeaderLength;
        for (const auto& [head, offset] : ChildrenOf(bytes, data, data + child.DataSize)) {
            // The block's header takes four bytes: track number, two bytes of relative time, then
            // the flags read below at index 3.
            if (head.Id != MatroskaId::kSimpleBlock || head.Size < 4) continue;
            // A one-byte track number: the tracks of these files are few.
            const size_t block = offset + head.HeaderLength;
            // The top bit marks a one-byte number and the other seven hold it, so 0x81 is track 1.
            const bool ofVideo = (bytes[block] & 0x7F) == video && (bytes[block] & 0x80) != 0;
            if (ofVideo && (bytes[block + 3] & kKeyframe) != 0) {
                clusters.push_back(child.Offset);
                // One keyframe is enough, so a Cluster is listed once however many it holds.
                break;
            }
        }
    }
    return clusters;
}

// Returns the Clusters the Cues point to, in the order of the Cues. A Cluster named by several
// points or tracks appears as many times.
std::vector<uint64_t> CuedClusters(const Bytes& bytes) {
    std::vector<uint64_t> positions;
    Source source;
    std::string error;
    if (!WalkSource(bytes, &source, &error)) return positions;
    for (const Child& child : source.Children) {
        if (child.Id != MatroskaId::kCues) continue;
        const size_t data = child.Offset + child.HeaderLength;
        for (const auto& [point, pointOffset] : ChildrenOf(bytes, data, data + child.DataSize)) {
            const size_t pointData = pointOffset + point.HeaderLength;
            for (const auto& [track, trackOffset] : ChildrenOf(bytes, pointData, pointData + static_cast<size_t>(point.Size))) {
                if (track.Id != MatroskaId::kCueTrackPositions) continue;
                const size_t trackData = trackOffset + track.HeaderLength;
                for (const auto& [field, fieldOffset] :
                     ChildrenOf(bytes, trackData, trackData + static_cast<size_t>(track.Size))) {
                    if (field.Id != MatroskaId::kCueClusterPosition) continue;
                    // Made a file offset, so it can be compared with those from KeyframeClusters:
                    // with Segment data at 52, a cue position of 1000 gives 1052.
                    positions.push_back(source.SegmentData + UnsignedAt(bytes, fieldOffset + field.HeaderLength, field.Size));
                }
            }
        }
    }
    return positions;
}

// Turns the first suitable Duration into a Void of the same total length, so nothing behind it
// moves and no stored position needs changing. Returns false, with the bytes untouched, when there
// is none.
bool VoidTheDuration(Bytes* file) {
    constexpr size_t kLongestOneByteSize = 0x7E;  // 0x7F would mean "unknown"
    Source source;
    std::string error;
    if (!WalkSource(*file, &source, &error)) return false;
    for (const Child& child : source.Children) {
        if (child.Id != MatroskaId::kInfo) continue;
        const size_t data = child.Offset + child.HeaderLength;
        for (const auto& [head, offset] : ChildrenOf(*file, data, data + child.DataSize)) {
            const size_t total = head.HeaderLength + static_cast<size_t>(head.Size);
            // The Void's header is two bytes, an ID and a one-byte size, so the rest must fit that
            // size. A Duration of 11 bytes in all leaves 9, and its size byte becomes 0x89.
            if (head.Id != MatroskaId::kDuration || total < 2 || total - 2 > kLongestOneByteSize) continue;
            (*file)[offset] = static_cast<uint8_t>(MatroskaId::kVoid);
            (*file)[offset + 1] = static_cast<uint8_t>(0x80 | (total - 2));
            // Clears what is left of the old header and value, from just behind the new two-byte
            // header to the element's end.
            std::fill(file->begin() + static_cast<long>(offset + 2), file->begin() + static_cast<long>(offset + total), 0);
            return true;
        }
    }
    return false;
}

}  // namespace QuorTest
