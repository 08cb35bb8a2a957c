// Throughput of the block scanner on cluster data fed the way the input side
// presents it (the unconsumed rest and the next bytes, contiguous), against a
// plain memcpy of the same bytes. Each stream is parsed in place under the
// parser's window limit, and collected (limit 0: every block that spans
// windows copied, as a caller that cannot present bytes again needs), in
// windows of 65,536 new bytes and of the input ring's pieces.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "CMKVParser.h"
#include "MKVDemux.h"
#include "MatroskaWriter.h"
#include "MemoryInputStream.h"

using namespace QuorTest;

namespace {

constexpr size_t kWindow = 65536;
constexpr size_t kScanReserve = 16;
constexpr int64_t kRingWindow = CMKVParser::kInputBufferSize;
constexpr uint64_t kInPlace = CMKVParser::kInputWindowLimit;
constexpr uint64_t kCollected = 0;

Bytes Noise(size_t count, std::mt19937& random) {
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// About 64 MiB of 2-second video Clusters at 25 frames a second, frames of
// 100 to 300 KB.
const Bytes& VideoStream() {
    static const Bytes stream = [] {
        std::mt19937 random(1);
        std::uniform_int_distribution<size_t> frameSize(100000, 300000);
        Bytes bytes;
        for (uint64_t cluster = 0; bytes.size() < (64u << 20); ++cluster) {
            ClusterBuilder builder;
            builder.SetTimecode(cluster * 2000);
            for (int16_t frame = 0; frame < 50; ++frame)
                builder.AddSimpleBlock(1, static_cast<int16_t>(frame * 40), frame == 0 ? kKeyframeFlag : 0,
                                       Noise(frameSize(random), random));
            Append(bytes, builder.Finish());
        }
        return bytes;
    }();
    return stream;
}

// One-second audio Clusters of `frame` (47 a second), about 32 MiB.
Bytes AudioClusters(const Bytes& frame) {
    Bytes bytes;
    for (uint64_t cluster = 0; bytes.size() < (32u << 20); ++cluster) {
        ClusterBuilder builder;
        builder.SetTimecode(cluster * 1000);
        for (int16_t index = 0; index < 47; ++index)
            builder.AddSimpleBlock(2, static_cast<int16_t>(index * 21), kKeyframeFlag, frame);
        Append(bytes, builder.Finish());
    }
    return bytes;
}

// About 32 MiB of one-second audio Clusters of 400-byte frames.
const Bytes& AudioStream() {
    static const Bytes stream = [] {
        std::mt19937 random(2);
        return AudioClusters(Noise(400, random));
    }();
    return stream;
}

// The audio stream's 400-byte frames as a muxer stores them on a compressed
// track: as zlib streams, or without the two bytes header stripping puts back.
const Bytes kStrippedBytes{0x0B, 0x77};

const Bytes& CompressedAudioStream(bool zlib) {
    static const Bytes stripped = [] {
        std::mt19937 random(2);
        return AudioClusters(Noise(400 - kStrippedBytes.size(), random));
    }();
    static const Bytes compressed = [] {
        std::mt19937 random(2);
        return AudioClusters(ZlibCompress(Noise(400, random)));
    }();
    return zlib ? compressed : stripped;
}

// The head of a file, up to its first Cluster, whose audio track 2 has `encodings`.
Bytes HeaderWithAudioEncodings(const std::vector<ContentEncodingFields>& encodings) {
    TrackEntryFields audio = AudioTrack(2, "A_AC3");
    audio.ContentEncodings = encodings;
    InfoFields info;
    info.TimecodeScale = 1000000;
    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    file.Add(InfoElement(info));
    file.Add(TracksElement({audio}));
    return file.Build();
}

// Plays the whole stream once in windows of `window` new bytes under
// `windowLimit`, after opening `file` (whose Clusters are the stream) when
// given; returns the frames seen, -1 when a call stalled.
int64_t FeedStream(const Bytes& stream, size_t window, uint64_t windowLimit, MemoryInputStream* file = nullptr) {
    MKVDemux demux;
    demux.SetWindowLimit(windowLimit);
    if (file != nullptr) {
        file->Seek(0);
        TrackList tracks;
        demux.Open(file, &tracks, nullptr);
        tracks.DeleteAll();
    }
    FrameList frames;
    int64_t frameCount = 0;
    size_t windowStart = 0;  // first unconsumed byte
    size_t loaded = 0;       // bytes made available so far
    while (loaded < stream.size()) {
        loaded = std::min(stream.size(), loaded + window);
        while (loaded - windowStart > kScanReserve) {
            bool discontinuity = false;
            const int32_t consumed = demux.ParseBlock(stream.data() + windowStart,
                                                      static_cast<int32_t>(loaded - windowStart), &frames, &discontinuity);
            frameCount += frames.Count;
            frames.DeleteAll();
            if (consumed == 0 && loaded - windowStart < windowLimit) break;  // a block waits for the next window
            if (consumed <= 0) return -1;
            windowStart += static_cast<size_t>(consumed);
        }
    }
    return frameCount;
}

void CopyStream(const Bytes& stream, Bytes& destination) {
    for (size_t offset = 0; offset < stream.size(); offset += kWindow) {
        const size_t count = std::min(kWindow, stream.size() - offset);
        std::memcpy(destination.data() + offset, stream.data() + offset, count);
    }
    benchmark::ClobberMemory();
}

// state.range(0): new bytes per window; state.range(1): the window limit.
void Parse(benchmark::State& state, const Bytes& stream) {
    const auto window = static_cast<size_t>(state.range(0));
    const auto windowLimit = static_cast<uint64_t>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(FeedStream(stream, window, windowLimit));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["frames"] = static_cast<double>(FeedStream(stream, window, windowLimit));
}

void ParseVideo(benchmark::State& state) { Parse(state, VideoStream()); }
void ParseAudio(benchmark::State& state) { Parse(state, AudioStream()); }

// The cost of undoing each compression on the audio stream's frames, parsed in place.
void ParseAudioCompressed(benchmark::State& state, bool zlib) {
    const Bytes& stream = CompressedAudioStream(zlib);
    MemoryInputStream file(
        Concat({HeaderWithAudioEncodings({zlib ? ZlibEncoding() : HeaderStrippingEncoding(kStrippedBytes)}), stream}));
    for (auto _ : state) benchmark::DoNotOptimize(FeedStream(stream, kRingWindow, kInPlace, &file));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["frames"] = static_cast<double>(FeedStream(stream, kRingWindow, kInPlace, &file));
}

void ParseAudioHeaderStripped(benchmark::State& state) { ParseAudioCompressed(state, false); }
void ParseAudioZlib(benchmark::State& state) { ParseAudioCompressed(state, true); }

void MemcpyVideo(benchmark::State& state) {
    const Bytes& stream = VideoStream();
    Bytes destination(stream.size());
    for (auto _ : state) CopyStream(stream, destination);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void MemcpyAudio(benchmark::State& state) {
    const Bytes& stream = AudioStream();
    Bytes destination(stream.size());
    for (auto _ : state) CopyStream(stream, destination);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

}  // namespace

// Windows of 65,536 bytes and of the ring's pieces, each parsed in place and collected.
void WindowsAndLimits(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"window", "limit"});
    for (int64_t window : {int64_t{kWindow}, kRingWindow}) {
        for (uint64_t limit : {kInPlace, kCollected}) benchmark->Args({window, static_cast<int64_t>(limit)});
    }
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(ParseVideo)->Apply(WindowsAndLimits);
BENCHMARK(MemcpyVideo)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAudio)->Apply(WindowsAndLimits);
BENCHMARK(MemcpyAudio)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAudioHeaderStripped)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAudioZlib)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
