/*
 * Plays a file through sinks that write to disk, then lists what each pin delivered and writes the
 * attachments. The graph asks for a path for each payload through a callback, which also records
 * it for the listing. Playback must end and the session be stopped before the totals are printed.
 * A truncated file keeps its output but ends with the error exit code.
 */
#include "ExtractCommand.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "AttachmentFiles.h"
#include "MediaTypeNames.h"
#include "ProgressBar.h"
#include "SplitterSession.h"
#include "ToolFiles.h"
#include "ToolReport.h"

namespace QuorTool {

// Path separators are dropped so that a pin name cannot lead out of the output directory: "~A/B"
// becomes "AB", followed by a dot and the subtype's suffix.
std::string PayloadFileName(const std::string& pinName, const GUID& subtype) {
    // "~Subtitle": the tilde only keeps the graph builder from rendering the pin.
    std::string name;
    for (char character : pinName) {
        if (character != '~' && character != '/' && character != '\\') name += character;
    }
    return name + "." + SubtypeSuffix(subtype);
}

int RunExtract(const ExtractOptions& options) {
    std::string problem;
    // Tested before the directory is made, so an unreadable input leaves no empty directory
    // behind.
    const std::string readProblem = ReadProblem(options.Path);
    if (!readProblem.empty()) {
        ReportProblem(options.Path, "cannot open: " + readProblem);
        return kExitError;
    }
    if (!MakeDirectory(options.Directory, &problem)) {
        ReportProblem(options.Directory, "cannot create the directory: " + problem);
        return kExitError;
    }
    std::vector<std::string> written;
    CSplitterGraph::Options graphOptions;
    graphOptions.Mode = SinkMode::WriteFile;
    // The lambda holds `written` and `options` by reference, so both must outlive the session's
    // use of it. The listing below pairs paths with outputs by index and so relies on paths being
    // requested in output order.
    graphOptions.PayloadPath = [&](const std::string& pinName, const CMediaType& type) {
        written.push_back(JoinPath(options.Directory, PayloadFileName(pinName, type.subtype)));
        return written.back();
    };
    SplitterSession session;
    if (!session.Open(options.Path, graphOptions, &problem)) {
        ReportProblem(options.Path, problem);
        return kExitError;
    }

    CSplitterGraph& graph = session.Graph();
    ProgressBar progress(session.FileLength());
    const HRESULT played = session.Play([&] {
        int64_t bytes = 0;
        for (size_t index = 0; index < graph.OutputCount(); ++index) bytes += graph.Sink(index)->TotalBytes();
        progress.Update(bytes);
    });
    progress.Finish();
    // Stops before looking at the result, so a failed playback is stopped as well.
    session.Stop();
    if (FAILED(played)) {
        ReportProblem(options.Path, "playback failed (" + HexCode(played) + ")");
        return kExitError;
    }
    // Bounded by both counts, so an output without a recorded path is never looked up.
    for (size_t index = 0; index < graph.OutputCount() && index < written.size(); ++index) {
        std::printf("%s\t%s\t%" PRId64 " samples\t%" PRId64 " bytes\n", graph.OutputName(index).c_str(), written[index].c_str(),
                    static_cast<int64_t>(graph.Sink(index)->SampleCount()), static_cast<int64_t>(graph.Sink(index)->TotalBytes()));
    }
    if (!WriteAttachments(graph.Splitter(), JoinPath(options.Directory, "attachments"), &problem)) {
        // Pushes out the lines already printed before the problem is reported.
        std::fflush(stdout);
        ReportProblem(options.Path, problem);
        return kExitError;
    }
    std::fflush(stdout);
    std::string truncation = session.SegmentTruncation();
    if (truncation.empty()) truncation = session.ClusterTruncation();
    if (!truncation.empty()) {
        ReportProblem(options.Path, "truncated: " + truncation);
        return kExitError;
    }
    return kExitOk;
}

}  // namespace QuorTool
