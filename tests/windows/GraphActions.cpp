#include "GraphActions.h"

#include <cstdio>

#include "ComPtr.h"

namespace {

std::string HresultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace

HRESULT RunPlaybackSteps(GraphDriver& graph, std::string* output, std::string* reason) {
    std::string step;
    auto failed = [&](const char* call, HRESULT hr) {
        *reason = "step " + step + ": " + call + " returned " + HresultText(hr);
        return hr;
    };
    HRESULT hr = S_OK;

    // The whole file from the start.
    step = "play";
    *output += "#step\tplay\n";
    if (FAILED(hr = graph.RunToCompletion(kGraphWaitMilliseconds))) return failed("RunToCompletion", hr);
    *output += graph.Dump();

    LONGLONG duration = 0;
    if (FAILED(hr = graph.GetDuration(&duration))) return failed("GetDuration", hr);

    // A seek while the graph runs. Every sink has its end of stream, so
    // nothing is in flight and the dump holds only what the seek delivers.
    // A file the splitter cannot seek in (no cues and no duration) refuses
    // the seek, on either graph with the splitter's code: the step says so
    // and the seek steps end there.
    step = "seek-running";
    const REFERENCE_TIME runningTarget = duration / 3;
    graph.ResetSinks();
    *output += "#step\tseek-running\t" + std::to_string(runningTarget);
    hr = graph.SeekTo(runningTarget);
    if (FAILED(hr)) {
        *output += "\trefused\t" + HresultText(hr) + "\n";
    } else {
        *output += "\n";
        if (FAILED(hr = graph.WaitForCompletion(kGraphWaitMilliseconds))) return failed("WaitForCompletion", hr);
        *output += graph.Dump();

        // A seek while stopped takes effect when the graph runs again.
        step = "seek-stopped";
        const REFERENCE_TIME stoppedTarget = duration / 2;
        if (FAILED(hr = graph.Stop())) return failed("Stop", hr);
        graph.ResetSinks();
        *output += "#step\tseek-stopped\t" + std::to_string(stoppedTarget) + "\n";
        if (FAILED(hr = graph.SeekTo(stoppedTarget))) return failed("SeekTo", hr);
        if (FAILED(hr = graph.RunToCompletion(kGraphWaitMilliseconds))) return failed("RunToCompletion", hr);
        *output += graph.Dump();
    }

    if (FAILED(hr = graph.Stop())) return failed("Stop", hr);
    return S_OK;
}

HRESULT RunAudioSwitchStep(GraphDriver& graph, std::string* output, std::string* reason) {
    std::string step = "audio";
    auto failed = [&](const char* call, HRESULT hr) {
        *reason = "step " + step + ": " + call + " returned " + HresultText(hr);
        return hr;
    };
    HRESULT hr = S_OK;
    ComPtr<IMKVAudioControl> audio;
    if (FAILED(hr = graph.AudioControl(audio.GetAddressOf()))) return failed("QueryInterface(IMKVAudioControl)", hr);
    int32_t count = 0;
    int32_t current = -1;
    if (FAILED(hr = audio->GetAudioTrackCount(&count))) return failed("GetAudioTrackCount", hr);
    if (FAILED(hr = audio->GetCurrentAudioTrack(&current))) return failed("GetCurrentAudioTrack", hr);
    if (count < 2) {
        *output += "#step\taudio\tnone\t" + std::to_string(count) + "\t" + std::to_string(current) + "\n";
    } else {
        const int32_t next = (current + 1) % count;
        if (FAILED(hr = audio->SelectAudioTrack(next))) return failed("SelectAudioTrack", hr);
        int32_t selected = -1;
        if (FAILED(hr = audio->GetCurrentAudioTrack(&selected))) return failed("GetCurrentAudioTrack", hr);
        graph.ResetSinks();
        *output += "#step\taudio\t" + std::to_string(current) + "\t" + std::to_string(selected) + "\n";
        if (FAILED(hr = graph.RunToCompletion(kGraphWaitMilliseconds))) return failed("RunToCompletion", hr);
        *output += graph.Dump();
    }
    if (FAILED(hr = graph.Stop())) return failed("Stop", hr);
    return S_OK;
}
