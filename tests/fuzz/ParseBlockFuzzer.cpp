// MKVDemux::ParseBlock fed the input in windows whose sizes the input's first
// bytes choose, under a window limit they choose, presented as the input side
// does: the unconsumed rest of a window again at the start of the next,
// ParseBlock called while more than kScanReserve bytes remain, the last bytes
// handed to EndOfData; under a window limit, also without one, and the two
// must say the same.
//
// Input: one byte whose low 3 bits give the number of window-size bytes that
// follow (1 to 8), whose bit 3 multiplies each size by kLargeWindowFactor and
// whose bits 4 and 5 pick one of kWindowLimits; the sizes are used in turn,
// cycling; everything after them is the stream.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MKVDemux.h"
#include "WindowFeeder.h"

namespace {

constexpr size_t kScanReserve = 16;
constexpr size_t kLargeWindowFactor = 64;
// Every block spanning windows collected; small limits, which many blocks
// exceed; the parser's, which few do.
constexpr uint64_t kWindowLimits[] = {0, 24, 600, 1u << 20};
constexpr int kWindowLimitShift = 4;
constexpr uint8_t kWindowLimitMask = 0x03;

// All the scanner says about a stream.
struct Played {
    std::vector<QuorTest::CollectedFrame> Frames;
    int Discontinuities = 0;
    uint64_t MissingClusterBytes = 0;
    uint64_t SkipRemaining = 0;

    bool operator==(const Played& other) const {
        return Frames == other.Frames && Discontinuities == other.Discontinuities &&
               MissingClusterBytes == other.MissingClusterBytes && SkipRemaining == other.SkipRemaining;
    }
};

Played Play(const uint8_t* stream, size_t streamSize, const std::vector<size_t>& windowSizes, uint64_t windowLimit) {
    MKVDemux demux;
    demux.SetWindowLimit(windowLimit);
    FrameList frames;
    Played played;
    std::vector<uint8_t> window;
    size_t next = 0;
    size_t turn = 0;
    while (next < streamSize) {
        const size_t take = std::min(windowSizes[turn++ % windowSizes.size()], streamSize - next);
        window.insert(window.end(), stream + next, stream + next + take);
        next += take;
        size_t offset = 0;
        while (window.size() - offset > kScanReserve) {
            bool discontinuity = false;
            const int32_t length = static_cast<int32_t>(window.size() - offset);
            const int32_t consumed = demux.ParseBlock(window.data() + offset, length, &frames, &discontinuity);
            if (discontinuity) ++played.Discontinuities;
            // Copying each frame out reads every byte it points at.
            QuorTest::TakeFrames(frames, played.Frames);
            // The contract: a prefix of the window, and progress while more
            // than the reserve remains, unless a block shorter than the window
            // limit waits for the next window.
            if (consumed < 0 || consumed > length) __builtin_trap();
            if (consumed == 0) {
                if (static_cast<uint64_t>(length) >= windowLimit) __builtin_trap();
                break;
            }
            offset += static_cast<size_t>(consumed);
        }
        window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    demux.EndOfData(&frames, window.data(), static_cast<int32_t>(window.size()));
    QuorTest::TakeFrames(frames, played.Frames);
    played.MissingClusterBytes = demux.GetMissingClusterBytes();
    played.SkipRemaining = demux.GetSkipRemaining();
    return played;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t sizeCount = static_cast<size_t>(data[0] & 0x07) + 1;
    const size_t factor = (data[0] & 0x08) != 0 ? kLargeWindowFactor : 1;
    const uint64_t windowLimit = kWindowLimits[(data[0] >> kWindowLimitShift) & kWindowLimitMask];
    if (size < 1 + sizeCount) return 0;
    std::vector<size_t> windowSizes;
    for (size_t index = 0; index < sizeCount; ++index) windowSizes.push_back((static_cast<size_t>(data[1 + index]) + 1) * factor);
    const uint8_t* stream = data + 1 + sizeCount;
    const size_t streamSize = size - 1 - sizeCount;

    const Played played = Play(stream, streamSize, windowSizes, windowLimit);
    // Parsed in place or collected, whatever the damage: the same frames,
    // breaks and ends.
    if (windowLimit != 0 && !(Play(stream, streamSize, windowSizes, 0) == played)) __builtin_trap();
    return 0;
}

