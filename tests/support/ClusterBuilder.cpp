/*
 * Assembles a Cluster in memory. Each Add call encodes one complete child and appends it to
 * Children, and either Finish call wraps that payload in a Cluster header and empties it. All
 * block methods go through BlockBody, which calls LaceHeader for laced frames; both are static and
 * use no builder state.
 */
#include "ClusterBuilder.h"

#include <stdexcept>

#include "MatroskaIds.h"

namespace QuorTest {
namespace {

constexpr uint64_t kXiphContinuation = 255;  // a lace byte of 255 continues the size

// Writes a run of 255s and then the remainder: 600 becomes 255, 255, 90.
void AppendXiphSize(Bytes& destination, uint64_t size) {
    while (size >= kXiphContinuation) {
        destination.push_back(static_cast<uint8_t>(kXiphContinuation));
        size -= kXiphContinuation;
    }
    // The closing byte is below 255 and is written even when it is 0, so 255 becomes 255, 0.
    // Without it a reader would take the next size as a continuation.
    destination.push_back(static_cast<uint8_t>(size));
}

}  // namespace

void ClusterBuilder::SetTimecode(uint64_t timecode) {
    Append(Children, UnsignedElement(MatroskaId::kClusterTimecode, timecode));
}

void ClusterBuilder::AddSimpleBlock(uint64_t trackNumber, int16_t relativeTimecode, uint8_t flags,
                                    const Bytes& payload) {
    Append(Children, Element(MatroskaId::kSimpleBlock,
                             BlockBody(trackNumber, relativeTimecode, flags, Lacing::None, {payload})));
}

void ClusterBuilder::AddBlockGroup(uint64_t trackNumber, int16_t relativeTimecode, const Bytes& payload,
                                   std::optional<uint64_t> duration, std::optional<int64_t> reference) {
    std::vector<Bytes> children{
        Element(MatroskaId::kBlock, BlockBody(trackNumber, relativeTimecode, 0, Lacing::None, {payload}))};
    // Presence decides, not value: a duration or reference of 0 is still written.
    if (duration) children.push_back(UnsignedElement(MatroskaId::kBlockDuration, *duration));
    if (reference) children.push_back(SignedElement(MatroskaId::kReferenceBlock, *reference));
    Append(Children, Master(MatroskaId::kBlockGroup, children));
}

void ClusterBuilder::AddLacedSimpleBlock(uint64_t trackNumber, int16_t relativeTimecode, uint8_t flags,
                                         Lacing lacing, const std::vector<Bytes>& frames,
                                         const LaceDamage& damage) {
    Append(Children, Element(MatroskaId::kSimpleBlock,
                             BlockBody(trackNumber, relativeTimecode, flags, lacing, frames, damage)));
}

void ClusterBuilder::AddLacedBlockGroup(uint64_t trackNumber, int16_t relativeTimecode, Lacing lacing,
                                        const std::vector<Bytes>& frames, std::optional<uint64_t> duration,
                                        const LaceDamage& damage) {
    std::vector<Bytes> children{
        Element(MatroskaId::kBlock, BlockBody(trackNumber, relativeTimecode, 0, lacing, frames, damage))};
    if (duration) children.push_back(UnsignedElement(MatroskaId::kBlockDuration, *duration));
    Append(Children, Master(MatroskaId::kBlockGroup, children));
}

void ClusterBuilder::AddRaw(const Bytes& child) {
    Append(Children, child);
}

Bytes ClusterBuilder::Finish() {
    Bytes cluster = Element(MatroskaId::kCluster, Children);
    // The timecode goes too, so it must be set again for the next Cluster.
    Children.clear();
    return cluster;
}

Bytes ClusterBuilder::FinishWithUnknownSize() {
    Bytes cluster = ElementWithUnknownSize(MatroskaId::kCluster, Children);
    Children.clear();
    return cluster;
}

Bytes ClusterBuilder::BlockBody(uint64_t trackNumber, int16_t relativeTimecode, uint8_t flags, Lacing lacing,
                                const std::vector<Bytes>& frames, const LaceDamage& damage) {
    // Track numbers are coded like sizes: track 1 is 81, and track 127 needs two bytes, 40 7F.
    Bytes body = EncodeSize(trackNumber);
    // The unsigned copy keeps the two's complement bits for the shift: -2 is written as FF FE.
    const auto timecodeBits = static_cast<uint16_t>(relativeTimecode);
    body.push_back(static_cast<uint8_t>(timecodeBits >> 8));
    body.push_back(static_cast<uint8_t>(timecodeBits & 0xFF));
    // Lacing bits in the caller's flags give way to the mode: 0x86 with Xiph becomes 0x82.
    body.push_back(static_cast<uint8_t>((flags & ~kLacingMask) | static_cast<uint8_t>(lacing)));
    if (lacing != Lacing::None) Append(body, LaceHeader(lacing, frames, damage));
    // Any truncation request drops the frames, even when the limit lies past the end of the lace
    // header.
    if (damage.TruncateHeaderAt) return body;
    for (const Bytes& frame : frames) Append(body, frame);
    return body;
}

Bytes ClusterBuilder::LaceHeader(Lacing lacing, const std::vector<Bytes>& frames, const LaceDamage& damage) {
    if (lacing == Lacing::None) return {};
    if (frames.empty()) throw std::invalid_argument("a laced block needs at least one frame");
    std::vector<uint64_t> sizes;
    if (damage.AnnouncedSizes) {
        // Taken as given; the count need not match the frames.
        sizes = *damage.AnnouncedSizes;
    } else {
        // The last size is left out because a reader derives it from the bytes that remain. Frames
        // of 100, 60 and 90 bytes list 100 and 60.
        for (size_t index = 0; index + 1 < frames.size(); ++index) sizes.push_back(frames[index].size());
    }
    Bytes header;
    // One byte holds the count minus one, so at most 256 frames can be announced truthfully.
    header.push_back(damage.FrameCountMinusOne.value_or(static_cast<uint8_t>(frames.size() - 1)));
    // Fixed-size lacing matches neither branch: its header is the count byte alone, and a reader
    // divides the rest equally.
    if (lacing == Lacing::Xiph) {
        for (uint64_t size : sizes) AppendXiphSize(header, size);
    } else if (lacing == Lacing::Ebml && !sizes.empty()) {
        // The first size is unsigned, each later one the signed difference to its predecessor.
        Append(header, EncodeSize(sizes[0]));
        // Sizes 100, 60, 90 are written as E4, then -40 as 97 and +30 as DD.
        for (size_t index = 1; index < sizes.size(); ++index) {
            Append(header, EncodeSignedSize(static_cast<int64_t>(sizes[index]) - static_cast<int64_t>(sizes[index - 1])));
        }
    }
    // This only ever shortens the header; a limit of 0 removes the count byte as well.
    if (damage.TruncateHeaderAt && *damage.TruncateHeaderAt < header.size()) header.resize(*damage.TruncateHeaderAt);
    return header;
}

}  // namespace QuorTest
