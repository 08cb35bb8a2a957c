#pragma once
// What the whole graph of a Matroska file must deliver, worked out without
// it: the parser alone reads the file in the input side's windows, and each
// frame it delivers becomes the samples an output pin makes of it (split at
// the pin's buffer size; only the first carries the sync point; further
// pieces of a timed frame carry start -1 and the preroll mark).

#include <map>
#include <string>
#include <vector>

#include "CSinkFilter.h"
#include "CSplitterGraph.h"

namespace QuorTest {

// Every wait of the graph tests ends here at the latest: the test fails
// instead of hanging.
constexpr DWORD kGraphWatchdogMilliseconds = 120000;

struct ExpectedSample {
    bool HasTime = false;
    REFERENCE_TIME Start = 0;
    REFERENCE_TIME Stop = 0;
    bool SyncPoint = false;
    bool Preroll = false;
    LONG Size = 0;
    std::string PayloadMd5;
};

struct ReferenceStream {
    std::vector<ExpectedSample> Samples;
    int32_t BufferSize = 0;
};

// The streams the parser creates for the file, by pin name, and what each
// delivers when the file is read from its first Cluster to its end. Empty
// when the parser refuses the file.
std::map<std::string, ReferenceStream> ReferenceStreams(const std::string& path);

// The samples among a sink's events, in order.
std::vector<SinkEvent> SamplesOf(const std::vector<SinkEvent>& events);

// Compares delivered samples with expected ones (times, flags, sizes and
// payloads); an empty string when they agree, else where they first differ.
std::string CompareSamples(const std::vector<SinkEvent>& delivered, const std::vector<ExpectedSample>& expected,
                           size_t expectedOffset = 0);

// The pin names of a built graph, in pin order.
std::vector<std::string> OutputNames(CSplitterGraph& graph);

std::string MediaPath(const std::string& name);

}  // namespace QuorTest
