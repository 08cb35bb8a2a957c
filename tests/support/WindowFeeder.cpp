#include "WindowFeeder.h"

#include <algorithm>

namespace QuorTest {

namespace {
// ParseBlock is called while more than this many bytes remain.
constexpr size_t kScanReserve = 16;
// A limit below the size of most test blocks: some are parsed in place, others collected.
constexpr uint64_t kSmallWindowLimit = 600;
// As large as the parser's: every block of the demux tests is parsed in place.
constexpr uint64_t kLargeWindowLimit = 1u << 20;
}  // namespace

const uint64_t kWindowLimits[3] = {0, kSmallWindowLimit, kLargeWindowLimit};

void TakeFrames(FrameList& frames, std::vector<CollectedFrame>& into) {
    const size_t first = into.size();
    into.resize(first + static_cast<size_t>(frames.Count));
    // Head is the newest frame: fill from the back.
    size_t slot = into.size();
    for (ItemListNode<FrameInfo>* node = frames.Head; node != nullptr; node = node->Next) {
        const FrameInfo& frame = *node->Item;
        CollectedFrame& copy = into[--slot];
        copy.TrackNumber = frame.TrackNumber;
        copy.Timecode = frame.Timecode;
        copy.HasTimecode = frame.HasTimecode;
        copy.IsKeyframe = frame.IsKeyframe;
        copy.Duration = frame.Duration;
        copy.Data.assign(frame.Data, frame.Data + frame.Size);
    }
    frames.DeleteAll();
}

FeedResult FeedInWindows(MKVDemux& demux, const uint8_t* data, size_t size, size_t windowSize, bool endOfData,
                         uint64_t windowLimit) {
    demux.SetWindowLimit(windowLimit);
    FeedResult result;
    std::vector<uint8_t> window;
    size_t next = 0;
    FrameList frames;
    while (next < size) {
        const size_t take = std::min(windowSize, size - next);
        window.insert(window.end(), data + next, data + next + take);
        next += take;
        size_t offset = 0;
        while (window.size() - offset > kScanReserve) {
            bool discontinuity = false;
            const int32_t consumed = demux.ParseBlock(window.data() + offset, static_cast<int32_t>(window.size() - offset),
                                                      &frames, &discontinuity);
            ++result.Calls;
            if (discontinuity) ++result.Discontinuities;
            TakeFrames(frames, result.Frames);
            if (consumed <= 0) {
                // A block not yet whole waits for the next window, unless this
                // one is already as long as any block left for it may be.
                result.Stalled = consumed < 0 || window.size() - offset >= windowLimit;
                break;
            }
            offset += static_cast<size_t>(consumed);
        }
        window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(offset));
        if (result.Stalled) break;
        if (window.size() > kScanReserve && window.size() >= windowLimit) {
            // More was left than any caller promised to present again.
            result.Stalled = true;
            break;
        }
    }
    if (endOfData) {
        demux.EndOfData(&frames, window.data(), static_cast<int32_t>(window.size()));
        TakeFrames(frames, result.Frames);
    }
    return result;
}

}  // namespace QuorTest
