/*
 * Drives the in-process graph by handing its calls to one CSplitterGraph, kept as a member beside
 * the options for the next Open. The wait after a seek is worked out here: it polls the events the
 * sinks have recorded. ResetSinks must therefore come before the seek, or an earlier end of stream
 * ends the wait at once.
 */
#include "HostGraphDriver.h"

#include <chrono>
#include <thread>

#include "ComPtr.h"

namespace {

// How often the end of a run is looked for.
constexpr DWORD kPollMilliseconds = 5;

bool HasEndOfStream(CSinkFilter* sink) {
    for (const SinkEvent& event : sink->Events()) {
        if (event.EventKind == SinkEvent::Kind::EndOfStream) return true;
    }
    return false;
}

}  // namespace

HRESULT HostGraphDriver::Open(const std::string& path, std::string* reason) {
    return Graph.Open(path, Options, reason);
}

HRESULT HostGraphDriver::RunToCompletion(DWORD milliseconds) { return Graph.RunToCompletion(milliseconds); }

HRESULT HostGraphDriver::WaitForCompletion(DWORD milliseconds) {
    // Time is counted in sleeps, not read from a clock: 60000 ms gives up to 12001 checks, the
    // first before any sleep, and 0 ms still gives one. A graph without outputs completes at once.
    for (DWORD waited = 0;; waited += kPollMilliseconds) {
        bool complete = true;
        for (size_t index = 0; index < Graph.OutputCount() && complete; ++index) {
            complete = HasEndOfStream(Graph.Sink(index));
        }
        if (complete) return S_OK;
        if (waited >= milliseconds) return E_ABORT;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    }
}

HRESULT HostGraphDriver::Stop() { return Graph.Stop(); }

HRESULT HostGraphDriver::GetDuration(LONGLONG* duration) {
    ComPtr<IMediaSeeking> seeking;
    seeking.Attach(Graph.Seeking());
    return seeking ? seeking->GetDuration(duration) : E_NOINTERFACE;
}

HRESULT HostGraphDriver::SeekTo(REFERENCE_TIME start) {
    LONGLONG current = start;
    HRESULT hr = Graph.SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    // Folds other success codes into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT HostGraphDriver::AudioControl(IMKVAudioControl** control) {
    return Graph.Splitter()->QueryInterface(IID_IMKVAudioControl, reinterpret_cast<void**>(control));
}

HRESULT HostGraphDriver::QuerySplitter(REFIID iid, void** object) {
    return Graph.Splitter() != nullptr ? Graph.Splitter()->QueryInterface(iid, object) : E_FAIL;
}

std::string HostGraphDriver::Dump() { return Graph.Dump(); }

void HostGraphDriver::ResetSinks() { Graph.ResetSinks(); }
