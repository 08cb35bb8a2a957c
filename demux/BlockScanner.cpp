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
constexpr uint32_t kFirstFourByteId = 0x10000000;  // the length marker of a four-byte ID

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
    // Each of them is top-level, with an ID of four bytes: a Cluster's own
    // children (blocks, Timecode) have shorter ones and need no search.
    if (id < kFirstFourByteId) return false;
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

struct BlockScanner::BlockSource {
    const uint8_t* Data;
    BlockHeader Header;
    BlockFrames Laces;
    bool ForcedKeyframe;
    int32_t Duration;
};

// Its frames are copied to EarlyBytes at Offset, since the window they lay
// in is gone when the Timecode comes.
struct BlockScanner::EarlyBlock {
    size_t Offset;
    BlockSource Source;
};

BlockScanner::BlockScanner() = default;
BlockScanner::~BlockScanner() = default;

void BlockScanner::BeginCall() {
    DecodedFrames.clear();
    PendingDecoded.clear();
}

int32_t BlockScanner::ParseBlock(const uint8_t* window, int32_t length, FrameList* frames, bool* discontinuity) {
    if (window == nullptr || frames == nullptr || length <= 0) return 0;
    BeginCall();
    const uint64_t windowLength = static_cast<uint64_t>(length);
    uint64_t consumed = 0;

    try {
        if (InCluster()) {
            consumed = ContinueCluster(window, windowLength, frames);
        } else {
            consumed = Scan(window, windowLength, discontinuity, frames);
        }
    } catch (...) {
        // Out of memory or a library fault: the Cluster is dropped; the
        // frames already handed over stay valid.
        FinishCluster();
    }
    PointDecodedFrames();
    return static_cast<int32_t>(consumed);
}

