#pragma once
// The resynchronising block scanner behind MKVDemux::ParseBlock: finds
// Clusters in consecutive windows of file data and splits each child of a
// Cluster into frames as soon as it is whole: in place, where it lies in the
// caller's window, or from a buffer of the scanner's own when it spans windows.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ContentDecoder.h"
#include "ElementHeader.h"
#include "FrameInfo.h"

struct BlockFrames;
struct BlockHeader;

class BlockScanner {
public:
    BlockScanner();
    ~BlockScanner();
    BlockScanner(const BlockScanner&) = delete;
    BlockScanner& operator=(const BlockScanner&) = delete;

    // See CPDemux::ParseBlock. The frames it pushes point into `window` (a
    // child that lay wholly in it) or into buffers of the scanner's own (a
    // child collected across windows, a block kept until its Cluster's
    // Timecode came, a decoded frame); they stay valid until the next
    // ParseBlock, EndOfData or Reset, and those in the window only while the
    // caller keeps its bytes.
    int32_t ParseBlock(const uint8_t* window, int32_t length, FrameList* frames, bool* discontinuity);

    // The caller promises to present again, at the start of its next window,
    // up to `bytes` bytes that a call left unconsumed. A child of a Cluster
    // that is not yet whole and whose element (from its first header byte)
    // fits in `bytes` less kScanReserve is then left unconsumed, to be parsed
    // in place once a window holds it whole: ParseBlock returns the bytes
    // before it, and 0 when it begins the window and no more than
    // kScanReserve bytes came behind what the last window showed of it (a
    // caller without a limit would not have called yet). Fewer than `bytes`
    // bytes are left so. A larger child is collected into the scanner's own
    // buffer. 0, the default, is for callers that cannot hold bytes back:
    // every child that spans windows is collected. The frames, and what
    // EndOfData and GetMissingClusterBytes say, are the same either way.
    void SetWindowLimit(uint64_t bytes) { WindowLimit = bytes; }
    uint64_t GetWindowLimit() const { return WindowLimit; }

    // Drops a Cluster in progress and any skip in progress; the next window
    // may start anywhere.
    void Reset();

    // Yields the complete blocks of a Cluster still in progress, after
    // adding `tail`, the bytes the caller could not present because they were
    // too few for ParseBlock, or left unconsumed (up to the window limit).
    // The frames stay valid as ParseBlock's do.
    int32_t EndOfData(FrameList* frames, const uint8_t* tail, int32_t length);
    // Bytes the Cluster that the last EndOfData completed lacked of the size
    // its header announced (the data ended inside it); 0 when it was whole or
    // none was in progress. Reset keeps it, so it outlives the end of data.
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
    // damaged data, and a Cluster of unknown size ends at this size.
    static constexpr uint64_t kMaxClusterSize = 256ull << 20;
    // The decoded frames of one Cluster are bounded as a Cluster is.
    static constexpr uint64_t kMaxDecodedClusterSize = kMaxClusterSize;
    // Room the buffer of decoded frames starts with.
    static constexpr uint64_t kDecodedBufferInitialSize = 2ull << 20;
    // Bytes a window keeps back while scanning: room for any element header.
    static constexpr uint64_t kScanReserve = 16;

private:
    // Where a block's frames come from: its data, header and laces as read
    // once, when its child was checked, and its group's flags.
    struct BlockSource;
    // A block that came before its Cluster's Timecode, copied.
    struct EarlyBlock;

    struct TrackDecoder {
        uint32_t TrackNumber;
        uint64_t Limit;
        ContentDecoder Decoder;
    };
    // A decoded frame: its record points at Offset in DecodedFrames at the
    // end of the call, since the buffer may move while it grows.
    struct DecodedFrame {
        FrameInfo* Frame;
        size_t Offset;
    };

    // How a child's blocks are read: strictly while the data flow, where a
    // block that does not fit ends the Cluster before its child; leniently
    // at the end of the data, where such a block is passed over.
    enum class Check { Strict, Lenient };

