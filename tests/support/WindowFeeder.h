#pragma once
// Presents a byte stream to the block scanner the way its caller must: in
// windows of a chosen size, the unconsumed rest of each window presented
// again at the start of the next, and the last bytes handed to EndOfData.
// Frames are copied out of the demultiplexer's buffer after each call.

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
    bool Stalled = false;                // a call consumed nothing from more than 16 bytes
};

// Moves every frame off `frames` (in insertion order) into `into`, deleting
// the records and nodes.
void TakeFrames(FrameList& frames, std::vector<CollectedFrame>& into);

// Feeds `size` bytes at `data` in windows of `windowSize` new bytes.
// `endOfData` false leaves a Cluster still being collected uncompleted.
FeedResult FeedInWindows(MKVDemux& demux, const uint8_t* data, size_t size, size_t windowSize, bool endOfData = true);

inline FeedResult FeedInWindows(MKVDemux& demux, const std::vector<uint8_t>& bytes, size_t windowSize,
                                bool endOfData = true) {
    return FeedInWindows(demux, bytes.data(), bytes.size(), windowSize, endOfData);
}

}  // namespace QuorTest
