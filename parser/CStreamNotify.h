#pragma once
// What the parser calls on one output stream. The output pin implements it;
// the parser holds the pointer without owning it.

#include <cstdint>

#include "CMediaType.h"

class CStreamNotify {
public:
    // Copies `size` bytes at `data` into the stream's own samples and queues
    // them. `start` and `duration` are in 100 ns units and mean something
    // only when `hasTime` is set. The parser ignores the result.
    virtual HRESULT DeliverFrame(int32_t trackNumber, const BYTE* data, REFERENCE_TIME start,
                                 REFERENCE_TIME duration, BOOL hasTime, BOOL isKeyframe, int32_t size) = 0;
    // Appends a copy of `type` to the types offered at connection; the first is preferred.
    virtual HRESULT AddMediaType(CMediaType* type) = 0;
    // Flushes downstream; the next sample is a discontinuity after a new segment.
    virtual HRESULT Flush() = 0;
    // The next sample is a discontinuity after a new segment, without a flush.
    virtual void MarkDiscontinuity() = 0;
    // Samples that start before `start` (100 ns, never below 0; 0 until
    // set) are marked preroll: where a piece of a virtual timeline begins,
    // the frames its keyframe needs before it are decoded, not shown.
    virtual void SetPrerollBefore(REFERENCE_TIME start) = 0;
    // Fills `type` with a deep copy of the current type; the caller frees it
    // with FreeMediaType.
    virtual HRESULT GetCurrentMediaType(AM_MEDIA_TYPE* type) = 0;
    // Unconnected: the offered types become this one. Connected: the next
    // sample carries it.
    virtual HRESULT ChangeMediaType(CMediaType* type) = 0;

protected:
    ~CStreamNotify() = default;  // the filter owns every stream
};
