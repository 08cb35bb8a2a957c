// CMKVParser over the input as a whole file: Init, then Parse from the first
// Cluster to the end and EndOfData, as the input side plays a file; then a
// seek as the filter makes one (GetSeekPositions, Reset, SetSegment) and
// playing again from the resolved position to the resolved stop.
//
// The input's last byte, also part of the file, picks the window size and the
// window limit: the parser's own, or the demultiplexer's set after Init.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CMKVParser.h"
#include "MemoryInputStream.h"
#include "RecordingNotify.h"

namespace {

// Sizes that cut elements in every way, up to the input side's own buffer.
constexpr size_t kWindowSizes[] = {17, 61, 257, 4099, CMKVParser::kInputBufferSize};
// 0: every block spanning windows collected; a small limit that many blocks exceed.
constexpr uint64_t kWindowLimits[] = {CMKVParser::kInputWindowLimit, 0, 600};
constexpr REFERENCE_TIME kNoTime = -1;
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// Plays [begin, end) of the file as the input side does; stops at the first
// failure, as the input pin would end the stream there.
void Play(CMKVParser& parser, const uint8_t* data, size_t begin, size_t end, size_t windowSize) {
    std::vector<uint8_t> window;
    size_t next = begin;
    while (next < end) {
        const size_t take = std::min(windowSize, end - next);
        window.insert(window.end(), data + next, data + next + take);
        next += take;
        int32_t consumed = 0;
        const HRESULT result = parser.Parse(window.data(), static_cast<int32_t>(window.size()), &consumed);
        if (FAILED(result)) return;
        // The contract: a prefix, leaving at most the reserve or a block
        // shorter than the window limit.
        if (consumed < 0 || static_cast<size_t>(consumed) > window.size()) __builtin_trap();
        const size_t left = window.size() - static_cast<size_t>(consumed);
        if (left > static_cast<size_t>(CMKVParser::kScanReserve) && left >= parser.GetDemux()->GetWindowLimit())
            __builtin_trap();
        window.erase(window.begin(), window.begin() + consumed);
    }
    parser.EndOfData(window.data(), static_cast<int32_t>(window.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t windowSize = kWindowSizes[data[size - 1] % std::size(kWindowSizes)];
    const uint64_t windowLimit = kWindowLimits[data[size - 1] / std::size(kWindowSizes) % std::size(kWindowLimits)];
    QuorTest::RecordingNotify notify;
    // The parser reads through the stream after Init too (seeks without cues): it lives longer.
    QuorTest::MemoryInputStream stream(std::vector<uint8_t>(data, data + size));
    CMKVParser parser(&notify, nullptr);
    if (FAILED(parser.Init(&stream))) return 0;
    parser.GetDemux()->SetWindowLimit(windowLimit);
    const int64_t firstCluster = parser.GetFirstClusterPos();
    if (firstCluster >= 0 && static_cast<uint64_t>(firstCluster) <= size) {
        Play(parser, data, static_cast<size_t>(firstCluster), size, windowSize);
    }

    // A seek to one second in, up to the end of the file when the duration is known.
    const REFERENCE_TIME stopTime = parser.GetStopTime();
    const REFERENCE_TIME start = kUnitsPerSecond;
    const REFERENCE_TIME stop = stopTime == CMKVParser::kUnlimitedStopTime ? kNoTime : stopTime;
    int64_t startPosition = 0, stopPosition = 0;
    REFERENCE_TIME startCueTime = 0;
    if (FAILED(parser.GetSeekPositions(start, &startPosition, &startCueTime, stop, &stopPosition))) return 0;
    parser.Reset();
    parser.SetSegment(start, startCueTime, stop);
    if (startPosition < 0 || static_cast<uint64_t>(startPosition) > size) return 0;
    size_t end = size;
    if (stop != kNoTime && stopPosition >= startPosition && static_cast<uint64_t>(stopPosition) < size)
        end = static_cast<size_t>(stopPosition);
    Play(parser, data, static_cast<size_t>(startPosition), end, windowSize);
    return 0;
}
