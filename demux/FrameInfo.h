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
    // In the window ParseBlock was given, or in a buffer of the demultiplexer's
    // own (a block collected across windows, a decoded frame); valid until
    // its next call.
    const uint8_t* Data;
    int32_t Size;
};

using FrameList = ItemList<FrameInfo>;
