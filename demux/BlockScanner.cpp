#include "BlockScanner.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <matroska/KaxAttachments.h>
#include <matroska/KaxBlock.h>
#include <matroska/KaxChapters.h>
#include <matroska/KaxCluster.h>
#include <matroska/KaxCues.h>
#include <matroska/KaxInfo.h>
#include <matroska/KaxSeekHead.h>
#include <ebml/EbmlHead.h>
#include <matroska/KaxBlockData.h>
#include <matroska/KaxSegment.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTags.h>
#include <matroska/KaxTracks.h>

#include "BlockLacing.h"
#include "ElementHeader.h"

using namespace libebml;
using namespace libmatroska;

namespace {

constexpr uint8_t kClusterId[4] = {0x1F, 0x43, 0xB6, 0x75};
constexpr uint8_t kLowestIdByte = 0x10;  // bytes up to this cannot start a top-level ID
constexpr uint32_t kVoidId = 0xEC;

// Elements that may stand between Clusters and are skipped whole.
bool IsKnownTopLevel(uint32_t id) {
    static const uint32_t kSkipped[] = {
        EBML_ID(KaxInfo).GetValue(),        EBML_ID(KaxSeekHead).GetValue(), EBML_ID(KaxTracks).GetValue(),
        EBML_ID(KaxCues).GetValue(),        EBML_ID(KaxAttachments).GetValue(), EBML_ID(KaxChapters).GetValue(),
        EBML_ID(KaxTags).GetValue(),        kVoidId,
    };
    return std::find(std::begin(kSkipped), std::end(kSkipped), id) != std::end(kSkipped);
}

// Elements that cannot be children of a Cluster: one of them ends a Cluster
// of unknown size, and in a Cluster of known size it means the data are
// damaged. Unknown IDs are skipped as children, as a master's reader would.
bool EndsOpenEndedCluster(uint32_t id) {
    static const uint32_t kEnders[] = {
        EBML_ID(KaxCluster).GetValue(),     EBML_ID(KaxCues).GetValue(),
        EBML_ID(KaxTags).GetValue(),        EBML_ID(KaxInfo).GetValue(),
        EBML_ID(KaxSeekHead).GetValue(),    EBML_ID(KaxTracks).GetValue(),
        EBML_ID(KaxAttachments).GetValue(), EBML_ID(KaxChapters).GetValue(),
        EBML_ID(KaxSegment).GetValue(),     EBML_ID(EbmlHead).GetValue(),
    };
    return std::find(std::begin(kEnders), std::end(kEnders), id) != std::end(kEnders);
}

}  // namespace

BlockScanner::BlockScanner() = default;
BlockScanner::~BlockScanner() = default;

