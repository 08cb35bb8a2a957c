/*
 * Plays a file through a splitter session and prints, pin by pin, the events its sinks recorded,
 * as text, as JSON or as the graph's own dump. RunPackets opens the session, makes the selections,
 * seeks, plays and stops, and only then formats the events, which stay in the sinks until that
 * point. PrintTextPin and JsonPin walk the same event list with the same switch, so a new event
 * kind needs a case in both. Truncation is looked for last: a cut file still has its packets
 * printed, but the command returns kExitError.
 */
#include "PacketsCommand.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "MediaTypeNames.h"
#include "SplitterSession.h"
#include "ToolReport.h"

namespace QuorTool {

namespace {

using Json = nlohmann::ordered_json;

// A segment without an end is open to the largest time.
constexpr REFERENCE_TIME kOpenEnd = INT64_MAX;

// The sign is printed apart from the digits because integer division drops it below one second:
// -5000000 units give 0 and 5000000, which must read "-0.5000000". The longest result, a sign, 12
// digits, the point and 7 decimals, fits the buffer well.
std::string Seconds(REFERENCE_TIME time) {
    char text[48];
    // 100 ns units: seven decimals show every unit.
    std::snprintf(text, sizeof(text), "%s%" PRId64 ".%07" PRId64, time < 0 ? "-" : "", (time < 0 ? -time : time) / 10000000,
                  (time < 0 ? -time : time) % 10000000);
    return text;
}

// Prints one line an event in the order recorded, then a total that counts this pin's samples and
// payload bytes only. A pin that delivered nothing still gets its total line, with zeros.
void PrintTextPin(const std::string& pin, const std::vector<SinkEvent>& events) {
    const char* name = pin.c_str();
    int64_t samples = 0;
    int64_t bytes = 0;
    for (const SinkEvent& event : events) {
        switch (event.EventKind) {
        case SinkEvent::Kind::NewSegment:
            std::printf("%-10s newsegment  start %s s  stop %s  rate %g\n", name, Seconds(event.Start).c_str(),
                        event.Stop == kOpenEnd ? "open" : (Seconds(event.Stop) + " s").c_str(), event.Rate);
            break;
        case SinkEvent::Kind::Sample: {
            // The type travels on the sample that first uses it, so its line goes out before that
            // sample's line.
            if (event.HasMediaType) {
                const CMediaType& type = event.AttachedType;
                std::printf("%-10s mediatype   %s %s %s (%lu bytes)\n", name, MajorTypeName(type.majortype).c_str(),
                            SubtypeName(type.subtype).c_str(), FormatTypeName(type.formattype).c_str(),
                            static_cast<unsigned long>(type.cbFormat));
            }
            const std::string times = event.HasTime ? Seconds(event.Start) + " .. " + Seconds(event.Stop) + " s" : "no time";
            std::printf("%-10s sample      %-32s %8ld bytes %s%s%s md5 %s\n", name, times.c_str(), static_cast<long>(event.Size),
                        event.SyncPoint ? " sync" : "", event.Discontinuity ? " discont" : "", event.Preroll ? " preroll" : "",
                        event.PayloadMd5.c_str());
            ++samples;
            bytes += event.Size;
            break;
        }
        case SinkEvent::Kind::EndOfStream:
            std::printf("%-10s eos\n", name);
            break;
        case SinkEvent::Kind::BeginFlush:
        case SinkEvent::Kind::EndFlush:
            break;  // as in the dump: what was delivered, not the flushes around it
        }
    }
    std::printf("%-10s total       %" PRId64 " samples, %" PRId64 " bytes\n", name, samples, bytes);
}

// A sample without a time gives null, which keeps it apart from a real time of 0.
Json TimeValue(bool hasTime, REFERENCE_TIME time) { return hasTime ? Json(time) : Json(nullptr); }

// Times stay whole 100 ns units here, unlike the seconds of the text form, so 1.5 s is 15000000
// and an open segment end is the plain INT64_MAX. A media-type change becomes an entry of its own
// ahead of its sample and is not counted in "samples".
Json JsonPin(const std::string& pin, const std::vector<SinkEvent>& events) {
    Json list = Json::array();
    int64_t samples = 0;
    int64_t bytes = 0;
    for (const SinkEvent& event : events) {
        switch (event.EventKind) {
        case SinkEvent::Kind::NewSegment:
            list.push_back({{"event", "newsegment"}, {"start", event.Start}, {"stop", event.Stop}, {"rate", event.Rate}});
            break;
        case SinkEvent::Kind::Sample:
            if (event.HasMediaType) {
                const CMediaType& type = event.AttachedType;
                list.push_back({{"event", "mediatype"},
                                {"major_type", GuidText(type.majortype)},
                                {"subtype", GuidText(type.subtype)},
                                {"format_type", GuidText(type.formattype)},
                                {"format_size", type.cbFormat}});
            }
            list.push_back({{"event", "sample"},
                            {"start", TimeValue(event.HasTime, event.Start)},
                            {"stop", TimeValue(event.HasTime, event.Stop)},
                            {"size", event.Size},
                            {"sync", event.SyncPoint},
                            {"discont", event.Discontinuity},
                            {"preroll", event.Preroll},
                            {"md5", event.PayloadMd5}});
            ++samples;
            bytes += event.Size;
            break;
        case SinkEvent::Kind::EndOfStream:
            list.push_back({{"event", "eos"}});
            break;
        case SinkEvent::Kind::BeginFlush:
        case SinkEvent::Kind::EndFlush:
            break;
        }
    }
    return {{"name", pin}, {"samples", samples}, {"bytes", bytes}, {"events", list}};
}

// The latest stop time any pin delivered, for saying how far a cut file played.
std::optional<REFERENCE_TIME> LastTime(CSplitterGraph& graph) {
    std::optional<REFERENCE_TIME> last;
    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        for (const SinkEvent& event : graph.Sink(index)->Events()) {
            // The first timed sample seeds the maximum with its own stop, so no made-up zero can
            // win over negative times. With no timed sample on any pin the result stays empty.
            if (event.EventKind == SinkEvent::Kind::Sample && event.HasTime) last = std::max(last.value_or(event.Stop), event.Stop);
        }
    }
    return last;
}

}  // namespace

