// What a seek costs the parser: GetSeekPositions on a file with cues (the
// index read at open) and on one without (the index of Clusters walked on
// the seeking thread through the file): the first seek after open, which
// walks the top level up to the target, and later ones, which find it
// walked. The targets spread over the whole duration, so the first seek's
// figure is the mean over targets of the walk to each.
//
// Usage: SeekBench FILE [benchmark options]; the file in the page cache
// (bench/make-bench-file.sh writes a 1080p one with cues; mkvmerge
// --no-cues makes the copy without).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "CMKVParser.h"
#include "DroppingNotify.h"
#include "FileInputStream.h"

namespace {

std::string g_FilePath;
constexpr int kTargets = 16;

struct OpenFile {
    OpenFile() : Stream(g_FilePath), Parser(&Notify, nullptr) { Opened = SUCCEEDED(Parser.Init(&Stream)); }
    QuorMP::FileInputStream Stream;
    DroppingNotify Notify;
    CMKVParser Parser;
    bool Opened = false;
};

// Target `index` of kTargets, spread over the duration (100 ns).
REFERENCE_TIME Target(const CMKVParser& parser, int index) {
    const REFERENCE_TIME duration = parser.GetDuration() / 100;
    return duration * (2 * index + 1) / (2 * kTargets);
}

void Report(benchmark::State& state, const CMKVParser& parser) {
    const ClusterIndex* index = parser.GetClusterIndex();
    state.counters["clusters_indexed"] = index != nullptr ? static_cast<double>(index->Entries().size()) : 0;
    state.counters["bytes_per_cluster"] = sizeof(ClusterIndex::Entry);
    state.counters["cues"] = parser.GetDemux()->HasCues() ? 1 : 0;
}

void BM_FirstSeekAfterOpen(benchmark::State& state) {
    int next = 0;
    std::unique_ptr<OpenFile> file;
    for (auto _ : state) {
        state.PauseTiming();
        file = std::make_unique<OpenFile>();
        if (!file->Opened) {
            state.SkipWithError("the parser refused the file");
            return;
        }
        const REFERENCE_TIME start = Target(file->Parser, next++ % kTargets);
        state.ResumeTiming();
        int64_t position = 0, stopPosition = 0;
        REFERENCE_TIME cueTime = 0;
        if (FAILED(file->Parser.GetSeekPositions(start, &position, &cueTime, -1, &stopPosition))) {
            state.SkipWithError("the seek failed");
            return;
        }
        benchmark::DoNotOptimize(position);
    }
    if (file) Report(state, file->Parser);
}

void BM_LaterSeek(benchmark::State& state) {
    OpenFile file;
    if (!file.Opened) {
        state.SkipWithError("the parser refused the file");
        return;
    }
    int64_t position = 0, stopPosition = 0;
    REFERENCE_TIME cueTime = 0;
    // The first seek, to the end, walks the whole index.
    file.Parser.GetSeekPositions(Target(file.Parser, kTargets - 1), &position, &cueTime, -1, &stopPosition);
    int next = 0;
    for (auto _ : state) {
        if (FAILED(file.Parser.GetSeekPositions(Target(file.Parser, next++ % kTargets), &position, &cueTime, -1,
                                                &stopPosition))) {
            state.SkipWithError("the seek failed");
            return;
        }
        benchmark::DoNotOptimize(position);
    }
    Report(state, file.Parser);
}

void BM_WalkTheWholeIndex(benchmark::State& state) {
    std::unique_ptr<OpenFile> file;
    for (auto _ : state) {
        state.PauseTiming();
        file = std::make_unique<OpenFile>();
        state.ResumeTiming();
        int64_t position = 0, stopPosition = 0;
        REFERENCE_TIME cueTime = 0;
        // A stop past the last keyframe walks every Cluster.
        file->Parser.GetSeekPositions(-1, &position, &cueTime, file->Parser.GetDuration() / 100, &stopPosition);
    }
    if (file) Report(state, file->Parser);
}

// Each iteration opens the file anew (untimed): a fixed count, one per target.
BENCHMARK(BM_FirstSeekAfterOpen)->Unit(benchmark::kMillisecond)->Iterations(kTargets);
BENCHMARK(BM_LaterSeek)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkTheWholeIndex)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: SeekBench FILE [benchmark options]\n");
        return 2;
    }
    g_FilePath = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
