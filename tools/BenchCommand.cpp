/*
 * Times repeated playback of one file and prints its throughput. RunBench calls RunOnce for each
 * run, which plays the file through a new session and sums the counts of the graph's sinks. The
 * first run's figures are the reference that later runs must match in bytes and samples, while the
 * times of all runs go into one median. The first failing run ends the command, before any figures
 * are printed.
 */
#include "BenchCommand.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "SplitterSession.h"
#include "ToolReport.h"

namespace QuorTool {

namespace {

// Totals over all output pins of one run. RunOnce adds to the counters pin by pin, so they must
// start at zero; RunBench makes a new one for each run.
struct RunFigures {
    double Seconds = 0;
    int64_t Bytes = 0;
    int64_t Samples = 0;
    int64_t BytesInPlace = 0;
    int64_t SamplesInPlace = 0;
};

// Takes a copy because sorting reorders it, and needs at least one value, since both branches read
// an element. 3, 1, 2 gives 2; 1, 2, 3, 10 gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One run: a new graph each time, as a player opening the file would build.
bool RunOnce(const BenchOptions& bench, RunFigures* figures, std::string* problem, std::string* truncation) {
    const auto started = std::chrono::steady_clock::now();
    SplitterSession session;
    CSplitterGraph::Options options;
    options.Mode = SinkMode::Count;
    if (!session.Open(bench.Path, options, problem)) return false;
    CSplitterGraph& graph = session.Graph();
    size_t keeper = 0;
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        graph.Sink(index)->SetReceiveCanBlock(bench.SinksCanBlock);
        if (graph.OutputName(index) == "Video") keeper = index;
    }
    if (bench.KeptSample != 0 && graph.OutputCount() > 0) graph.Sink(keeper)->KeepSampleAt(bench.KeptSample);
    const HRESULT played = session.Play();
    // Read before Stop, so that ending playback is not timed, and before the counters are summed.
    const auto finished = std::chrono::steady_clock::now();
    session.Stop();
    if (FAILED(played)) {
        *problem = "playback failed (" + HexCode(played) + ")";
        return false;
    }
    figures->Seconds = std::chrono::duration<double>(finished - started).count();
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        figures->Bytes += graph.Sink(index)->TotalBytes();
        figures->Samples += graph.Sink(index)->SampleCount();
        figures->BytesInPlace += graph.Sink(index)->FilledBytes();
        figures->SamplesInPlace += graph.Sink(index)->FilledSampleCount();
        // Comes after this sink's counters are read and while the session that provides the graph
        // still exists.
        graph.Sink(index)->ReleaseHeldSamples();
    }
    *truncation = session.SegmentTruncation();
    if (truncation->empty()) *truncation = session.ClusterTruncation();
    return true;
}

}  // namespace

int RunBench(const BenchOptions& options) {
    std::vector<double> seconds;
    RunFigures first;
    std::string truncation;
    for (int run = 0; run < options.Runs; ++run) {
        RunFigures figures;
        std::string problem;
        if (!RunOnce(options, &figures, &problem, &truncation)) {
            ReportProblem(options.Path, problem);
            return kExitError;
        }
        // Every run delivers the same; a difference is a fault worth saying.
        if (run > 0 && (figures.Bytes != first.Bytes || figures.Samples != first.Samples)) {
            ReportProblem(options.Path, "run " + std::to_string(run + 1) + " delivered other data than run 1");
            return kExitError;
        }
        if (run == 0) first = figures;
        seconds.push_back(figures.Seconds);
    }
    const double median = Median(seconds);
    constexpr double kBytesPerMegabyte = 1e6;
    std::printf("runs\t%d\n", options.Runs);
    std::printf("bytes\t%" PRId64 "\n", first.Bytes);
    std::printf("samples\t%" PRId64 "\n", first.Samples);
    std::printf("seconds\t%.6f\n", median);
    // A megabyte is a million bytes here: 50,000,000 bytes in a median of 0.5 seconds print 100.0.
    // A median of zero prints 0.0 instead of dividing by it.
    std::printf("MB/s\t%.1f\n", median > 0 ? static_cast<double>(first.Bytes) / kBytesPerMegabyte / median : 0.0);
    // Of the first run: queue threads may lag differently in each.
    std::printf("samples in place\t%" PRId64 "\n", first.SamplesInPlace);
    std::printf("bytes in place\t%" PRId64 "\n", first.BytesInPlace);
    std::fflush(stdout);
    // Checked after the figures are printed, so a truncated file still yields its numbers, but
    // with the error exit code.
    if (!truncation.empty()) {
        ReportProblem(options.Path, "truncated: " + truncation);
        return kExitError;
    }
    return kExitOk;
}

}  // namespace QuorTool
