#pragma once
// A CStreamNotify that records every call with its arguments, in order, and
// copies each delivered frame. Its current media type is what a connected
// pin would report: set it with Connect; ChangeMediaType replaces it.

#include <cstdint>
#include <string>
#include <vector>

#include "CMediaType.h"
#include "CStreamNotify.h"

namespace QuorTest {

struct DeliveredFrame {
    int32_t TrackNumber = 0;
    std::vector<uint8_t> Data;
    REFERENCE_TIME Start = 0;
    REFERENCE_TIME Duration = 0;
    bool HasTime = false;
    bool IsKeyframe = false;
    bool Preroll = false;  // timed before the stream's PrerollBefore, or before 0
};

class RecordingStream : public CStreamNotify {
public:
    // "Deliver TRACK", "AddMediaType", "Flush", "MarkDiscontinuity",
    // "GetCurrentMediaType", "ChangeMediaType", in call order.
    std::vector<std::string> Calls;
    std::vector<DeliveredFrame> Frames;
    std::vector<CMediaType> OfferedTypes;
    std::vector<CMediaType> ChangedTypes;
    CMediaType Current;  // no format block until connected
    REFERENCE_TIME PrerollBefore = 0;  // the last SetPrerollBefore

    void Connect(const CMediaType& type) { Current = type; }
    int CountOf(const std::string& call) const;
    // Frames of one track, in delivery order.
    std::vector<DeliveredFrame> FramesOf(int32_t trackNumber) const;

    HRESULT DeliverFrame(int32_t trackNumber, const BYTE* data, REFERENCE_TIME start, REFERENCE_TIME duration,
                         BOOL hasTime, BOOL isKeyframe, int32_t size) override;
    HRESULT AddMediaType(CMediaType* type) override;
    HRESULT Flush() override;
    void MarkDiscontinuity() override;
    void SetPrerollBefore(REFERENCE_TIME start) override { PrerollBefore = start > 0 ? start : 0; }
    HRESULT GetCurrentMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT ChangeMediaType(CMediaType* type) override;
};

}  // namespace QuorTest
