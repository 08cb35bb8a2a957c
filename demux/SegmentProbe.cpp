/*
 * Identifies a Matroska or WebM file and reads its Segment Info with as few reads as it can. Read
 * loads one block from the start, checks the EBML header and the Segment, then steps through the
 * Segment's children. An Info that lies whole in the block is parsed at once; otherwise its
 * position, taken from a SeekHead or from its own header, leads to a second, bounded read. Both
 * ways end in ReadInfo, the one place where InfoFound is set. Each failure returns the result as
 * filled so far, so Matroska can be true while InfoFound is false.
 */
#include "SegmentProbe.h"

#include <vector>

#include <ebml/EbmlHead.h>
#include <ebml/EbmlSubHead.h>
#include <matroska/KaxCluster.h>
#include <matroska/KaxInfo.h>
#include <matroska/KaxInfoData.h>
#include <matroska/KaxSeekHead.h>
#include <matroska/KaxSegment.h>
#include <matroska/KaxSemantic.h>

#include "ElementHeader.h"
#include "RawElements.h"
#include "SegmentMetadata.h"

using namespace libebml;
using namespace libmatroska;
using RawElements::ChildWalk;
using RawElements::FloatValue;
using RawElements::ForEachChild;
using RawElements::IdOf;
using RawElements::StringValue;
using RawElements::UnsignedValue;

namespace {

// Reads `count` bytes at `position` into `buffer`; the bytes read.
uint32_t ReadAt(QuorMP::InputStream* stream, int64_t position, uint32_t count, std::vector<uint8_t>* buffer) {
    // Replaces the old contents, so nothing that points into the buffer may be used after another
    // call.
    buffer->assign(count, 0);
    stream->Seek(position);
    uint32_t total = 0;
    while (total < count) {
        const uint32_t got = stream->Read(buffer->data() + total, count - total);
        // A short read is simply continued; only a read of nothing ends the loop. A 5000-byte file
        // asked for 16384 bytes thus yields 5000, and the buffer is cut to that size below.
        if (got == 0) break;
        total += got;
    }
    buffer->resize(total);
    return total;
}

// Scale and duration are gathered first and multiplied only after the walk, since either element
// may come first.
void ReadInfo(const uint8_t* data, uint64_t size, SegmentProbe::Result* result) {
    constexpr uint64_t kDefaultScale = 1000000;  // TimecodeScale's default: milliseconds
    result->InfoFound = true;
    double duration = 0;
    uint64_t scale = kDefaultScale;
    ForEachChild(data, size, [result, &duration, &scale](uint32_t id, const uint8_t* child, uint64_t childSize) {
        std::string* uuid = id == IdOf(EBML_INFO(KaxSegmentUID)) ? &result->SegmentUuid
                            : id == IdOf(EBML_INFO(KaxPrevUID))  ? &result->PrevUuid
                            : id == IdOf(EBML_INFO(KaxNextUID))  ? &result->NextUuid
                                                                  : nullptr;
        // A UUID of another size leaves the field empty.
        if (uuid != nullptr && childSize == kUuidSize) uuid->assign(reinterpret_cast<const char*>(child), kUuidSize);
        if (id == IdOf(EBML_INFO(KaxDuration))) FloatValue(child, childSize, &duration);
        // A stored scale of 0 would wipe out every duration, so it is treated as absent.
        if (id == IdOf(EBML_INFO(KaxTimecodeScale)) && UnsignedValue(child, childSize, &scale) && scale == 0) scale = kDefaultScale;
    });
    // A Duration counts TimecodeScale ticks; one beyond 64-bit nanoseconds is none.
    const double nanoseconds = duration * static_cast<double>(scale);
    // A Duration of 5000 at the default scale gives 5000000000 ns, five seconds. The upper bound
    // lies just under the largest int64_t, beyond which the cast would be undefined; a NaN fails
    // both comparisons and gives 0 as well.
    result->DurationNs = nanoseconds > 0 && nanoseconds < 9.2e18 ? static_cast<int64_t>(nanoseconds) : 0;
}

// The Info position a SeekHead's data names, relative to the Segment's data; false when none.
bool InfoPositionOf(const uint8_t* data, uint64_t size, uint64_t* position) {
    ChildWalk seeks(data, size);
    uint32_t id = 0;
    const uint8_t* seek = nullptr;
    uint64_t seekSize = 0;
    while (seeks.Next(&id, &seek, &seekSize)) {
        if (id != IdOf(EBML_INFO(KaxSeek))) continue;
        uint64_t target = 0;
        bool targetIsInfo = false;
        bool hasPosition = false;
        ChildWalk fields(seek, seekSize);
        uint32_t fieldId = 0;
        const uint8_t* field = nullptr;
        uint64_t fieldSize = 0;
        while (fields.Next(&fieldId, &field, &fieldSize)) {
            if (fieldId == IdOf(EBML_INFO(KaxSeekID))) {
                // The ID's bytes, its length marker included, as the element headers give IDs.
                uint64_t named = 0;
                // An element ID has at most 4 bytes. The Info's are 15 49 A9 66, read here as one
                // big-endian number.
                targetIsInfo = fieldSize <= 4 && UnsignedValue(field, fieldSize, &named) && named == IdOf(EBML_INFO(KaxInfo));
            } else if (fieldId == IdOf(EBML_INFO(KaxSeekPosition))) {
                hasPosition = UnsignedValue(field, fieldSize, &target);
            }
        }
        if (targetIsInfo && hasPosition) {
            *position = target;
            return true;
        }
    }
    return false;
}

}  // namespace

