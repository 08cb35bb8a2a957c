#pragma once
// Presents a byte stream to the block scanner the way its caller must: in
// windows of a chosen size, the unconsumed rest of each window presented
// again at the start of the next (with a window limit, a block left for
// the next window too), and the last bytes handed to EndOfData. Frames are
// copied out after each call, while the bytes they point into are valid.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MKVDemux.h"

namespace QuorTest {

struct CollectedFrame {
    int32_t TrackNumber;
    int64_t Timecode;
    uint8_t HasTimecode;
    uint8_t IsKeyframe;
    int32_t Duration;
    std::vector<uint8_t> Data;

    bool operator==(const CollectedFrame& other) const {
        return TrackNumber == other.TrackNumber && Timecode == other.Timecode && HasTimecode == other.HasTimecode &&
               IsKeyframe == other.IsKeyframe && Duration == other.Duration && Data == other.Data;
    }
};

struct FeedResult {
    std::vector<CollectedFrame> Frames;  // in the order the lists gave them
    int Discontinuities = 0;             // calls that set the flag
    int Calls = 0;
    // The feed could not go on as a caller's would: a call consumed nothing
    // of more than 16 bytes and of as many as the window limit, or left more
    // than both for the next window.
    bool Stalled = false;
};

// Moves every frame off `frames` (in insertion order) into `into`, deleting
// the records and nodes.
void TakeFrames(FrameList& frames, std::vector<CollectedFrame>& into);

// Feeds `size` bytes at `data` in windows of `windowSize` new bytes, after
// setting the demultiplexer's window limit to `windowLimit` (0: every block
// spanning windows is collected). `endOfData` false leaves a Cluster still
// in progress uncompleted.
FeedResult FeedInWindows(MKVDemux& demux, const uint8_t* data, size_t size, size_t windowSize, bool endOfData = true,
                         uint64_t windowLimit = 0);

inline FeedResult FeedInWindows(MKVDemux& demux, const std::vector<uint8_t>& bytes, size_t windowSize,
                                bool endOfData = true, uint64_t windowLimit = 0) {
    return FeedInWindows(demux, bytes.data(), bytes.size(), windowSize, endOfData, windowLimit);
}

// The window limits the incremental-feeding tests compare: every block that
// spans windows collected, a small limit that some blocks fit and others
// not, and one as large as the parser's, that the blocks of tests all fit.
extern const uint64_t kWindowLimits[3];

}  // namespace QuorTest
