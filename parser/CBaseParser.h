#pragma once
// What the filter calls on a parser, in its fixed slot order.

#include <cstdint>

#include "DirectShowSdk.h"
#include "InputStream.h"

class CBaseParser {
public:
    virtual ~CBaseParser() = default;

    // Opens the file read through `stream` (at byte 0; not kept), chooses
    // the tracks and creates their output streams.
    virtual HRESULT Init(QuorMP::InputStream* stream) = 0;
    // Size and number of the input buffers the parser wants.
    virtual HRESULT GetBufferRequirements(int32_t* bufferSize, int32_t* bufferCount) = 0;
    // Forgets the read position and waits for a video keyframe again.
    virtual HRESULT Reset() = 0;
    // Consumes a prefix of the window and delivers its frames; *consumed
    // counts the bytes used. The caller presents the rest again, followed by
    // new data.
    virtual HRESULT Parse(const BYTE* window, int32_t length, int32_t* consumed) = 0;
};