SegmentProbe::Result SegmentProbe::Read(QuorMP::InputStream* stream) {
    Result result;
    if (stream == nullptr) return result;
    std::vector<uint8_t> block;
    const uint32_t got = ReadAt(stream, 0, kProbeBytes, &block);
    result.BytesRead = got;
    const uint8_t* data = block.data();
    ElementHeader header{};
    // The whole EBML header must lie within the block, because its DocType is read from there.
    if (ReadElementHeader(data, got, &header) != HeaderRead::Complete || header.Id != IdOf(EBML_INFO(EbmlHead)) ||
        header.UnknownSize || header.DataSize > got - header.HeaderLength)
        return result;
    bool matroska = false;
    ForEachChild(data + header.HeaderLength, header.DataSize, [&matroska](uint32_t id, const uint8_t* child, uint64_t childSize) {
        if (id != IdOf(EBML_INFO(EDocType))) return;
        const std::string docType = StringValue(child, childSize);
        matroska = docType == "matroska" || docType == "webm";
    });
    size_t position = header.HeaderLength + static_cast<size_t>(header.DataSize);
    // The Segment's own size is not tested, so one of unknown size, as live muxers write it, is
    // accepted.
    if (!matroska || ReadElementHeader(data + position, got - position, &header) != HeaderRead::Complete ||
        header.Id != IdOf(EBML_INFO(KaxSegment)))
        return result;
    result.Matroska = true;
    const size_t segmentData = position + header.HeaderLength;
    position = segmentData;
    uint64_t infoPosition = 0;
    bool infoNamed = false;
    // The Segment's children as far as the block holds them whole.
    while (position < got && ReadElementHeader(data + position, got - position, &header) == HeaderRead::Complete &&
           !header.UnknownSize) {
        const size_t childData = position + header.HeaderLength;
        const bool whole = header.DataSize <= got - childData;
        if (header.Id == IdOf(EBML_INFO(KaxInfo))) {
            if (whole) {
                ReadInfo(data + childData, header.DataSize, &result);
                return result;
            }
            // Stored relative to the Segment's data, as a SeekPosition is, so that both sources
            // can be used alike below. It replaces a position a SeekHead gave earlier, since the
            // element itself has now been seen.
            infoPosition = position - segmentData;
            infoNamed = true;
            break;
        }
        // The walk goes on after a SeekHead has named the Info, as the Info may still follow whole
        // in this block and save the second read.
        if (header.Id == IdOf(EBML_INFO(KaxSeekHead)) && whole && !infoNamed)
            infoNamed = InfoPositionOf(data + childData, header.DataSize, &infoPosition);
        // Stepping over a child that is cut off would leave the block, and the search does not go
        // past the first Cluster; a position already named is still followed.
        if (header.Id == IdOf(EBML_INFO(KaxCluster)) || !whole) break;
        position = childData + static_cast<size_t>(header.DataSize);
    }
    if (!infoNamed) return result;
    // The Info beyond the block: its header, then its data, no more than it may be.
    constexpr uint32_t kLongestHeader = 12;  // a 4-byte ID and an 8-byte size
    // With the Segment's data at 52, a SeekPosition of 20000 means byte 20052 of the file.
    const int64_t infoStart = static_cast<int64_t>(segmentData + infoPosition);
    std::vector<uint8_t> info;
    // A shorter header brings some data bytes along; they are read again below, and BytesRead
    // counts them twice.
    const uint32_t headerGot = ReadAt(stream, infoStart, kLongestHeader, &info);
    result.BytesRead += headerGot;
    // The ID is checked again because a SeekHead may point at something else. The size limit
    // bounds the allocation and lets the size fit 32 bits.
    if (ReadElementHeader(info.data(), headerGot, &header) != HeaderRead::Complete || header.Id != IdOf(EBML_INFO(KaxInfo)) ||
        header.UnknownSize || header.DataSize > kMaxInfoBytes)
        return result;
    const uint32_t dataSize = static_cast<uint32_t>(header.DataSize);
    const uint32_t infoGot = ReadAt(stream, infoStart + static_cast<int64_t>(header.HeaderLength), dataSize, &info);
    result.BytesRead += infoGot;
    // An Info cut off by the end of the file is not parsed in part.
    if (infoGot != dataSize) return result;
    ReadInfo(info.data(), header.DataSize, &result);
    return result;
}
