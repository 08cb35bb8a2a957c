#pragma once
// `quor-mkv bench FILE [--runs N]`: plays the file through sinks that only
// count what they receive, as a null renderer does (SinkMode::Count: no
// hashing), N times, and prints the bytes and samples delivered and the
// median time from building the graph to the last end of stream.

#include <string>

namespace QuorTool {

struct BenchOptions {
    std::string Path;
    int Runs = 5;
};

int RunBench(const BenchOptions& options);

}  // namespace QuorTool
