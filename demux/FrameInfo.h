#pragma once
// The record of one frame, produced by MKVDemux::ParseBlock.

#include <cstdint>

#include "ItemList.h"

struct FrameInfo {
    uint8_t HasTimecode;  // 1 on the first frame of a block, 0 on later lace frames
    uint8_t IsKeyframe;   // set only on the first frame of a block
    int64_t Timecode;     // Segment ticks; -1 on later lace frames
    int32_t Duration;     // BlockDuration in ticks for a BlockGroup's first frame; else 0
    int32_t TrackNumber;
    uint8_t* Data;        // inside the demultiplexer's cluster buffer, or its buffer of decoded frames
    int32_t Size;
};

using FrameList = ItemList<FrameInfo>;
