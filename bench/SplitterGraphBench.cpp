// The whole graph on a file: file source → splitter → a sink per output pin
// that drops the payloads, played from the first Cluster to the end, as a
// player's graph runs it. Throughput counts the file's bytes; the peak
// resident memory of the process is reported beside it.
//
// Usage: SplitterGraphBench FILE [benchmark options]
// The file should be large (hundreds of megabytes) and in the page cache:
// bench/make-bench-file.sh writes a 1080p AVC + AAC + AC-3 one.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "CSplitterGraph.h"

namespace {

std::string g_FilePath;

// A generous bound for one pass; a stuck graph fails the run instead of hanging.
constexpr DWORD kPassTimeoutMilliseconds = 600000;

long long FileSize(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    std::fseek(file, 0, SEEK_END);
    const long long size = std::ftell(file);
    std::fclose(file);
    return size;
}

void BM_WholeGraph(benchmark::State& state) {
    const long long size = FileSize(g_FilePath);
    if (size <= 0) {
        state.SkipWithError("cannot read the file");
        return;
    }
    LONGLONG delivered = 0;
    for (auto _ : state) {
        CSplitterGraph graph;
        std::string reason;
        CSplitterGraph::Options options;
        options.Mode = SinkMode::Count;
        if (FAILED(graph.Open(g_FilePath, options, &reason))) {
            state.SkipWithError(reason.c_str());
            return;
        }
        if (graph.RunToCompletion(kPassTimeoutMilliseconds) != S_OK) {
            state.SkipWithError("the graph did not complete");
            return;
        }
        delivered = 0;
        for (size_t index = 0; index < graph.OutputCount(); ++index) delivered += graph.Sink(index)->TotalBytes();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["payload_MB"] = static_cast<double>(delivered) / 1e6;
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_WholeGraph)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [benchmark options]\n", argv[0]);
        return 2;
    }
    g_FilePath = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
