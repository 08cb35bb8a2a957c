#pragma once
// The demultiplexer's abstract interface, in its fixed slot order.

#include <cstdint>

#include "FrameInfo.h"
#include "InputStream.h"
#include "TrackInfo.h"

class CPDemux {
public:
    virtual ~CPDemux() = default;

    // Reads the file header from `stream` (at position 0) and pushes one
    // record per usable track onto `tracks`; writes the first Cluster's byte
    // position through `firstClusterPosition` (may be null) when it finds one.
    // Returns true when a Segment Info element was read.
    virtual bool Open(QuorMP::InputStream* stream, TrackList* tracks, int64_t* firstClusterPosition) = 0;

    // Consumes a prefix of the window and returns its length; pushes the
    // frames of each block of a Cluster onto `frames` once the block is
    // whole. The frames point into the window or into the demultiplexer's
    // own buffers: valid until the next ParseBlock, EndOfData or Reset, and
    // those in the window only while the caller keeps its bytes. Sets
    // *discontinuity (never clears it) when the data after a Cluster stop
    // looking like a sequence of Clusters. Returns 0 for a null window or
    // list, or (with a window limit set) when the window begins with a block
    // left for it that is not yet whole, or has too few bytes behind it yet.
    virtual int32_t ParseBlock(const uint8_t* window, int32_t length, FrameList* frames, bool* discontinuity) = 0;

    virtual int32_t Reserved(int32_t, int32_t, int32_t) = 0;

    // Forgets the scanner's position so the next ParseBlock may start anywhere.
    virtual void Reset() = 0;
};
