#pragma once
// The resynchronising block scanner behind MKVDemux::ParseBlock: finds
// Clusters in consecutive windows of file data, collects each whole, and
// splits its blocks into frames that point into the collected bytes.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "ContentDecoder.h"
#include "ElementHeader.h"
#include "FrameInfo.h"
#include "GrowableMemIO.h"

struct BlockFrames;
struct BlockHeader;

class BlockScanner {
public:
    BlockScanner();
    ~BlockScanner();
    BlockScanner(const BlockScanner&) = delete;
    BlockScanner& operator=(const BlockScanner&) = delete;

    // See CPDemux::ParseBlock.
    int32_t ParseBlock(const uint8_t* window, int32_t length, FrameList* frames, bool* discontinuity);

    // Drops a half-collected Cluster and any skip in progress; the next window
    // may start anywhere.
    void Reset();

    // Yields the complete blocks of a Cluster still being collected, after
    // adding `tail`, the bytes the caller could not present because they were
    // too few for ParseBlock.
    int32_t EndOfData(FrameList* frames, const uint8_t* tail, int32_t length);
    // Bytes the Cluster that the last EndOfData completed lacked of the size
    // its header announced (the data ended inside it); 0 when it was whole or
    // none was being collected. Reset keeps it, so it outlives the end of data.
    uint64_t GetMissingClusterBytes() const { return MissingClusterBytes; }

    // Bytes of an element being skipped that lie beyond the windows seen so
    // far: the next window may start that far on, and then PassedOver says so.
    uint64_t GetSkipRemaining() const { return SkipRemaining; }
    // The caller jumped over `bytes` (at most GetSkipRemaining()) of the
    // element being skipped instead of presenting them.
    void PassedOver(uint64_t bytes) { SkipRemaining -= std::min(bytes, SkipRemaining); }

    // An element between Clusters announcing more than the source holds is
    // damage, not something to skip.
    void SetSourceLength(int64_t length) { SourceLength = length; }

    // Every frame of `trackNumber` is decoded by `decoder` from now on, each
    // lace frame on its own, into a buffer of the scanner's own; a frame
    // that does not decode within the track's limit is dropped with the
    // later frames of its lace. An empty decoder changes nothing; a second
    // one for the same track is ignored.
    void AddTrackDecoder(uint32_t trackNumber, ContentDecoder decoder);
    // A decoded frame of the track larger than `bytes` (at most
    // kMaxDecodedFrameSize) is dropped. Only tracks with a decoder have
    // decoded frames.
    void SetDecodedFrameLimit(uint32_t trackNumber, uint64_t bytes);

    static constexpr uint64_t kMaxDecodedFrameSize = 64ull << 20;

    // Clusters announcing more than this are taken for false matches in
    // damaged data rather than collected.
    static constexpr uint64_t kMaxClusterSize = 256ull << 20;
    static constexpr uint64_t kClusterBufferInitialSize = 2ull << 20;
    // The decoded frames of one Cluster are bounded as a collected Cluster is.
    static constexpr uint64_t kMaxDecodedClusterSize = kMaxClusterSize;
    // Bytes a window keeps back while scanning: room for any element header.
    static constexpr uint64_t kScanReserve = 16;

private:
    struct BlockRef {
        uint64_t Offset;  // of the block's data in the cluster buffer
        uint64_t Size;
        bool ForcedKeyframe;
        int32_t Duration;
    };

    struct TrackDecoder {
        uint32_t TrackNumber;
        uint64_t Limit;
        ContentDecoder Decoder;
    };
    // A decoded frame: its record points at Offset in DecodedFrames once the
    // Cluster is split, since the buffer may move while it grows.
    struct DecodedFrame {
        FrameInfo* Frame;
        size_t Offset;
    };