bool BlockScanner::EnsureBuffers() {
    try {
        if (!ClusterBuffer) {
            auto buffer = std::make_unique<GrowableMemIO>(kClusterBufferInitialSize);
            if (!buffer->IsOk()) return false;
            ClusterBuffer = std::move(buffer);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int32_t BlockScanner::ParseBlock(const uint8_t* window, int32_t length, FrameList* frames, bool* discontinuity) {
    if (window == nullptr || frames == nullptr || length <= 0) return 0;
    if (!EnsureBuffers()) return 0;
    const uint64_t windowLength = static_cast<uint64_t>(length);
    uint64_t consumed = 0;

    try {
        if (Collecting()) {
            consumed = ContinueCluster(window, windowLength);
        } else {
            consumed = Scan(window, windowLength, discontinuity);
        }

        if (ClusterSize > 0 && !ClusterOpenEnded && ClusterBuffer->Held() >= ClusterSize) FinishCluster(frames);
    } catch (...) {
        // Out of memory or a library fault: the Cluster is dropped, the
        // bytes stay consumed so the caller moves on.
        ClusterSize = 0;
        ClusterOpenEnded = false;
    }
    return static_cast<int32_t>(consumed);
}

uint64_t BlockScanner::Scan(const uint8_t* window, uint64_t windowLength, bool* discontinuity) {
    uint64_t remaining = windowLength;
    while (remaining > kScanReserve) {
        const uint64_t position = windowLength - remaining;
        uint64_t step = 1;
        bool handled = false;
        bool clusterBegan = false;
        if (SkipRemaining > 0) {
            step = std::min(SkipRemaining, remaining);
            SkipRemaining -= step;
            handled = true;
        } else if (!AfterCluster) {
            // Only a Cluster matters here: jump to the next byte that could
            // begin its ID instead of probing every byte.
            const uint64_t limit = windowLength - kScanReserve;
            const void* candidate = std::memchr(window + position, kClusterId[0], limit - position);
            if (candidate == nullptr) return windowLength - kScanReserve;
            const uint64_t found = static_cast<uint64_t>(static_cast<const uint8_t*>(candidate) - window);
            if (found > position) {
                remaining = windowLength - found;
                continue;
            }
        }
        if (!handled && window[position] > kLowestIdByte &&
            (AfterCluster || std::memcmp(window + position, kClusterId, sizeof kClusterId) == 0)) {
            handled = ProbeElement(window + position, remaining, &step, &clusterBegan);
        }
        remaining -= step;
        if (clusterBegan) break;
        if (!handled && AfterCluster) {
            *discontinuity = true;
            AfterCluster = false;
        }
    }
    return windowLength - remaining;
}

bool BlockScanner::ProbeElement(const uint8_t* start, uint64_t remaining, uint64_t* step, bool* clusterBegan) {
    // Read here rather than by libebml, which refuses sizes of 2 GiB and
    // more: a Void or Attachments that big between Clusters is skipped like
    // any other. The reserve guarantees that a whole header lies in the window.
    ElementHeader header{};
    if (ReadElementHeader(start, static_cast<size_t>(std::min<uint64_t>(remaining, SIZE_MAX)), &header) !=
        HeaderRead::Complete)
        return false;
    const uint64_t total = header.HeaderLength + header.DataSize;
    if (header.Id == EBML_ID(KaxCluster).GetValue()) {
        const uint64_t taken = StartCluster(start, remaining, total, header.UnknownSize);
        if (taken == 0) return false;  // a false match
        *step = taken;
        *clusterBegan = true;
        return true;
    }
    const bool fitsTheSource = SourceLength <= 0 || header.DataSize < static_cast<uint64_t>(SourceLength);
    if (AfterCluster && !header.UnknownSize && fitsTheSource && IsKnownTopLevel(header.Id)) {
        *step = std::min(total, remaining);
        SkipRemaining = total - *step;
        return true;
    }
    return false;
}

uint64_t BlockScanner::StartCluster(const uint8_t* start, uint64_t remaining, uint64_t totalSize, bool openEnded) {
    ClusterBuffer->Clear();
    ElementHeader header{};
    if (ReadElementHeader(start, remaining, &header) != HeaderRead::Complete) return 0;
    if (!openEnded) {
        if (totalSize > kMaxClusterSize) return 0;
        // The data may end before the announced size (a cut file), and a
        // false match in damaged data ends at its first child that makes no
        // sense: room grows with the bytes that come, from what the source can hold.
        const uint64_t room = SourceLength > 0 ? std::min(totalSize, static_cast<uint64_t>(SourceLength)) : totalSize;
        if (!ClusterBuffer->Reserve(room)) return 0;
        ClusterSize = totalSize;
    }
    ClusterOpenEnded = openEnded;
    NextChildOffset = header.HeaderLength;
    return ContinueCluster(start, remaining);
}

uint64_t BlockScanner::ContinueCluster(const uint8_t* window, uint64_t length) {
    const uint64_t before = ClusterBuffer->Held();
    const uint64_t limit = ClusterOpenEnded ? kMaxClusterSize : ClusterSize;
    const uint64_t taken = std::min(length, limit - before);
    if (!ClusterBuffer->Append(window, static_cast<size_t>(taken))) {
        // Out of memory: keep what is whole and scan on.
        return EndClusterAt(std::min(NextChildOffset, before), before);
    }
    const uint8_t* data = ClusterBuffer->Data();
    const uint64_t held = ClusterBuffer->Held();
    // A child is passed only once it is whole and makes sense, so the
    // Cluster can end exactly before the first one that does not.
    while (NextChildOffset < held) {
        ElementHeader header{};
        const HeaderRead read = ReadElementHeader(data + NextChildOffset, held - NextChildOffset, &header);
        if (read == HeaderRead::NeedMore && held < limit) {
            // Leave the partial header to be presented again with what follows.
            return KeepOpen(NextChildOffset, before);
        }
        if (read != HeaderRead::Complete || !ChildFits(header, NextChildOffset, limit)) {
            return EndClusterAt(NextChildOffset, before);
        }
        const uint64_t childEnd = NextChildOffset + header.HeaderLength + header.DataSize;
        if (childEnd > held) break;  // its data are still arriving
        if (!BlocksFit(header, NextChildOffset + header.HeaderLength)) return EndClusterAt(NextChildOffset, before);
        NextChildOffset = childEnd;
    }
    if (held >= limit) {
        // Whole (or, open-ended, too much for one Cluster): what is whole yields its frames.
        return EndClusterAt(std::min(NextChildOffset, held), before);
    }
    return KeepOpen(held, before);
}

bool BlockScanner::ChildFits(const ElementHeader& child, uint64_t offset, uint64_t limit) const {
    if (child.UnknownSize || EndsOpenEndedCluster(child.Id)) return false;
    if (offset + child.HeaderLength > limit) return false;
    return child.DataSize <= limit - offset - child.HeaderLength;
}

bool BlockScanner::BlocksFit(const ElementHeader& child, uint64_t dataStart) const {
    const uint8_t* data = ClusterBuffer->Data();
    if (child.Id == EBML_ID(KaxSimpleBlock).GetValue()) return LacingFits(data + dataStart, child.DataSize);
    if (child.Id != EBML_ID(KaxBlockGroup).GetValue()) return true;
    const uint32_t blockId = EBML_ID(KaxBlock).GetValue();
    const uint64_t end = dataStart + child.DataSize;
    for (uint64_t position = dataStart; position < end;) {
        ElementHeader inner{};
        if (ReadElementHeader(data + position, end - position, &inner) != HeaderRead::Complete) return false;
        if (inner.UnknownSize || inner.DataSize > end - position - inner.HeaderLength) return false;
        const uint64_t innerData = position + inner.HeaderLength;
        if (inner.Id == blockId && !LacingFits(data + innerData, inner.DataSize)) return false;
        position = innerData + inner.DataSize;
    }
    return true;
}

bool BlockScanner::LacingFits(const uint8_t* data, uint64_t size) {
    BlockHeader header{};
    BlockFrames laces;
    return ReadBlockHeader(data, static_cast<size_t>(size), &header) &&
           SplitLaces(data, static_cast<size_t>(size), header, &laces);
}

uint64_t BlockScanner::EndClusterAt(uint64_t end, uint64_t before) {
    // What lies behind `end` is scanned again; when that began in an earlier
    // window (a block whose lacing proved wrong only once it was whole), the
    // scan resumes behind that block instead.
    const uint64_t held = ClusterBuffer->Held();
    uint64_t resume = end;
    if (resume <= before) {
        resume = before;
        if (NextChildOffset == end && end < held) {
            ElementHeader header{};
            if (ReadElementHeader(ClusterBuffer->Data() + end, held - end, &header) == HeaderRead::Complete &&
                !header.UnknownSize && header.DataSize <= held - end - header.HeaderLength)
                resume = end + header.HeaderLength + header.DataSize;
        }
        if (resume <= before) resume = std::min(held, before + 1);
    }
    ClusterBuffer->Truncate(end);
    ClusterOpenEnded = false;
    ClusterSize = end;  // complete: ParseBlock yields its frames now
    return resume - before;
}

uint64_t BlockScanner::KeepOpen(uint64_t keptEnd, uint64_t before) {
    // When the kept bytes end exactly between two children, the last byte is
    // kept back too: a Cluster that ends there is then found inside the next
    // window, so that call consumes something.
    if (keptEnd == NextChildOffset && keptEnd > before + 1) --keptEnd;
    ClusterBuffer->Truncate(keptEnd);
    return keptEnd - before;
}

int32_t BlockScanner::EndOfData(FrameList* frames, const uint8_t* tail, int32_t length) {
    MissingClusterBytes = 0;
    if (frames == nullptr || !Collecting()) return 0;
    const int32_t before = frames->Count;
    try {
        if (tail != nullptr && length > 0) {
            // The Cluster's walk drops whatever incomplete child the tail ends in.
            uint64_t wanted = static_cast<uint64_t>(length);
            if (!ClusterOpenEnded) wanted = std::min(wanted, ClusterSize - ClusterBuffer->Held());
            ClusterBuffer->Append(tail, static_cast<size_t>(wanted));
        }
        if (!ClusterOpenEnded && ClusterBuffer->Held() < ClusterSize) MissingClusterBytes = ClusterSize - ClusterBuffer->Held();
        FinishCluster(frames);
    } catch (...) {
        ClusterSize = 0;
        ClusterOpenEnded = false;
    }
    return frames->Count - before;
}

void BlockScanner::FinishCluster(FrameList* frames) {
    ClusterSize = 0;
    ClusterOpenEnded = false;
    AfterCluster = true;
    ParseCluster(frames);
}

void BlockScanner::Reset() {
    if (ClusterBuffer) ClusterBuffer->Clear();
    ClusterSize = 0;
    ClusterOpenEnded = false;
    NextChildOffset = 0;
    SkipRemaining = 0;
    AfterCluster = false;
}

void BlockScanner::AddTrackDecoder(uint32_t trackNumber, ContentDecoder decoder) {
    if (decoder.Empty() || FindDecoder(trackNumber) != nullptr) return;
    Decoders.push_back({trackNumber, kMaxDecodedFrameSize, std::move(decoder)});
    // Decoded frames take about what their Cluster took; the memory also
    // gives an empty decoded frame a real address.
    DecodedFrames.reserve(kClusterBufferInitialSize);
}

void BlockScanner::SetDecodedFrameLimit(uint32_t trackNumber, uint64_t bytes) {
    if (TrackDecoder* decoder = FindDecoder(trackNumber)) decoder->Limit = std::min(bytes, kMaxDecodedFrameSize);
}

BlockScanner::TrackDecoder* BlockScanner::FindDecoder(uint32_t trackNumber) {
    for (TrackDecoder& decoder : Decoders) {
        if (decoder.TrackNumber == trackNumber) return &decoder;
    }
    return nullptr;
}

void BlockScanner::PointDecodedFrames() {
    for (const DecodedFrame& decoded : PendingDecoded) decoded.Frame->Data = DecodedFrames.data() + decoded.Offset;
    PendingDecoded.clear();
}

void BlockScanner::ParseCluster(FrameList* frames) {
    const uint8_t* data = ClusterBuffer->Data();
    const uint64_t held = ClusterBuffer->Held();
    ElementHeader cluster{};
    if (ReadElementHeader(data, held, &cluster) != HeaderRead::Complete) return;
    if (cluster.Id != EBML_ID(KaxCluster).GetValue()) return;
    uint64_t end = held;
    if (!cluster.UnknownSize) end = std::min(end, cluster.HeaderLength + cluster.DataSize);

    const uint32_t timecodeId = EBML_ID(KaxClusterTimecode).GetValue();
    const uint32_t simpleBlockId = EBML_ID(KaxSimpleBlock).GetValue();
    const uint32_t blockGroupId = EBML_ID(KaxBlockGroup).GetValue();
    bool hasTimecode = false;
    uint64_t clusterTimecode = 0;
    Blocks.clear();

    // Blocks are located by position; their data are never copied again.
    for (uint64_t position = cluster.HeaderLength; position < end;) {
        ElementHeader child{};
        if (ReadElementHeader(data + position, end - position, &child) != HeaderRead::Complete) break;
        if (child.UnknownSize || child.DataSize > end - position - child.HeaderLength) break;
        const uint64_t dataStart = position + child.HeaderLength;
        if (child.Id == timecodeId && !hasTimecode) {
            clusterTimecode = ReadUnsignedValue(data + dataStart, static_cast<size_t>(child.DataSize));
            hasTimecode = true;
        } else if (child.Id == simpleBlockId) {
            Blocks.push_back({dataStart, child.DataSize, false, 0});
        } else if (child.Id == blockGroupId) {
            CollectGroup(dataStart, dataStart + child.DataSize);
        }
        position = dataStart + child.DataSize;
    }
    if (!hasTimecode) return;
    DecodedFrames.clear();
    PendingDecoded.clear();
    try {
        for (const BlockRef& block : Blocks) SplitBlock(block, clusterTimecode, frames);
    } catch (...) {
        PointDecodedFrames();  // the frames already handed over stay valid
        throw;
    }
    PointDecodedFrames();
}

void BlockScanner::CollectGroup(uint64_t start, uint64_t end) {
    const uint8_t* data = ClusterBuffer->Data();
    const uint32_t blockId = EBML_ID(KaxBlock).GetValue();
    const uint32_t durationId = EBML_ID(KaxBlockDuration).GetValue();
    const uint32_t referenceId = EBML_ID(KaxReferenceBlock).GetValue();
    const size_t firstBlock = Blocks.size();
    bool hasReference = false;
    int32_t duration = 0;
    for (uint64_t position = start; position < end;) {
        ElementHeader child{};
        if (ReadElementHeader(data + position, end - position, &child) != HeaderRead::Complete) break;
        if (child.UnknownSize || child.DataSize > end - position - child.HeaderLength) break;
        const uint64_t dataStart = position + child.HeaderLength;
        if (child.Id == blockId) {
            Blocks.push_back({dataStart, child.DataSize, false, 0});
        } else if (child.Id == durationId) {
            duration = static_cast<int32_t>(ReadUnsignedValue(data + dataStart, static_cast<size_t>(child.DataSize)));
        } else if (child.Id == referenceId) {
            hasReference = true;
        }
        position = dataStart + child.DataSize;
    }
    for (size_t index = firstBlock; index < Blocks.size(); ++index) {
        Blocks[index].ForcedKeyframe = !hasReference;
        Blocks[index].Duration = duration;
    }
}

void BlockScanner::SplitBlock(const BlockRef& block, uint64_t clusterTimecode, FrameList* frames) {
    uint8_t* data = ClusterBuffer->Data() + block.Offset;
    const size_t size = static_cast<size_t>(block.Size);
    BlockHeader header{};
    if (!ReadBlockHeader(data, size, &header)) return;
    BlockFrames laces;
    if (!SplitLaces(data, size, header, &laces)) return;

    uint8_t* frameData = data + laces.FirstFrameOffset;
    if (!Decoders.empty()) {
        if (TrackDecoder* decoder = FindDecoder(header.TrackNumber)) {
            SplitDecodedBlock(*decoder, block, header, laces, frameData, clusterTimecode, frames);
            return;
        }
    }
    for (int index = 0; index < laces.Count; ++index) {
        FrameInfo* frame = NewFrame(block, header, index, clusterTimecode);
        frame->Data = frameData;
        frame->Size = static_cast<int32_t>(laces.Sizes[index]);
        PushFrame(frame, frames);
        frameData += laces.Sizes[index];
    }
}

void BlockScanner::SplitDecodedBlock(TrackDecoder& decoder, const BlockRef& block, const BlockHeader& header,
                                     const BlockFrames& laces, const uint8_t* stored, uint64_t clusterTimecode,
                                     FrameList* frames) {
    for (int index = 0; index < laces.Count; ++index) {
        const size_t offset = DecodedFrames.size();
        const uint64_t room = kMaxDecodedClusterSize - std::min<uint64_t>(kMaxDecodedClusterSize, offset);
        // A frame that does not decode is dropped, and with it the later
        // frames of its lace, whose times count from it.
        if (!decoder.Decoder.Decode(stored, laces.Sizes[index], std::min(decoder.Limit, room), &DecodedFrames)) return;
        stored += laces.Sizes[index];
        FrameInfo* frame = NewFrame(block, header, index, clusterTimecode);
        frame->Data = nullptr;  // set by PointDecodedFrames, once the buffer stops moving
        frame->Size = static_cast<int32_t>(DecodedFrames.size() - offset);
        try {
            PendingDecoded.push_back({frame, offset});
        } catch (...) {
            delete frame;
            throw;
        }
        try {
            frames->Push(frame);
        } catch (...) {
            PendingDecoded.pop_back();
            delete frame;
            throw;
        }
    }
}

FrameInfo* BlockScanner::NewFrame(const BlockRef& block, const BlockHeader& header, int index, uint64_t clusterTimecode) {
    auto* frame = new FrameInfo{};
    frame->TrackNumber = static_cast<int32_t>(header.TrackNumber);
    if (index == 0) {
        frame->HasTimecode = 1;
        frame->IsKeyframe = (block.ForcedKeyframe || (header.Flags & kKeyframeFlag) != 0) ? 1 : 0;
        frame->Timecode = static_cast<int64_t>(clusterTimecode) + header.RelativeTimecode;
        frame->Duration = block.Duration;
    } else {
        frame->Timecode = -1;
    }
    return frame;
}

void BlockScanner::PushFrame(FrameInfo* frame, FrameList* frames) {
    try {
        frames->Push(frame);
    } catch (...) {
        delete frame;
        throw;
    }
}
