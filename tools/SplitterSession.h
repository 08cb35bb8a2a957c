#pragma once
// One file in the splitter's graph, as every subcommand uses it: the graph
// built with the tool's error wording, the splitter's IMKVFileInfo for what
// it read, track selection and seeking before the run, the run itself, and
// the checks that tell a file that ends before its data do.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CSplitterGraph.h"
#include "ComPtr.h"
#include "../include/IMKVFileInfo.h"
#include "../include/IMKVTimeline.h"

namespace QuorTool {

class SplitterSession {
public:
    // Builds the graph for `path` (UTF-8). False with *problem set to the
    // reason in plain words, without the file name: the file cannot be
    // read, is not Matroska, is WebM, has no playable track, ...
    bool Open(const std::string& path, const CSplitterGraph::Options& options, std::string* problem);

    CSplitterGraph& Graph() { return SplitterGraph; }
    // The splitter's view of the file it read, as a player asks for it; null
    // before Open or when the splitter does not answer it.
    ComPtr<IMKVFileInfo> FileInfo();
    int64_t FileLength() const { return Length; }

    // Chooses the audio or subtitle track (index among the tracks of its
    // kind) through the splitter's track-control interfaces. False with
    // *problem set when the file has no such track.
    bool SelectAudioTrack(int32_t index, std::string* problem);
    bool SelectSubtitleTrack(int32_t index, std::string* problem);
    // Enables each stream (its IAMStreamSelect index) in turn, as a player's
    // stream menu does. False with *problem set at the first the splitter
    // has not or refuses.
    bool EnableStreams(const std::vector<int32_t>& indexes, std::string* problem);
    // Presents the edition (index among the file's, from 0) through the
    // splitter's IMKVTimeline, as a player's edition menu does. False with
    // *problem set when the file has no such edition.
    bool SelectEdition(int32_t index, std::string* problem);
    // Seeks through the graph's IMediaSeeking as a player does: the start
    // and stop in seconds, either may be absent. False with *problem set.
    bool Seek(std::optional<double> start, std::optional<double> stop, std::string* problem);

    // Runs the graph until every sink has its end of stream; `tick` (may be
    // empty) is called about every `tickMilliseconds` while it runs. The
    // abort code when a filter aborts.
    HRESULT Play(const std::function<void()>& tick = {}, DWORD tickMilliseconds = 100);
    // Stops the graph, which also waits for the splitter's reader.
    void Stop() { SplitterGraph.Stop(); }

    // Where the data end before the Segment's announced end, in plain words
    // ("the data end at byte N, M bytes before the end its Segment
    // announces (byte E)"); empty when the file holds the whole Segment or
    // its size is unknown. Known once the header is read.
    std::string SegmentTruncation();
    // Where the data end inside a Cluster; empty when the last Cluster was
    // whole. Valid after a run to the end of the file, once stopped.
    std::string ClusterTruncation();

private:
    bool InputConnected();
    // The Segment's facts through FileInfo; false when the splitter tells none.
    bool FileFacts(MKV_FILE_FACTS* facts);

    CSplitterGraph SplitterGraph;
    int64_t Length = 0;
};

}  // namespace QuorTool
