// quor-graph-dump FILE: builds the graph of a Matroska file (file source →
// splitter → a sink per output pin), runs the playback steps of GraphActions
// in it, then the audio switch in a second graph of the file, and prints
// each step's packet dump. Built for Windows it runs in the system's
// filter graph (under Wine in the tests) with the registered splitter DLL;
// built for Linux it runs the host's graph; the two outputs must be equal.
// Exit status 0, or 1 with the failing step on stderr.

#include <cstdio>
#include <memory>
#include <string>

#include "GraphActions.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "SystemGraphDriver.h"
#else
#include "HostGraphDriver.h"
#endif

namespace {

std::unique_ptr<GraphDriver> MakeGraph() {
#ifdef _WIN32
    return std::unique_ptr<GraphDriver>(new SystemGraphDriver);
#else
    return std::unique_ptr<GraphDriver>(new HostGraphDriver);
#endif
}

using Steps = HRESULT (*)(GraphDriver& graph, std::string* output, std::string* reason);

// Opens a graph of the file, runs the steps and prints what they recorded;
// false (with the reason on stderr) on the first failure.
bool RunInNewGraph(const std::string& path, Steps steps) {
    std::unique_ptr<GraphDriver> graph = MakeGraph();
    std::string reason;
    HRESULT hr = graph->Open(path, &reason);
    if (FAILED(hr)) {
        std::fprintf(stderr, "quor-graph-dump: %s: %s (0x%08X)\n", path.c_str(), reason.c_str(), static_cast<unsigned>(hr));
        return false;
    }
    std::string output;
    hr = steps(*graph, &output, &reason);
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    if (FAILED(hr)) {
        std::fprintf(stderr, "quor-graph-dump: %s: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

bool Run(const std::string& path) {
    return RunInNewGraph(path, RunPlaybackSteps) && RunInNewGraph(path, RunAudioSwitchStep);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quor-graph-dump FILE.mkv\n");
        return 2;
    }
#ifdef _WIN32
    // Byte for byte what Linux prints: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    // Free-threaded: the graph's and the filters' threads call into the sinks
    // while this thread waits, with nothing to marshal.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fprintf(stderr, "quor-graph-dump: COM cannot be initialised\n");
        return 1;
    }
    const int status = Run(argv[1]) ? 0 : 1;
    CoUninitialize();
    return status;
#else
    return Run(argv[1]) ? 0 : 1;
#endif
}
