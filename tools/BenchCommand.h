#pragma once
// `quor-mkv bench FILE [--runs N] [--sinks-can-block] [--keep-sample N]`:
// plays the file through sinks that only count what they receive, as a null
// renderer does (SinkMode::Count: no hashing), N times, and prints the bytes
// and samples delivered, those handed on in place (filling their buffer
// exactly), and the median time from building the graph to the last end of
// stream. Sinks that say their Receive can block, as decoders do, get the
// pins' queue threads; a kept sample (the video pin's N-th, else the first
// pin's) is held to the end, as a decoder keeping a reference picture does.

#include <string>

namespace QuorTool {

struct BenchOptions {
    std::string Path;
    int Runs = 5;
    bool SinksCanBlock = false;
    size_t KeptSample = 0;  // 0: none
};

int RunBench(const BenchOptions& options);

}  // namespace QuorTool
