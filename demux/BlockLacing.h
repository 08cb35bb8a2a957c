#pragma once
// Splitting the data of one Block or SimpleBlock into its frames.
//
// Every size is checked against the block's bytes before anything points
// into them: a header or lace that does not fit makes the whole block
// unusable rather than yielding a frame outside it.

#include <cstddef>
#include <cstdint>

// Lacing modes from bits 1-2 of the block's flags byte.
enum class Lacing : uint8_t { None = 0, Xiph = 1, FixedSize = 2, Ebml = 3 };

constexpr int kMaxLaceFrames = 256;  // the count byte holds frames - 1

struct BlockHeader {
    uint32_t TrackNumber;      // low 32 bits of the variable-size number
    int16_t RelativeTimecode;  // signed, relative to the ClusterTimecode
    uint8_t Flags;
    size_t Length;             // bytes of track number, timecode and flags
};

struct BlockFrames {
    int Count;                    // 1 to kMaxLaceFrames
    uint32_t Sizes[kMaxLaceFrames];
    size_t FirstFrameOffset;      // offset of frame 0 from the start of the block's data
};

constexpr uint8_t kKeyframeFlag = 0x80;

// Reads the track number, relative timecode and flags at the start of a
// block's data. False when they do not fit in `size` bytes.
bool ReadBlockHeader(const uint8_t* data, size_t size, BlockHeader* header);

// Frame count and sizes of a block whose header `header` was read from the
// same bytes. False when the lace does not fit the block. The frames lie back
// to back from FirstFrameOffset; their sizes never reach past `size`.
bool SplitLaces(const uint8_t* data, size_t size, const BlockHeader& header, BlockFrames* frames);
