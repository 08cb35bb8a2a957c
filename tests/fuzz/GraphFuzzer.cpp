// The splitter in the host's graph on a file made of the input: the file
// source loads it, the splitter connects (reading the header) or refuses it,
// a sink takes each output pin, and the graph runs to the end of every
// stream before it is torn down. The slowest target: each input is written
// to a file of this process's own and played by the graph's threads.
//
// Besides the sanitizers' reports, a finding is a run that does not end
// within the watchdog (a hang or a lost end of stream).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "CSplitterGraph.h"

namespace {

// Inputs are at most 64 KiB: a run that ends takes milliseconds, even here.
constexpr DWORD kWatchdogMilliseconds = 5000;

const std::string& InputPath() {
    static const std::string path = [] {
        const char* directory = std::getenv("TMPDIR");
        std::string name = std::string(directory != nullptr && *directory != 0 ? directory : "/tmp") +
                           "/quor-graph-fuzz-" + std::to_string(static_cast<long>(getpid())) + ".mkv";
        std::atexit([] { std::remove(InputPath().c_str()); });
        return name;
    }();
    return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteInput(data, size)) {
        std::fprintf(stderr, "graph fuzzer: cannot write %s\n", InputPath().c_str());
        std::abort();
    }
    CSplitterGraph graph;
    CSplitterGraph::Options options;
    options.Mode = SinkMode::Drop;
    if (graph.Open(InputPath(), options, nullptr) != S_OK) return 0;
    if (graph.RunToCompletion(kWatchdogMilliseconds) == E_ABORT) {
        std::fprintf(stderr, "graph fuzzer: no end within %u ms\n", static_cast<unsigned>(kWatchdogMilliseconds));
        __builtin_trap();
    }
    return 0;
}
