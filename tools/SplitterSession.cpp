/*
 * Drives one Matroska file through a DirectShow filter graph and turns failures into sentences for
 * the user. Open comes first: it builds the graph and records the file length, which the other
 * methods rely on. The choices of track, stream and edition and the seek belong between Open and
 * Play; each choice asks the splitter for a COM interface, checks the index against its count and
 * passes it on. Play then blocks until the run ends. Failures come back as false with text in
 * *problem, except in Play, which returns an HRESULT.
 */
#include "SplitterSession.h"

#include <cmath>

#include "FileDiagnosis.h"
#include "ToolFiles.h"
#include "ToolReport.h"
#include "../include/IMKVControl.h"
#include "../include/IMKVSettings.h"

namespace QuorTool {

namespace {

// DirectShow reference time counts in units of 100 nanoseconds, so one second is ten million of
// them.
constexpr double kUnitsPerSecond = 10000000.0;

}  // namespace

// Tests that the file can be read, builds the graph, then sorts a failure into two kinds: a graph
// step that went wrong, reported with the builder's reason and code, or a file the splitter turned
// down, worded by RefusalReason. *problem is written only when the result is false.
bool SplitterSession::Open(const std::string& path, const CSplitterGraph::Options& options, std::string* problem) {
    const std::string readProblem = ReadProblem(path);
    if (!readProblem.empty()) {
        *problem = "cannot open: " + readProblem;
        return false;
    }
    // Kept for the truncation checks, which set it against what the file announces. It can be -1,
    // which SegmentTruncation tests for.
    Length = QuorTool::FileLength(path);
    std::string reason;
    const HRESULT result = SplitterGraph.Open(path, options, &reason);
    if (SUCCEEDED(result)) {
        // It took the file, but a track it chose had no media type to offer.
        if (SplitterGraph.OutputCount() > 0) return true;
        *problem = "no playable track (the splitter could set up none of its streams)";
        return false;
    }
    // The splitter reads the header while its input connects: a splitter
    // whose input stayed unconnected refused the file; any other failure is
    // a step of building the graph.
    const bool refused = SplitterGraph.Splitter() != nullptr && !InputConnected();
    // A missing splitter also lands here, so the code below can use Splitter() without testing it
    // again.
    if (!refused) {
        *problem = reason + " (" + HexCode(result) + ")";
        return false;
    }
    // The connection's code is the negotiation's; the splitter keeps its parser's.
    HRESULT verdict = S_OK;
    // verdict starts as S_OK, so a splitter that does not answer IMKVFileInfo leaves it there and
    // the message falls back to the graph's own result. In the same way webm stays 0, the setting
    // counting as off, when IMKVSettings is not answered.
    if (ComPtr<IMKVFileInfo> info = FileInfo()) info->GetLoadResult(&verdict);
    int32_t webm = 0;
    ComPtr<IMKVSettings> settings;
    if (SUCCEEDED(SplitterGraph.Splitter()->QueryInterface(IID_IMKVSettings, reinterpret_cast<void**>(settings.GetAddressOf()))))
        settings->GetOpenWebM(&webm);
    *problem = RefusalReason(path, FAILED(verdict) ? verdict : result, webm != 0);
    return false;
}

// Asks the pin itself, since ConnectedTo fails on a pin without a partner. peer only receives the
// reference that ConnectedTo hands out; its value is not used.
bool SplitterSession::InputConnected() {
    IBaseFilter* splitter = SplitterGraph.Splitter();
    ComPtr<IPin> input;
    ComPtr<IPin> peer;
    return splitter != nullptr && SUCCEEDED(splitter->FindPin(QUOR_WIDE("Input"), input.GetAddressOf())) &&
           SUCCEEDED(input->ConnectedTo(peer.GetAddressOf()));
}

// A failed QueryInterface leaves info null, so callers test the pointer and get no error code.
ComPtr<IMKVFileInfo> SplitterSession::FileInfo() {
    ComPtr<IMKVFileInfo> info;
    if (IBaseFilter* splitter = SplitterGraph.Splitter())
        splitter->QueryInterface(IID_IMKVFileInfo, reinterpret_cast<void**>(info.GetAddressOf()));
    return info;
}

// The struct is cleared before cbSize is set, because clearing it afterwards would wipe the size.
// On false the facts are not to be read.
bool SplitterSession::FileFacts(MKV_FILE_FACTS* facts) {
    *facts = {};
    facts->cbSize = sizeof(MKV_FILE_FACTS);
    ComPtr<IMKVFileInfo> info = FileInfo();
    return info && SUCCEEDED(info->GetFileFacts(facts));
}

// Call only after Open has succeeded, since Splitter() is used directly. The index counts audio
// tracks alone, so it is not the stream index that EnableStreams takes.
bool SplitterSession::SelectAudioTrack(int32_t index, std::string* problem) {
    ComPtr<IMKVAudioControl> control;
    int32_t count = 0;
    if (FAILED(SplitterGraph.Splitter()->QueryInterface(IID_IMKVAudioControl, reinterpret_cast<void**>(control.GetAddressOf()))) ||
        FAILED(control->GetAudioTrackCount(&count))) {
        *problem = "the splitter does not list its audio tracks";
        return false;
    }
    // With a count of 2 the valid indexes are 0 and 1, and with a count of 0 each index is
    // refused. Testing before the call lets the message name the count instead of a bare code.
    if (index < 0 || index >= count) {
        *problem = "no audio track " + std::to_string(index) + " (the file has " + std::to_string(count) + ", counted from 0)";
        return false;
    }
    const HRESULT result = control->SelectAudioTrack(index);
    if (FAILED(result)) {
        *problem = "the splitter cannot switch to audio track " + std::to_string(index) + " (" + HexCode(result) + ")";
        return false;
    }
    return true;
}

// Takes the same steps as SelectAudioTrack over the subtitle interface, with a numbering of its
// own: index 0 here is the first subtitle track, whatever audio tracks the file has.
bool SplitterSession::SelectSubtitleTrack(int32_t index, std::string* problem) {
    ComPtr<IMKVSubtitleControl> control;
    int32_t count = 0;
    if (FAILED(SplitterGraph.Splitter()->QueryInterface(IID_IMKVSubtitleControl, reinterpret_cast<void**>(control.GetAddressOf()))) ||
        FAILED(control->GetSubtitleTrackCount(&count))) {
        *problem = "the splitter does not list its subtitle tracks";
        return false;
    }
    if (index < 0 || index >= count) {
        *problem = "no subtitle track " + std::to_string(index) + " (the file has " + std::to_string(count) + ", counted from 0)";
        return false;
    }
    const HRESULT result = control->SelectSubtitleTrack(index);
    if (FAILED(result)) {
        *problem = "the splitter cannot switch to subtitle track " + std::to_string(index) + " (" + HexCode(result) + ")";
        return false;
    }
    return true;
}

bool SplitterSession::EnableStreams(const std::vector<int32_t>& indexes, std::string* problem) {
    // An empty list succeeds without asking the splitter for IAMStreamSelect at all.
    if (indexes.empty()) return true;
    ComPtr<IAMStreamSelect> select;
    DWORD count = 0;
    if (FAILED(SplitterGraph.Splitter()->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(select.GetAddressOf()))) ||
        FAILED(select->Count(&count))) {
        *problem = "the splitter does not list its streams";
        return false;
    }
    // Nothing is rolled back on failure: with three streams and the list {0, 9}, stream 0 is
    // enabled before 9 is refused. The order of the list is the order of the calls.
    for (int32_t index : indexes) {
        if (index < 0 || static_cast<DWORD>(index) >= count) {
            *problem = "no stream " + std::to_string(index) + " (the splitter lists " + std::to_string(count) + ", counted from 0)";
            return false;
        }
        const HRESULT result = select->Enable(index, AMSTREAMSELECTENABLE_ENABLE);
        if (FAILED(result)) {
            *problem = "the splitter cannot enable stream " + std::to_string(index) +
                       (result == E_NOTIMPL ? " (only the video stream chosen at opening plays)" : "") + " (" +
                       HexCode(result) + ")";
            return false;
        }
    }
    return true;
}

