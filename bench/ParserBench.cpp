// Throughput of CMKVParser::Parse on an AVC + AAC file fed in 65,536-byte
// windows read in place, delivering into streams that drop the frames; with
// 4-byte NAL lengths (passed through) and 2-byte ones (widened into the
// parser's buffer); against a plain memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "CMKVParser.h"
#include "DroppingNotify.h"
#include "MatroskaWriter.h"
#include "MemoryInputStream.h"

using namespace QuorTest;

namespace {

// Tied to the parser's own constant: a change there alters both the new bytes offered per Parse
// call and the size of each memcpy.
constexpr size_t kWindow = CMKVParser::kInputBufferSize;
constexpr uint64_t kVideoTrack = 1, kAudioTrack = 2;
// A NAL unit fits any length field width we bench.
constexpr size_t kLargestNalUnit = 60000;

// Fills the frame with NAL units, each a big-endian length of lengthSize bytes followed by random
// payload. For size 100,000 and lengthSize 2, the first unit is 60,000 bytes (prefix EA 60), which
// leaves 39,998 (prefix 9C 3E). The prefix of the last unit is not deducted, so the frame ends at
// 100,002 bytes, slightly over the size asked for.
QuorTest::Bytes AvcFrame(size_t size, int lengthSize, std::mt19937& random) {
    QuorTest::Bytes frame;
    while (frame.size() < size) {
        const size_t unit = std::min(kLargestNalUnit, size - frame.size());
        for (int byte = lengthSize - 1; byte >= 0; --byte) frame.push_back(static_cast<uint8_t>(unit >> (8 * byte)));
        for (size_t index = 0; index < unit; ++index) frame.push_back(static_cast<uint8_t>(random()));
    }
    return frame;
}

// About 64 MiB: 2-second Clusters of 25 frames a second (100 to 300 KB) and
// AAC frames of 400 bytes, 47 a second, interleaved.
QuorTest::Bytes AvcAacFile(int lengthSize) {
    // The fixed seed repeats the same file on every run of one build. Files of different
    // lengthSize still differ in their frame sizes: longer prefixes leave fewer payload bytes to
    // draw, so the sequence shifts after the first frame.
    std::mt19937 random(3);
    std::uniform_int_distribution<size_t> frameSize(100000, 300000);
    TrackEntryFields video = VideoTrack(kVideoTrack, "V_MPEG4/ISO/AVC");
    // The low two bits of the fifth byte hold the NAL length width minus one: 4 gives 0xFF, 2
    // gives 0xFD. They must agree with the lengthSize passed to AvcFrame below, or the prefixes
    // would be read at the wrong width.
    video.CodecPrivate = QuorTest::Bytes{0x01, 0x64, 0x00, 0x28, static_cast<uint8_t>(0xFC | (lengthSize - 1)), 0xE1,
                                         0x00, 0x04, 0x67, 0x64, 0x00, 0x28, 0x01, 0x00, 0x03, 0x68, 0xEE, 0x3C};
    video.Video->PixelWidth = 1920;
    video.Video->PixelHeight = 1080;
    TrackEntryFields audio = AudioTrack(kAudioTrack, "A_AAC");
    audio.Audio->SamplingFrequency = FloatValue{48000, 8};
    audio.Audio->Channels = 2;
    audio.CodecPrivate = QuorTest::Bytes{0x11, 0x90};

    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    InfoFields info;
    info.Duration = FloatValue{1e7, 8};
    file.Add(InfoElement(info));
    file.Add(TracksElement({video, audio}));
    const QuorTest::Bytes audioFrame(400, 0x21);
    size_t total = 0;
    // Only Cluster bytes count towards the 67,108,864, and the test comes before each Cluster, so
    // the last one may run past it.
    for (uint64_t cluster = 0; total < (64u << 20); ++cluster) {
        ClusterBuilder builder;
        builder.SetTimecode(cluster * 2000);
        for (int16_t frame = 0; frame < 50; ++frame) {
            builder.AddSimpleBlock(kVideoTrack, static_cast<int16_t>(frame * 40), frame == 0 ? kKeyframeFlag : 0,
                                   AvcFrame(frameSize(random), lengthSize, random));
            // One audio frame goes with each video frame at the same timecode, 50 of each per
            // Cluster. The offsets end at 1,960, below the 2,000 at which the next Cluster starts.
            builder.AddSimpleBlock(kAudioTrack, static_cast<int16_t>(frame * 40), kKeyframeFlag, audioFrame);
        }
        const QuorTest::Bytes bytes = builder.Finish();
        total += bytes.size();
        file.Add(bytes);
    }
    return file.Build();
}

// The file, opened once; every run plays it again from the first Cluster
// after a Reset, as after a seek to the start.
struct PreparedFile {
    explicit PreparedFile(int lengthSize) : Data(AvcAacFile(lengthSize)), Parser(&Notify, nullptr) {
        MemoryInputStream stream(Data);
        // Kept rather than reported here, since a constructor returns nothing; PlayOnce checks it
        // before it uses FirstCluster.
        Opened = SUCCEEDED(Parser.Init(&stream));
        FirstCluster = static_cast<size_t>(Parser.GetFirstClusterPos());
    }
    QuorTest::Bytes Data;
    // Declared before Parser, which is given its address: members are constructed in this order
    // and destroyed in reverse, so Notify outlives the parser.
    DroppingNotify Notify;
    CMKVParser Parser;
    bool Opened = false;
    size_t FirstCluster = 0;
};

// Plays the file from its first Cluster once; returns the frames delivered.
int64_t PlayOnce(PreparedFile& prepared) {
    if (!prepared.Opened) return -1;
    CMKVParser& parser = prepared.Parser;
    parser.Reset();
    // The streams live as long as the file and their counts are not reset between runs, so this
    // run's frames are the difference of two sums.
    int64_t before = 0;
    for (const auto& delivered : prepared.Notify.Streams) before += delivered->Frames;
    const QuorTest::Bytes& data = prepared.Data;
    size_t windowStart = prepared.FirstCluster;
    size_t loaded = windowStart;
    // Each call sees everything from the first unconsumed byte up to loaded. If a call is given
    // 100,000 bytes and consumes 70,000, the next gets the remaining 30,000 plus up to kWindow new
    // ones. Consuming 0 is fine: loaded advances anyway, so the window grows until a long frame
    // fits and the loop still ends.
    while (loaded < data.size()) {
        loaded = std::min(data.size(), loaded + kWindow);
        int32_t consumed = 0;
        if (FAILED(parser.Parse(data.data() + windowStart, static_cast<int32_t>(loaded - windowStart), &consumed)))
            return -1;
        windowStart += static_cast<size_t>(consumed);
    }
    // Hands over whatever the last Parse left unconsumed, which may be zero bytes.
    parser.EndOfData(data.data() + windowStart, static_cast<int32_t>(data.size() - windowStart));
    int64_t after = 0;
    for (const auto& delivered : prepared.Notify.Streams) after += delivered->Frames;
    return after - before;
}

// Built and opened on the first call, then shared by the parse and memcpy benchmarks of this
// width. The call is an argument to Parse or Copy, so it finishes before their timed loops.
PreparedFile& FourByteFile() {
    static PreparedFile file(4);
    return file;
}
PreparedFile& TwoByteFile() {
    static PreparedFile file(2);
    return file;
}

void Parse(benchmark::State& state, PreparedFile& file) {
    // Playing starts at the first Cluster, so the header does not count as throughput; Copy leaves
    // out the same bytes.
    const size_t bytes = file.Data.size() - file.FirstCluster;
    for (auto _ : state) benchmark::DoNotOptimize(PlayOnce(file));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    // One more pass, outside the timing, supplies the count. A file that did not open or a failed
    // Parse shows up here as -1 frames.
    state.counters["frames"] = static_cast<double>(PlayOnce(file));
}

void Copy(benchmark::State& state, const PreparedFile& file) {
    QuorTest::Bytes destination(file.Data.size());
    const size_t bytes = file.Data.size() - file.FirstCluster;
    for (auto _ : state) {
        for (size_t offset = file.FirstCluster; offset < file.Data.size(); offset += kWindow) {
            const size_t count = std::min(kWindow, file.Data.size() - offset);
            std::memcpy(destination.data() + offset, file.Data.data() + offset, count);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void ParseAvcAacFourByteNalLengths(benchmark::State& state) { Parse(state, FourByteFile()); }
void ParseAvcAacTwoByteNalLengths(benchmark::State& state) { Parse(state, TwoByteFile()); }
void MemcpyAvcAacFourByteNalLengths(benchmark::State& state) { Copy(state, FourByteFile()); }
void MemcpyAvcAacTwoByteNalLengths(benchmark::State& state) { Copy(state, TwoByteFile()); }

}  // namespace

BENCHMARK(ParseAvcAacFourByteNalLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyAvcAacFourByteNalLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAvcAacTwoByteNalLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyAvcAacTwoByteNalLengths)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