int RunPackets(const PacketsOptions& options) {
    SplitterSession session;
    std::string problem;
    // The || chain runs in order and ends at the first failure, so `problem` holds the message of
    // the step that failed. Tracks, streams and the edition are chosen before the seek, and the
    // seek call is made even when neither a start nor a stop was given.
    if (!session.Open(options.Path, options.Settings.GraphOptions(), &problem) ||
        (options.AudioTrack && !session.SelectAudioTrack(*options.AudioTrack, &problem)) ||
        (options.SubtitleTrack && !session.SelectSubtitleTrack(*options.SubtitleTrack, &problem)) ||
        !session.EnableStreams(options.Streams, &problem) ||
        (options.Edition && !session.SelectEdition(*options.Edition, &problem)) ||
        !session.Seek(options.Seek, options.Stop, &problem)) {
        ReportProblem(options.Path, problem);
        return kExitError;
    }
    const HRESULT played = session.Play();
    // The session is stopped whether or not playback succeeded, before the result is judged and
    // before the sinks' events are read.
    session.Stop();
    if (FAILED(played)) {
        ReportProblem(options.Path, "playback failed (" + HexCode(played) + ")");
        return kExitError;
    }

    // A reference into `session`, so it must not be used beyond the session's life.
    CSplitterGraph& graph = session.Graph();
    switch (options.Format) {
    case PacketsFormat::Tsv:
        std::fputs(graph.Dump().c_str(), stdout);
        break;
    case PacketsFormat::Text:
        for (size_t index = 0; index < graph.OutputCount(); ++index) {
            PrintTextPin(graph.OutputName(index), graph.Sink(index)->Events());
        }
        break;
    case PacketsFormat::Json: {
        Json pins = Json::array();
        for (size_t index = 0; index < graph.OutputCount(); ++index) {
            pins.push_back(JsonPin(graph.OutputName(index), graph.Sink(index)->Events()));
        }
        const Json output = {{"file", options.Path}, {"pins", pins}};
        // With the `replace` handler, bytes that are not valid UTF-8, as a path may hold, become
        // U+FFFD; the default handler would throw instead.
        std::fputs((output.dump(2, ' ', false, Json::error_handler_t::replace) + "\n").c_str(), stdout);
        break;
    }
    }
    // Pushes the packets out before a truncation report can follow them.
    std::fflush(stdout);

    // A stop ends the reading inside the file, maybe inside a Cluster: only
    // a run to the end can tell a cut Cluster.
    std::string truncation = session.SegmentTruncation();
    if (truncation.empty() && !options.Stop) truncation = session.ClusterTruncation();
    if (!truncation.empty()) {
        // A last time of 125000000 adds "; played to 12.5000000 s". Without a timed sample the
        // report goes out with no such ending.
        const std::optional<REFERENCE_TIME> last = LastTime(graph);
        if (last) truncation += "; played to " + Seconds(*last) + " s";
        ReportProblem(options.Path, "truncated: " + truncation);
        return kExitError;
    }
    return kExitOk;
}

}  // namespace QuorTool
