#pragma once
// The graph a player would build for a Matroska file, outside a player:
// the file source, the splitter created through its class factory as COM
// would create it, and one sink per output pin of the splitter. Used by the
// tests and the command-line tool, which print what each sink received.

#include <functional>
#include <string>
#include <vector>

#include "CFileSource.h"
#include "CFilterGraph.h"
#include "CSinkFilter.h"

class CSplitterGraph {
public:
    // How the sinks treat the payloads. WriteFile writes each pin's payload
    // to the file PayloadPath names for the pin and its connection type.
    struct Options {
        SinkMode Mode = SinkMode::Record;
        std::function<std::string(const std::string& pinName, const CMediaType& type)> PayloadPath;
        // The source reads on a thread of its own (CFileSource::SetReadingThread).
        bool ReadingThread = false;
        // Called on the new splitter before its input connects (may be
        // empty); its failure ends Open.
        std::function<HRESULT(IBaseFilter* splitter)> PrepareSplitter;
    };

    // A new splitter, with a reference, from its class factory as COM makes
    // it; the factory's failure code.
    static HRESULT CreateSplitter(IBaseFilter** splitter);

    CSplitterGraph();
    ~CSplitterGraph();  // stops the graph and releases every filter
    CSplitterGraph(const CSplitterGraph&) = delete;
    CSplitterGraph& operator=(const CSplitterGraph&) = delete;

    // Builds the graph for `path` (UTF-8): the source loads the file, its
    // pin connects to the splitter (which reads the header), and every
    // output pin connects to a sink of its own. The first failure, with a
    // plain-words reason in *reason: the file could not be opened, the
    // splitter refused it, a pin could not be connected.
    HRESULT Open(const std::string& path, const Options& options, std::string* reason);

    CFilterGraph* Graph() { return GraphObject; }
    IBaseFilter* Splitter() { return SplitterFilter; }
    // The splitter's output pins and their sinks, in pin order.
    size_t OutputCount() const { return Outputs.size(); }
    IPin* OutputPin(size_t index) { return Outputs[index].Pin; }
    const std::string& OutputName(size_t index) const { return Outputs[index].Name; }
    CSinkFilter* Sink(size_t index) { return Outputs[index].Sink; }

    HRESULT Run() { return GraphObject->Run(); }
    HRESULT Pause() { return GraphObject->Pause(); }
    HRESULT Stop() { return GraphObject->Stop(); }
    // Runs until every sink has its end of stream (at once without sinks);
    // E_ABORT after `milliseconds`, the abort's code when a filter aborts.
    HRESULT RunToCompletion(DWORD milliseconds);
    // As a graph manager seeks: SetPositions on every sink's IMediaSeeking in
    // pin order (the first that takes it owns seeking; the others answer
    // S_FALSE). The first sink's result.
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags);
    // The first sink's IMediaSeeking, with a reference; null without sinks.
    IMediaSeeking* Seeking();

    // The packet dump: the header line, then each pin's lines in pin order.
    std::string Dump();
    // Forgets what the sinks have received.
    void ResetSinks();

private:
    struct Output {
        IPin* Pin = nullptr;  // referenced
        std::string Name;
        CSinkFilter* Sink = nullptr;  // referenced
    };

    void Release();

    CFilterGraph* GraphObject = nullptr;
    CFileSource* Source = nullptr;
    IBaseFilter* SplitterFilter = nullptr;
    std::vector<Output> Outputs;
};
