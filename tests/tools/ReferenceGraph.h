#pragma once
// The same file played in the test's own CSplitterGraph, with the options
// the tool is given, for what the tool's output must agree with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CSinkFilter.h"

namespace QuorTest {

struct PlayOptions {
    std::optional<double> Seek;  // seconds
    std::optional<double> Stop;
    std::optional<int32_t> AudioTrack;
    std::optional<int32_t> SubtitleTrack;
};

struct ReferencePin {
    std::string Name;
    std::vector<SinkEvent> Samples;  // the sample events only, in order
    std::string StreamMd5;
    int64_t Bytes = 0;
};

struct ReferenceRun {
    std::string Failure;  // empty when the file played to its end
    std::string Dump;     // CSplitterGraph::Dump
    std::vector<ReferencePin> Pins;
    std::vector<std::vector<AM_MEDIA_TYPE*>> OfferedTypes;  // per pin; freed by the destructor
    ReferenceRun() = default;
    ReferenceRun(const ReferenceRun&) = delete;
    ReferenceRun& operator=(const ReferenceRun&) = delete;
    ReferenceRun(ReferenceRun&& other) noexcept;
    ReferenceRun& operator=(ReferenceRun&& other) noexcept;
    ~ReferenceRun();

private:
    void FreeTypes();
};

ReferenceRun PlayInGraph(const std::string& path, const PlayOptions& options = {});

}  // namespace QuorTest
