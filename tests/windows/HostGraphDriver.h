#pragma once
// The dump program's graph on Linux: the host's CSplitterGraph (our filter
// graph and file source, the splitter through its class factory), driven as
// the system's graph manager drives the graph on Windows.

#include "CSplitterGraph.h"
#include "GraphDriver.h"

class HostGraphDriver : public GraphDriver {
public:
    HRESULT Open(const std::string& path, std::string* reason) override;
    HRESULT RunToCompletion(DWORD milliseconds) override;
    // The host graph counts completions only from stopped: the end of a run
    // after a seek is every sink's end of stream since the sinks were reset.
    HRESULT WaitForCompletion(DWORD milliseconds) override;
    HRESULT Stop() override;
    HRESULT GetDuration(LONGLONG* duration) override;
    // On every sink, as a graph manager seeks.
    HRESULT SeekTo(REFERENCE_TIME start) override;
    HRESULT AudioControl(IMKVAudioControl** control) override;
    HRESULT QuerySplitter(REFIID iid, void** object) override;
    // The graph options of the next Open (the splitter's settings, ...).
    void SetOptions(const CSplitterGraph::Options& options) { Options = options; }
    std::string Dump() override;
    void ResetSinks() override;

private:
    CSplitterGraph Graph;
    CSplitterGraph::Options Options;
};
