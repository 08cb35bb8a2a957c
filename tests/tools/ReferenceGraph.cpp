/*
 * Plays a file through a CSplitterGraph and gathers what its sinks received, as the yardstick for
 * the tool's output. PlayInGraph opens the file, switches tracks, sets the positions, notes the
 * offered media types, runs and stops the graph, and then reads the sinks. The first step that
 * fails puts its name in Failure and ends the function. The result owns the media types it
 * collected, so it can be moved but not copied.
 */
#include "ReferenceGraph.h"

#include <cmath>

#include "CSplitterGraph.h"
#include "ComPtr.h"
#include "IMKVControl.h"

namespace QuorTest {

namespace {

// The graph's wait ends here at the latest: the test fails instead of hanging.
constexpr DWORD kWatchdogMilliseconds = 120000;
// Positions are counted in units of 100 ns, so 1.2 s becomes 12000000.
constexpr double kUnitsPerSecond = 1e7;

}  // namespace

ReferenceRun::ReferenceRun(ReferenceRun&& other) noexcept
    : Failure(std::move(other.Failure)), Dump(std::move(other.Dump)), Pins(std::move(other.Pins)),
      OfferedTypes(std::move(other.OfferedTypes)) {
    // The pointers now belong to this object. If the other one kept them, both destructors would
    // free the same types.
    other.OfferedTypes.clear();
}

ReferenceRun& ReferenceRun::operator=(ReferenceRun&& other) noexcept {
    // On self-assignment FreeTypes would destroy the very types that are to be kept.
    if (this != &other) {
        FreeTypes();
        Failure = std::move(other.Failure);
        Dump = std::move(other.Dump);
        Pins = std::move(other.Pins);
        OfferedTypes = std::move(other.OfferedTypes);
        other.OfferedTypes.clear();
    }
    return *this;
}

ReferenceRun::~ReferenceRun() { FreeTypes(); }

// Clearing the list after the deletes leaves no dangling pointers, so a later call finds nothing
// to free.
void ReferenceRun::FreeTypes() {
    for (auto& types : OfferedTypes) {
        for (AM_MEDIA_TYPE* type : types) DeleteMediaType(type);
    }
    OfferedTypes.clear();
}

ReferenceRun PlayInGraph(const std::string& path, const PlayOptions& options) {
    ReferenceRun run;
    CSplitterGraph graph;
    std::string reason;
    if (FAILED(graph.Open(path, {}, &reason))) {
        run.Failure = "open: " + reason;
        return run;
    }
    if (options.AudioTrack) {
        ComPtr<IMKVAudioControl> audio;
        if (FAILED(graph.Splitter()->QueryInterface(IID_IMKVAudioControl, reinterpret_cast<void**>(audio.GetAddressOf()))) ||
            FAILED(audio->SelectAudioTrack(*options.AudioTrack))) {
            run.Failure = "audio track";
            return run;
        }
    }
    if (options.SubtitleTrack) {
        ComPtr<IMKVSubtitleControl> subtitle;
        if (FAILED(graph.Splitter()->QueryInterface(IID_IMKVSubtitleControl, reinterpret_cast<void**>(subtitle.GetAddressOf()))) ||
            FAILED(subtitle->SelectSubtitleTrack(*options.SubtitleTrack))) {
            run.Failure = "subtitle track";
            return run;
        }
    }
    if (options.Seek || options.Stop) {
        // Rounding matters because a product of a decimal fraction may fall just below the whole
        // number, and a plain cast would then lose one unit.
        LONGLONG start = options.Seek ? std::llround(*options.Seek * kUnitsPerSecond) : 0;
        LONGLONG stop = options.Stop ? std::llround(*options.Stop * kUnitsPerSecond) : 0;
        // With AM_SEEKING_NoPositioning the value is ignored, so the 0 of an absent option neither
        // seeks to the start nor stops there.
        if (FAILED(graph.SetPositions(&start, options.Seek ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning, &stop,
                                      options.Stop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning))) {
            run.Failure = "seek";
            return run;
        }
    }
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        std::vector<AM_MEDIA_TYPE*> types;
        ComPtr<IEnumMediaTypes> offered;
        if (SUCCEEDED(graph.OutputPin(index)->EnumMediaTypes(offered.GetAddressOf()))) {
            AM_MEDIA_TYPE* type = nullptr;
            while (offered->Next(1, &type, nullptr) == S_OK) types.push_back(type);
        }
        // An entry is added even when the enumeration fails, so that an index in OfferedTypes
        // means the same pin as in Pins.
        run.OfferedTypes.push_back(types);
    }
    const HRESULT played = graph.RunToCompletion(kWatchdogMilliseconds);
    // The graph is stopped whether or not the run completed, and before the sinks are read.
    graph.Stop();
    if (FAILED(played)) {
        run.Failure = "the run did not complete";
        return run;
    }
    run.Dump = graph.Dump();
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        ReferencePin pin;
        pin.Name = graph.OutputName(index);
        // Other events of the sink are left out here, while the digest and the byte count come
        // from the sink itself.
        for (const SinkEvent& event : graph.Sink(index)->Events()) {
            if (event.EventKind == SinkEvent::Kind::Sample) pin.Samples.push_back(event);
        }
        pin.StreamMd5 = graph.Sink(index)->StreamMd5();
        pin.Bytes = graph.Sink(index)->TotalBytes();
        run.Pins.push_back(pin);
    }
    return run;
}

}  // namespace QuorTest
