#pragma once
// The dump program's graph on Windows: the system's filter graph manager
// (CLSID_FilterGraph) with its File Source (Async) (CLSID_AsyncReader), the
// splitter created by its CLSID through CoCreateInstance (so the DLL must
// be registered), and one host sink per output pin. COM must be initialised
// on the calling thread.

#include <vector>

#include "CSinkFilter.h"
#include "ComPtr.h"
#include "GraphDriver.h"

// The graph manager's interfaces the host never needs.
QUOR_INTERFACE_ID(IMediaControl, IID_IMediaControl);
QUOR_INTERFACE_ID(IMediaEvent, IID_IMediaEvent);

class SystemGraphDriver : public GraphDriver {
public:
    SystemGraphDriver() = default;
    ~SystemGraphDriver() override;  // stops the graph and takes every filter out
    SystemGraphDriver(const SystemGraphDriver&) = delete;
    SystemGraphDriver& operator=(const SystemGraphDriver&) = delete;

    // `path` is a Windows path in UTF-8.
    HRESULT Open(const std::string& path, std::string* reason) override;
    HRESULT RunToCompletion(DWORD milliseconds) override;
    // The graph's EC_COMPLETE, taken from its event queue (GetEvent), and then
    // every sink must have had its end of stream (E_UNEXPECTED if not); E_FAIL
    // for EC_ERRORABORT or EC_USERABORT. Not IMediaEvent::WaitForCompletion:
    // Wine's (8.0) answers EC_COMPLETE at once in every run after the graph's
    // first completion, whatever stopped, paused or seeked in between, and its
    // GetEvent, right after taking an event, can answer E_ABORT at once on the
    // emptied queue whatever the time-out, so the queue is polled.
    HRESULT WaitForCompletion(DWORD milliseconds) override;
    HRESULT Stop() override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT SeekTo(REFERENCE_TIME start) override;
    HRESULT AudioControl(IMKVAudioControl** control) override;
    HRESULT QuerySplitter(REFIID iid, void** object) override;
    std::string Dump() override;
    void ResetSinks() override;

private:
    // Empties the event queue before a run or a seek, so that only the
    // events of what follows end the wait.
    void DiscardEvents();

    struct Output {
        std::string Name;
        ComPtr<IPin> Pin;
        CSinkFilter* Sink = nullptr;  // referenced
    };

    ComPtr<IGraphBuilder> Graph;
    ComPtr<IMediaControl> Control;
    ComPtr<IMediaEvent> Events;
    ComPtr<IMediaSeeking> Seeking;
    ComPtr<IBaseFilter> Source;
    ComPtr<IBaseFilter> Splitter;
    std::vector<Output> Outputs;
};