    bool Collecting() const { return ClusterSize > 0 || ClusterOpenEnded; }
    // Walks a window while no Cluster is being collected: skips known
    // elements after a Cluster, resynchronises byte by byte otherwise, and
    // stops where a Cluster begins. Returns the bytes consumed.
    uint64_t Scan(const uint8_t* window, uint64_t windowLength, bool* discontinuity);
    // Reads the element header at `start`; when it begins a Cluster or a
    // skippable element, sets the bytes to step over and returns true.
    bool ProbeElement(const uint8_t* start, uint64_t remaining, uint64_t* step, bool* clusterBegan);
    // Starts collecting the Cluster whose header `element` was read at
    // `start`; returns the bytes taken from there, 0 for a false match.
    uint64_t StartCluster(const uint8_t* start, uint64_t remaining, uint64_t totalSize, bool openEnded);
    // Collects the Cluster being collected from `window`, walking its
    // children as they arrive: it ends at its announced size, or (of unknown
    // size) at the first element that is not one of its children, or before
    // the first child that makes no sense (a header that cannot be read, a
    // child running past the Cluster, a block whose lacing does not fit), so
    // that what follows is scanned again. Returns the bytes of `window` taken.
    uint64_t ContinueCluster(const uint8_t* window, uint64_t length);
    // Whether a child whose header was read at `offset` may stand in a
    // Cluster that can reach `limit` bytes.
    bool ChildFits(const ElementHeader& child, uint64_t offset, uint64_t limit) const;
    // Whether the blocks of a whole child (a SimpleBlock, or a BlockGroup's
    // Blocks) have headers and laces that fit their data.
    bool BlocksFit(const ElementHeader& child, uint64_t dataStart) const;
    static bool LacingFits(const uint8_t* data, uint64_t size);
    // Completes the Cluster with its first `end` bytes; returns how many of
    // the window, which began at `before`, were consumed.
    uint64_t EndClusterAt(uint64_t end, uint64_t before);
    // Keeps the first `keptEnd` bytes of a Cluster still being collected;
    // returns how many of the window, which began at `before`, were consumed.
    uint64_t KeepOpen(uint64_t keptEnd, uint64_t before);
    void FinishCluster(FrameList* frames);
    void ParseCluster(FrameList* frames);
    void CollectGroup(uint64_t start, uint64_t end);
    void SplitBlock(const BlockRef& block, uint64_t clusterTimecode, FrameList* frames);
    // Frame `index` of a block, with its number and, for the first, its time
    // and flags; the caller sets Data and Size.
    static FrameInfo* NewFrame(const BlockRef& block, const BlockHeader& header, int index, uint64_t clusterTimecode);
    // Pushes `frame`; deletes it when the list cannot take it.
    static void PushFrame(FrameInfo* frame, FrameList* frames);
    // SplitBlock for a track with a decoder, kept apart so that the frames
    // of every other track take the loop they always took: decodes each
    // stored frame into DecodedFrames and pushes its record, up to the first
    // that does not decode within the track's limit.
    void SplitDecodedBlock(TrackDecoder& decoder, const BlockRef& block, const BlockHeader& header,
                           const BlockFrames& laces, const uint8_t* stored, uint64_t clusterTimecode, FrameList* frames);
    TrackDecoder* FindDecoder(uint32_t trackNumber);
    void PointDecodedFrames();
    bool EnsureBuffers();

    std::unique_ptr<GrowableMemIO> ClusterBuffer;
    uint64_t ClusterSize = 0;      // total size of the Cluster being collected
    bool ClusterOpenEnded = false; // collecting a Cluster of unknown size
    uint64_t NextChildOffset = 0;  // where the next child not yet passed begins
    uint64_t SkipRemaining = 0;
    bool AfterCluster = false;
    int64_t SourceLength = 0;      // 0 when unknown
    uint64_t MissingClusterBytes = 0;
    std::vector<BlockRef> Blocks;  // reused from Cluster to Cluster
    std::vector<TrackDecoder> Decoders;  // empty for files without ContentEncoding
    std::vector<uint8_t> DecodedFrames;  // the decoded frames of the last Cluster, back to back
    std::vector<DecodedFrame> PendingDecoded;
};
