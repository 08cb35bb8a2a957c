/*
 * Logs the notifications a parser sends to a stream and answers them, so tests can check both call
 * order and arguments. The overrides here append to one shared call log before storing anything,
 * and the two query methods search what was stored. A type change updates the current type that
 * later queries return.
 */
#include "RecordingStream.h"

#include <algorithm>

namespace QuorTest {

int RecordingStream::CountOf(const std::string& call) const {
    return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
}

std::vector<DeliveredFrame> RecordingStream::FramesOf(int32_t trackNumber) const {
    std::vector<DeliveredFrame> frames;
    for (const DeliveredFrame& frame : Frames) {
        if (frame.TrackNumber == trackNumber) frames.push_back(frame);
    }
    return frames;
}

HRESULT RecordingStream::DeliverFrame(int32_t trackNumber, const BYTE* data, REFERENCE_TIME start,
                                      REFERENCE_TIME duration, BOOL hasTime, BOOL isKeyframe, int32_t size) {
    Calls.push_back("Deliver " + std::to_string(trackNumber));
    DeliveredFrame frame;
    frame.TrackNumber = trackNumber;
    // A size of zero or less leaves the bytes empty and never reads the pointer.
    if (size > 0) frame.Data.assign(data, data + size);
    frame.Start = start;
    frame.Duration = duration;
    frame.HasTime = hasTime != FALSE;
    frame.IsKeyframe = isKeyframe != FALSE;
    // A negative limit counts as 0, so with no limit set a timed frame at -1 is preroll and one at
    // 0 is not. A frame without a time is never preroll.
    frame.Preroll = frame.HasTime && start < (PrerollBefore > 0 ? PrerollBefore : 0);
    Frames.push_back(std::move(frame));
    return S_OK;
}

HRESULT RecordingStream::AddMediaType(CMediaType* type) {
    Calls.push_back("AddMediaType");
    OfferedTypes.push_back(*type);
    return S_OK;
}

HRESULT RecordingStream::Flush() {
    Calls.push_back("Flush");
    return S_OK;
}

void RecordingStream::MarkDiscontinuity() { Calls.push_back("MarkDiscontinuity"); }

HRESULT RecordingStream::GetCurrentMediaType(AM_MEDIA_TYPE* type) {
    Calls.push_back("GetCurrentMediaType");
    // The copy has its own format block, which the caller must free.
    return CopyMediaType(type, &Current);
}

HRESULT RecordingStream::ChangeMediaType(CMediaType* type) {
    Calls.push_back("ChangeMediaType");
    ChangedTypes.push_back(*type);
    Current = *type;
    return S_OK;
}

}  // namespace QuorTest