// Works like the track selections, over the edition count. The index is the one DescribeTimeline
// gives as "index".
bool SplitterSession::SelectEdition(int32_t index, std::string* problem) {
    ComPtr<IMKVTimeline> timeline;
    int32_t count = 0;
    if (FAILED(SplitterGraph.Splitter()->QueryInterface(IID_IMKVTimeline, reinterpret_cast<void**>(timeline.GetAddressOf()))) ||
        FAILED(timeline->GetEditionCount(&count))) {
        *problem = "the splitter does not list its editions";
        return false;
    }
    if (index < 0 || index >= count) {
        *problem = "no edition " + std::to_string(index) + " (the file has " + std::to_string(count) + ", counted from 0)";
        return false;
    }
    const HRESULT result = timeline->SelectEdition(index);
    if (FAILED(result)) {
        *problem = "the splitter cannot present edition " + std::to_string(index) + " (" + HexCode(result) + ")";
        return false;
    }
    return true;
}

bool SplitterSession::Seek(std::optional<double> start, std::optional<double> stop, std::string* problem) {
    if (!start && !stop) return true;
    // Rounded, not cut off, because many decimal fractions have no exact binary form; 1.5 seconds
    // becomes 15000000 units. An absent time becomes 0 only as a filler: its
    // AM_SEEKING_NoPositioning flag makes the graph leave that position as it is.
    LONGLONG current = start ? static_cast<LONGLONG>(std::llround(*start * kUnitsPerSecond)) : 0;
    LONGLONG end = stop ? static_cast<LONGLONG>(std::llround(*stop * kUnitsPerSecond)) : 0;
    const HRESULT result = SplitterGraph.SetPositions(&current, start ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning,
                                                      &end, stop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
    if (FAILED(result)) {
        *problem = "cannot seek there (" + HexCode(result) + ")";
        return false;
    }
    return true;
}

// Blocks the calling thread and calls tick on it. The graph is not stopped here; that is left to
// Stop.
HRESULT SplitterSession::Play(const std::function<void()>& tick, DWORD tickMilliseconds) {
    CFilterGraph* graph = SplitterGraph.Graph();
    HRESULT result = graph->Run();
    if (FAILED(result)) return result;
    // Without sinks no end of stream comes (Open refuses such a graph).
    if (SplitterGraph.OutputCount() == 0) return S_OK;
    LONG code = 0;
    HRESULT abortCode = S_OK;
    // A timed-out wait returns E_ABORT, which is what lets the loop below call tick and wait
    // again. Without a tick the wait has no limit, so the empty function is not called.
    const DWORD wait = tick ? tickMilliseconds : INFINITE;
    while (graph->WaitForCompletion(wait, &code, &abortCode) == E_ABORT) {
        tick();
    }
    // An event other than EC_COMPLETE is a failure even if it carries no failing code; E_FAIL then
    // keeps the run from looking like a success.
    return code == EC_COMPLETE ? S_OK : (FAILED(abortCode) ? abortCode : E_FAIL);
}

std::string SplitterSession::SegmentTruncation() {
    MKV_FILE_FACTS facts;
    if (!FileFacts(&facts) || facts.SegmentSize == 0) return std::string();
    const uint64_t segmentEnd = facts.SegmentDataStart + facts.SegmentSize;
    // With data starting at byte 100 and a size of 1000, the Segment ends at byte 1100; a file of
    // 600 bytes is reported as ending 500 bytes early. The negative test comes before the cast,
    // which would turn -1 into a huge length.
    if (Length < 0 || static_cast<uint64_t>(Length) >= segmentEnd) return std::string();
    return "the data end at byte " + std::to_string(Length) + ", " + std::to_string(segmentEnd - static_cast<uint64_t>(Length)) +
           " bytes before the end its Segment announces (byte " + std::to_string(segmentEnd) + ")";
}

std::string SplitterSession::ClusterTruncation() {
    MKV_FILE_FACTS facts;
    if (!FileFacts(&facts) || facts.MissingClusterBytes == 0) return std::string();
    return "the data end at byte " + std::to_string(Length) + ", inside a Cluster that lacks " +
           std::to_string(facts.MissingClusterBytes) + " of the bytes it announces";
}

}  // namespace QuorTool