uint64_t BlockScanner::Scan(const uint8_t* window, uint64_t windowLength, bool* discontinuity, FrameList* frames) {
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
            handled = ProbeElement(window + position, remaining, &step, &clusterBegan, frames);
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

bool BlockScanner::ProbeElement(const uint8_t* start, uint64_t remaining, uint64_t* step, bool* clusterBegan,
                                FrameList* frames) {
    // Read here rather than by libebml, which refuses sizes of 2 GiB and
    // more: a Void or Attachments that big between Clusters is skipped like
    // any other. The reserve guarantees that a whole header lies in the window.
    ElementHeader header{};
    if (ReadElementHeader(start, static_cast<size_t>(std::min<uint64_t>(remaining, SIZE_MAX)), &header) !=
        HeaderRead::Complete)
        return false;
    const uint64_t total = header.HeaderLength + header.DataSize;
    if (header.Id == EBML_ID(KaxCluster).GetValue()) {
        const uint64_t taken = StartCluster(start, remaining, total, header.UnknownSize, frames);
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

uint64_t BlockScanner::StartCluster(const uint8_t* start, uint64_t remaining, uint64_t totalSize, bool openEnded,
                                    FrameList* frames) {
    ElementHeader header{};
    if (ReadElementHeader(start, remaining, &header) != HeaderRead::Complete) return 0;
    if (!openEnded && totalSize > kMaxClusterSize) return 0;
    ClusterSize = openEnded ? 0 : totalSize;
    ClusterOpenEnded = openEnded;
    ClusterHeld = 0;
    NextChildOffset = header.HeaderLength;
    ChildLeft = false;
    HasTimecode = false;
    ClusterTimecode = 0;
    DecodedClusterBytes = 0;
    EarlyBytes.clear();
    EarlyBlocks.clear();
    return ContinueCluster(start, remaining, frames);
}

uint64_t BlockScanner::ContinueCluster(const uint8_t* window, uint64_t length, FrameList* frames) {
    const uint64_t before = ClusterHeld;
    const uint64_t limit = ClusterOpenEnded ? kMaxClusterSize : ClusterSize;
    const uint64_t held = before + std::min(length, limit - before);

    if (ChildLeft) {
        // A caller without a window limit would have taken what it saw of
        // this child, and would call again only with more than the reserve
        // behind that: until then, nothing moves, so that the same bytes are
        // read as strictly (and at the end of the data as leniently) as then.
        if (before + length <= PresentedEnd + kScanReserve) return 0;
        ChildLeft = false;
    }
    if (NextChildOffset < before) {
        // The child collected so far gets what it still lacks.
        std::vector<uint8_t>& collected = Collected[CollectedSlot];
        const uint64_t wanted = std::min(CollectedEnd, held) - before;
        try {
            collected.insert(collected.end(), window, window + wanted);
        } catch (const std::bad_alloc&) {
            // Out of memory: keep what was handled and scan on.
            return EndClusterAt(NextChildOffset, before, before, window);
        }
        if (CollectedEnd > held) return KeepOpen(held, before);
        if (!HandleChild(collected.data(), CollectedHeader, Check::Strict, frames))
            return EndClusterAt(NextChildOffset, before, held, window);
        NextChildOffset = CollectedEnd;
    }
    // A child is passed only once it is whole and makes sense, so the
    // Cluster can end exactly before the first one that does not.
    while (NextChildOffset < held) {
        const uint8_t* child = window + (NextChildOffset - before);
        const uint64_t available = held - NextChildOffset;
        ElementHeader header{};
        const HeaderRead read = ReadElementHeader(child, static_cast<size_t>(available), &header);
        if (read == HeaderRead::NeedMore && held < limit) {
            // Leave the partial header to be presented again with what follows.
            return KeepOpen(NextChildOffset, before);
        }
        if (read != HeaderRead::Complete || !ChildFits(header, NextChildOffset, limit)) {
            return EndClusterAt(NextChildOffset, before, held, window);
        }
        const uint64_t total = header.HeaderLength + header.DataSize;
        if (total > available) {
            // Its data are still arriving: the caller presents it again
            // whole, or it is collected.
            if (total + kScanReserve <= WindowLimit) {
                ClusterHeld = NextChildOffset;
                ChildLeft = true;
                PresentedEnd = held;
                return NextChildOffset - before;
            }
            try {
                CollectChild(child, available, header, NextChildOffset + total);
            } catch (const std::bad_alloc&) {
                return EndClusterAt(NextChildOffset, before, held, window);
            }
            return KeepOpen(held, before);
        }
        if (!HandleChild(child, header, Check::Strict, frames)) return EndClusterAt(NextChildOffset, before, held, window);
        NextChildOffset += total;
    }
    if (held >= limit) {
        // Whole (or, open-ended, too much for one Cluster).
        return EndClusterAt(std::min(NextChildOffset, held), before, held, window);
    }
    return KeepOpen(held, before);
}

void BlockScanner::CollectChild(const uint8_t* data, uint64_t count, const ElementHeader& header, uint64_t childEnd) {
    // The other buffer: the frames of a collected child completed in this
    // call may point into this one.
    CollectedSlot = 1 - CollectedSlot;
    std::vector<uint8_t>& collected = Collected[CollectedSlot];
    // Room for all of it at once, as far as the source can hold it (a false
    // match in damaged data may announce more).
    const uint64_t total = childEnd - NextChildOffset;
    collected.clear();
    collected.reserve(static_cast<size_t>(SourceLength > 0 ? std::min(total, static_cast<uint64_t>(SourceLength)) : total));
    collected.assign(data, data + count);
    CollectedHeader = header;
    CollectedEnd = childEnd;
}

bool BlockScanner::ChildFits(const ElementHeader& child, uint64_t offset, uint64_t limit) const {
    if (child.UnknownSize || EndsOpenEndedCluster(child.Id)) return false;
    if (offset + child.HeaderLength > limit) return false;
    return child.DataSize <= limit - offset - child.HeaderLength;
}

bool BlockScanner::HandleChild(const uint8_t* data, const ElementHeader& child, Check check, FrameList* frames) {
    const uint8_t* childData = data + child.HeaderLength;
    if (child.Id == EBML_ID(KaxSimpleBlock).GetValue()) {
        // Not value-initialised: the laces are a kilobyte, and only their
        // first Count sizes are ever read.
        BlockSource block;
        block.Data = childData;
        block.ForcedKeyframe = false;
        block.Duration = 0;
        const size_t size = static_cast<size_t>(child.DataSize);
        if (!ReadBlockHeader(childData, size, &block.Header) || !SplitLaces(childData, size, block.Header, &block.Laces))
            return check == Check::Lenient;
        EmitBlock(block, frames);
        return true;
    }
    if (child.Id == EBML_ID(KaxBlockGroup).GetValue()) {
        if (!ReadGroup(childData, child.DataSize, check)) return false;
        for (const BlockSource& block : GroupBlocks) EmitBlock(block, frames);
        return true;
    }
    if (child.Id == EBML_ID(KaxClusterTimecode).GetValue() && !HasTimecode) {
        ClusterTimecode = ReadUnsignedValue(childData, static_cast<size_t>(child.DataSize));
        HasTimecode = true;
        // The blocks that came before it go out now, in their order.
        for (EarlyBlock& early : EarlyBlocks) {
            early.Source.Data = EarlyBytes.data() + early.Offset;
            SplitBlock(early.Source, frames);
        }
        EarlyBlocks.clear();
    }
    return true;
}

bool BlockScanner::ReadGroup(const uint8_t* data, uint64_t size, Check check) {
    const uint32_t blockId = EBML_ID(KaxBlock).GetValue();
    const uint32_t durationId = EBML_ID(KaxBlockDuration).GetValue();
    const uint32_t referenceId = EBML_ID(KaxReferenceBlock).GetValue();
    const bool strict = check == Check::Strict;
    GroupBlocks.clear();
    bool hasReference = false;
    int32_t duration = 0;
    for (uint64_t position = 0; position < size;) {
        ElementHeader inner{};
        if (ReadElementHeader(data + position, static_cast<size_t>(size - position), &inner) != HeaderRead::Complete ||
            inner.UnknownSize || inner.DataSize > size - position - inner.HeaderLength) {
            if (strict) return false;
            break;
        }
        const uint8_t* innerData = data + position + inner.HeaderLength;
        const size_t innerSize = static_cast<size_t>(inner.DataSize);
        if (inner.Id == blockId) {
            BlockSource block;
            block.Data = innerData;
            if (ReadBlockHeader(innerData, innerSize, &block.Header) &&
                SplitLaces(innerData, innerSize, block.Header, &block.Laces)) {
                GroupBlocks.push_back(block);
            } else if (strict) {
                return false;
            }
        } else if (inner.Id == durationId) {
            duration = static_cast<int32_t>(ReadUnsignedValue(innerData, innerSize));
        } else if (inner.Id == referenceId) {
            hasReference = true;
        }
        position += inner.HeaderLength + inner.DataSize;
    }
    for (BlockSource& block : GroupBlocks) {
        block.ForcedKeyframe = !hasReference;
        block.Duration = duration;
    }
    return true;
}

void BlockScanner::EmitBlock(const BlockSource& block, FrameList* frames) {
    if (HasTimecode) {
        SplitBlock(block, frames);
        return;
    }
    // Only its frames are needed later: from the first to the end of the block.
    uint64_t framesSize = 0;
    for (int index = 0; index < block.Laces.Count; ++index) framesSize += block.Laces.Sizes[index];
    EarlyBlock early{EarlyBytes.size(), block};
    early.Source.Laces.FirstFrameOffset = 0;
    EarlyBytes.insert(EarlyBytes.end(), block.Data + block.Laces.FirstFrameOffset,
                      block.Data + block.Laces.FirstFrameOffset + framesSize);
    EarlyBlocks.push_back(early);
}

uint64_t BlockScanner::EndClusterAt(uint64_t end, uint64_t before, uint64_t held, const uint8_t* window) {
    // What lies behind `end` is scanned again; when that began in an earlier
    // window (a block whose lacing proved wrong only once it was whole), the
    // scan resumes behind that block instead.
    uint64_t resume = end;
    if (resume <= before) {
        resume = before;
        if (NextChildOffset == end && end < held) {
            // The child there: collected, or beginning the window.
            ElementHeader header{};
            const bool collected = end < before;
            const uint8_t* child = collected ? Collected[CollectedSlot].data() : window;
            const uint64_t stored = collected ? Collected[CollectedSlot].size() : held - end;
            if (ReadElementHeader(child, static_cast<size_t>(stored), &header) == HeaderRead::Complete &&
                !header.UnknownSize && header.DataSize <= held - end - header.HeaderLength)
                resume = end + header.HeaderLength + header.DataSize;
        }
        if (resume <= before) resume = std::min(held, before + 1);
    }
    FinishCluster();
    return resume - before;
}

uint64_t BlockScanner::KeepOpen(uint64_t keptEnd, uint64_t before) {
    // When the kept bytes end exactly between two children, the last byte is
    // kept back too: a Cluster that ends there is then found inside the next
    // window, so that call consumes something.
    if (keptEnd == NextChildOffset && keptEnd > before + 1) --keptEnd;
    ClusterHeld = keptEnd;
    return keptEnd - before;
}

int32_t BlockScanner::EndOfData(FrameList* frames, const uint8_t* tail, int32_t length) {
    MissingClusterBytes = 0;
    if (frames == nullptr || !InCluster()) return 0;
    BeginCall();
    const int32_t before = frames->Count;
    try {
        uint64_t taken = tail != nullptr && length > 0 ? static_cast<uint64_t>(length) : 0;
        if (!ClusterOpenEnded) taken = std::min(taken, ClusterSize - ClusterHeld);
        const uint64_t held = ClusterHeld + taken;
        if (!ClusterOpenEnded && held < ClusterSize) MissingClusterBytes = ClusterSize - held;
        // What follows the children handled, up to where the data end.
        const uint8_t* rest = nullptr;
        uint64_t restLength = 0;
        if (NextChildOffset < ClusterHeld) {
            std::vector<uint8_t>& collected = Collected[CollectedSlot];
            collected.insert(collected.end(), tail, tail + taken);
            rest = collected.data();
            restLength = collected.size();
        } else if (NextChildOffset < held) {
            rest = tail + (NextChildOffset - ClusterHeld);
            restLength = held - NextChildOffset;
        }
        // Each whole child yields its frames; the walk stops at the first
        // that is not whole, and a block that does not fit is passed over.
        for (uint64_t position = 0; position < restLength;) {
            ElementHeader child{};
            if (ReadElementHeader(rest + position, static_cast<size_t>(restLength - position), &child) !=
                    HeaderRead::Complete ||
                child.UnknownSize || child.DataSize > restLength - position - child.HeaderLength)
                break;
            HandleChild(rest + position, child, Check::Lenient, frames);
            position += child.HeaderLength + child.DataSize;
        }
    } catch (...) {
        // Out of memory or a library fault: the frames pushed so far stand.
    }
    FinishCluster();
    PointDecodedFrames();
    return frames->Count - before;
}

void BlockScanner::FinishCluster() {
    ClusterSize = 0;
    ClusterOpenEnded = false;
    ChildLeft = false;
    AfterCluster = true;
    // A Cluster that never had a Timecode yields nothing.
    EarlyBlocks.clear();
}

void BlockScanner::Reset() {
    ClusterSize = 0;
    ClusterOpenEnded = false;
    ClusterHeld = 0;
    NextChildOffset = 0;
    ChildLeft = false;
    EarlyBlocks.clear();
    SkipRemaining = 0;
    AfterCluster = false;
}

void BlockScanner::AddTrackDecoder(uint32_t trackNumber, ContentDecoder decoder) {
    if (decoder.Empty() || FindDecoder(trackNumber) != nullptr) return;
    Decoders.push_back({trackNumber, kMaxDecodedFrameSize, std::move(decoder)});
    // The memory also gives an empty decoded frame a real address.
    DecodedFrames.reserve(kDecodedBufferInitialSize);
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

void BlockScanner::SplitBlock(const BlockSource& block, FrameList* frames) {
    const uint8_t* frameData = block.Data + block.Laces.FirstFrameOffset;
    if (!Decoders.empty()) {
        if (TrackDecoder* decoder = FindDecoder(block.Header.TrackNumber)) {
            SplitDecodedBlock(*decoder, block, frames);
            return;
        }
    }
    for (int index = 0; index < block.Laces.Count; ++index) {
        FrameInfo* frame = NewFrame(block, index);
        frame->Data = frameData;
        frame->Size = static_cast<int32_t>(block.Laces.Sizes[index]);
        PushFrame(frame, frames);
        frameData += block.Laces.Sizes[index];
    }
}

void BlockScanner::SplitDecodedBlock(TrackDecoder& decoder, const BlockSource& block, FrameList* frames) {
    const uint8_t* stored = block.Data + block.Laces.FirstFrameOffset;
    for (int index = 0; index < block.Laces.Count; ++index) {
        const size_t offset = DecodedFrames.size();
        const uint64_t room = kMaxDecodedClusterSize - std::min(kMaxDecodedClusterSize, DecodedClusterBytes);
        // A frame that does not decode is dropped, and with it the later
        // frames of its lace, whose times count from it.
        if (!decoder.Decoder.Decode(stored, block.Laces.Sizes[index], std::min(decoder.Limit, room), &DecodedFrames)) return;
        DecodedClusterBytes += DecodedFrames.size() - offset;
        stored += block.Laces.Sizes[index];
        FrameInfo* frame = NewFrame(block, index);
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

FrameInfo* BlockScanner::NewFrame(const BlockSource& block, int index) const {
    auto* frame = new FrameInfo{};
    frame->TrackNumber = static_cast<int32_t>(block.Header.TrackNumber);
    if (index == 0) {
        frame->HasTimecode = 1;
        frame->IsKeyframe = (block.ForcedKeyframe || (block.Header.Flags & kKeyframeFlag) != 0) ? 1 : 0;
        frame->Timecode = static_cast<int64_t>(ClusterTimecode) + block.Header.RelativeTimecode;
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