    bool InCluster() const { return ClusterSize > 0 || ClusterOpenEnded; }
    // Walks a window while no Cluster is in progress: skips known elements
    // after a Cluster, resynchronises byte by byte otherwise, and stops
    // where a Cluster begins. Returns the bytes consumed.
    uint64_t Scan(const uint8_t* window, uint64_t windowLength, bool* discontinuity, FrameList* frames);
    // Reads the element header at `start`; when it begins a Cluster or a
    // skippable element, sets the bytes to step over and returns true.
    bool ProbeElement(const uint8_t* start, uint64_t remaining, uint64_t* step, bool* clusterBegan, FrameList* frames);
    // Starts the Cluster whose header was read at `start`; returns the bytes
    // taken from there, 0 for a false match.
    uint64_t StartCluster(const uint8_t* start, uint64_t remaining, uint64_t totalSize, bool openEnded, FrameList* frames);
    // Goes on with the Cluster in progress, whose byte ClusterHeld begins
    // `window`: handles each child once it is whole. The Cluster ends at its
    // announced size, or (of unknown size) at the first element that is not
    // one of its children, or before the first child that makes no sense (a
    // header that cannot be read, a child running past the Cluster, a block
    // whose lacing does not fit), so that what follows is scanned again.
    // Returns the bytes of `window` consumed.
    uint64_t ContinueCluster(const uint8_t* window, uint64_t length, FrameList* frames);
    // Whether a child whose header was read at `offset` may stand in a
    // Cluster that can reach `limit` bytes.
    bool ChildFits(const ElementHeader& child, uint64_t offset, uint64_t limit) const;
    // Handles a whole child whose header `child` was read from `data`: takes
    // the first Timecode, splits (or keeps, before the Timecode) its blocks.
    // False, with nothing pushed, when a block does not fit under Strict.
    bool HandleChild(const uint8_t* data, const ElementHeader& child, Check check, FrameList* frames);
    // Reads a BlockGroup's Blocks and flags into GroupBlocks. False under
    // Strict when an inner element or a block does not fit.
    bool ReadGroup(const uint8_t* data, uint64_t size, Check check);
    // Pushes the block's frames, or keeps a copy of it while the Cluster has
    // no Timecode yet.
    void EmitBlock(const BlockSource& block, FrameList* frames);
    // The Cluster ends with its first `end` bytes; returns how many of the
    // window, which began at its byte `before` and reached `held`, were consumed.
    uint64_t EndClusterAt(uint64_t end, uint64_t before, uint64_t held, const uint8_t* window);
    // The Cluster stays in progress with its first `keptEnd` bytes consumed;
    // returns how many of the window, which began at `before`, that is.
    uint64_t KeepOpen(uint64_t keptEnd, uint64_t before);
    // Starts collecting the child at NextChildOffset, ending at `childEnd`,
    // with the `count` bytes of it at `data`.
    void CollectChild(const uint8_t* data, uint64_t count, const ElementHeader& header, uint64_t childEnd);
    void FinishCluster();
    void SplitBlock(const BlockSource& block, FrameList* frames);
    // Frame `index` of a block, with its number and, for the first, its time
    // and flags; the caller sets Data and Size.
    FrameInfo* NewFrame(const BlockSource& block, int index) const;
    // Pushes `frame`; deletes it when the list cannot take it.
    static void PushFrame(FrameInfo* frame, FrameList* frames);
    // SplitBlock for a track with a decoder, kept apart so that the frames
    // of every other track take the loop they always took: decodes each
    // stored frame into DecodedFrames and pushes its record, up to the first
    // that does not decode within the track's limit.
    void SplitDecodedBlock(TrackDecoder& decoder, const BlockSource& block, FrameList* frames);
    TrackDecoder* FindDecoder(uint32_t trackNumber);
    // Starts a call: the frames of the last one are no longer needed.
    void BeginCall();
    void PointDecodedFrames();

    // The Cluster in progress.
    uint64_t ClusterSize = 0;      // its total size, when known
    bool ClusterOpenEnded = false; // of unknown size
    uint64_t ClusterHeld = 0;      // its bytes consumed so far: the next window begins with the next
    uint64_t NextChildOffset = 0;  // where the next child not yet handled begins
    // The child at NextChildOffset was left for the next window, which
    // presented the Cluster up to PresentedEnd.
    bool ChildLeft = false;
    uint64_t PresentedEnd = 0;
    bool HasTimecode = false;      // its Timecode came (the first one counts)
    uint64_t ClusterTimecode = 0;
    uint64_t DecodedClusterBytes = 0;  // decoded from its frames so far, against kMaxDecodedClusterSize
    // The child at NextChildOffset when it began before ClusterHeld: its
    // bytes from its first up to ClusterHeld, in one of two buffers, so that
    // a child collected while the frames of the last are still out does not
    // overwrite them.
    std::vector<uint8_t> Collected[2];
    int CollectedSlot = 0;
    ElementHeader CollectedHeader{};
    uint64_t CollectedEnd = 0;
    // Blocks before the Timecode, pushed when it comes, dropped if it never does.
    std::vector<uint8_t> EarlyBytes;
    std::vector<EarlyBlock> EarlyBlocks;
    // The blocks of the BlockGroup being handled.
    std::vector<BlockSource> GroupBlocks;

    uint64_t WindowLimit = 0;
    uint64_t SkipRemaining = 0;
    bool AfterCluster = false;
    int64_t SourceLength = 0;      // 0 when unknown
    uint64_t MissingClusterBytes = 0;
    std::vector<TrackDecoder> Decoders;  // empty for files without ContentEncoding
    std::vector<uint8_t> DecodedFrames;  // the decoded frames of this call, back to back
    std::vector<DecodedFrame> PendingDecoded;
};
