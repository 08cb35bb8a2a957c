/*
 * Builds and drives a playback graph out of COM objects. Open creates the graph manager, the file
 * source and the splitter, connects them, and then gives each output pin of the splitter a sink of
 * its own, remembered in Outputs. Runs and seeks go through the graph's control and seeking
 * interfaces, while their end is found by polling the event queue and checking it against what the
 * sinks recorded. Open must have succeeded before a run, a seek or a wait, since these use the
 * interfaces without a null check. The destructor undoes whatever part of the graph Open got to
 * build.
 */
#include "SystemGraphDriver.h"

#include <new>

#include "SplitterIdentity.h"
#include "SystemPins.h"
#include "TextEncoding.h"

namespace {

// How often the event queue is looked at while a run goes on.
constexpr DWORD kEventPollMilliseconds = 5;

bool HasEndOfStream(CSinkFilter* sink) {
    for (const SinkEvent& event : sink->Events()) {
        if (event.EventKind == SinkEvent::Kind::EndOfStream) return true;
    }
    return false;
}

}  // namespace

SystemGraphDriver::~SystemGraphDriver() {
    // Control, Graph and the two filters can each be null here: Open returns at the first failing
    // step and leaves the clean-up to this destructor.
    if (Control) Control->Stop();
    // Removing a filter disconnects its pins, so the splitter lets go of its
    // output pins and the sinks of theirs.
    if (Graph) {
        for (Output& output : Outputs) Graph->RemoveFilter(output.Sink);
        if (Splitter) Graph->RemoveFilter(Splitter.Get());
        if (Source) Graph->RemoveFilter(Source.Get());
    }
    for (Output& output : Outputs) {
        output.Pin = nullptr;
        output.Sink->Release();
    }
}

// Each step needs the one before it, and the first failure returns with the members set so far
// still held. Outputs is only ever appended to, so this expects an object that has not been opened
// before.
HRESULT SystemGraphDriver::Open(const std::string& path, std::string* reason) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(Graph.GetAddressOf()));
    if (FAILED(hr)) {
        *reason = "no filter graph manager";
        return hr;
    }
    // The chain stops at the first failure, so hr holds the code of the interface that was
    // missing.
    if (FAILED(hr = Graph.As(&Control)) || FAILED(hr = Graph.As(&Events)) || FAILED(hr = Graph.As(&Seeking))) {
        *reason = "the graph lacks IMediaControl, IMediaEvent or IMediaSeeking";
        return hr;
    }

    hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(Source.GetAddressOf()));
    if (FAILED(hr)) {
        *reason = "no File Source (Async)";
        return hr;
    }
    const QuorHost::WideText name = QuorHost::FromUtf8(path);
    // The type the splitter registers for its input. Loaded without a type,
    // Wine's reader matches its registry's catch-all pattern and offers only
    // the subtype {FFFFFFFF-128F-4DD1-AD22-BECFA66CE7AA}, which it then
    // insists on when connecting, so the splitter could never connect.
    AM_MEDIA_TYPE streamType = {};
    streamType.majortype = MEDIATYPE_Stream;
    streamType.subtype = GUID_NULL;
    streamType.bFixedSizeSamples = TRUE;
    streamType.lSampleSize = 1;
    ComPtr<IFileSourceFilter> fileSource;
    if (FAILED(hr = Source.As(&fileSource)) || FAILED(hr = Graph->AddFilter(Source.Get(), L"File Source")) ||
        FAILED(hr = fileSource->Load(name.c_str(), &streamType))) {
        *reason = "the file source cannot open the file";
        return hr;
    }

    // By CLSID, as a player would: COM finds the registered DLL.
    hr = CoCreateInstance(kExpectedSplitterClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(Splitter.GetAddressOf()));
    if (FAILED(hr)) {
        *reason = "the splitter cannot be created (is the DLL registered?)";
        return hr;
    }
    if (FAILED(hr = Graph->AddFilter(Splitter.Get(), kExpectedSplitterName))) {
        *reason = "the splitter cannot join the graph";
        return hr;
    }
    ComPtr<IPin> sourceOutput = FirstPin(Source.Get(), PINDIR_OUTPUT);
    ComPtr<IPin> splitterInput = FirstPin(Splitter.Get(), PINDIR_INPUT);
    if (!sourceOutput || !splitterInput) {
        *reason = "the source or the splitter lacks its pin";
        return E_FAIL;
    }
    // The splitter reads the header while this connection completes.
    if (FAILED(hr = Graph->ConnectDirect(sourceOutput.Get(), splitterInput.Get(), nullptr))) {
        *reason = "the splitter refused the file";
        return hr;
    }

    ComPtr<IEnumPins> pins;
    if (FAILED(hr = Splitter->EnumPins(pins.GetAddressOf()))) {
        *reason = "the splitter's pins cannot be listed";
        return hr;
    }
    // All output pins are collected before the first is connected, so that a pin list changing
    // during a connection cannot put the enumerator out of step.
    std::vector<ComPtr<IPin>> outputPins;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        // Next hands out a reference and the ComPtr in the list takes its own, so the Release
        // below is due for every pin, input pins included.
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) outputPins.emplace_back(pin);
        pin->Release();
    }
    for (ComPtr<IPin>& outputPin : outputPins) {
        Output output;
        output.Name = PinName(outputPin.Get());
        output.Pin = outputPin;
        HRESULT sinkResult = S_OK;
        output.Sink = new (std::nothrow) CSinkFilter(nullptr, &sinkResult);
        if (output.Sink == nullptr) {
            *reason = "out of memory";
            return E_OUTOFMEMORY;
        }
        // The driver's own reference, separate from the graph's; the destructor gives it back.
        // Output holds a plain pointer, so copying it into the vector adds no reference.
        output.Sink->AddRef();
        // Stored before sinkResult is looked at, so that the destructor also releases a sink whose
        // construction reported a failure.
        Outputs.push_back(output);
        if (FAILED(sinkResult)) {
            *reason = "the sink cannot be made";
            return sinkResult;
        }
        const QuorHost::WideText sinkName = QuorHost::FromUtf8(output.Name + " sink");
        // The sink joins the graph first, because ConnectDirect works on pins of filters already
        // in the graph. The null media type leaves the choice of type to the two pins.
        if (FAILED(hr = Graph->AddFilter(output.Sink, sinkName.c_str())) ||
            FAILED(hr = Graph->ConnectDirect(outputPin.Get(), output.Sink->GetPin(0), nullptr))) {
            *reason = "the " + output.Name + " pin cannot be connected";
            return hr;
        }
    }
    return S_OK;
}

HRESULT SystemGraphDriver::RunToCompletion(DWORD milliseconds) {
    // Must come before Run: afterwards it could throw away the new run's own EC_COMPLETE, and the
    // wait would last until its time-out.
    DiscardEvents();
    HRESULT hr = Control->Run();
    if (FAILED(hr)) return hr;
    return WaitForCompletion(milliseconds);
}

HRESULT SystemGraphDriver::WaitForCompletion(DWORD milliseconds) {
    // The queue is drained before the time is compared, so an event that arrived during the last
    // sleep still counts. With 0 milliseconds the queue is looked at once.
    for (DWORD waited = 0;; waited += kEventPollMilliseconds) {
        LONG code = 0;
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        while (Events->GetEvent(&code, &first, &second, 0) == S_OK) {
            // Releases what the event's parameters may hold. The code is a plain number and stays
            // usable for the tests below.
            Events->FreeEventParams(code, first, second);
            if (code == EC_COMPLETE) {
                // The graph's one EC_COMPLETE stands for every renderer's.
                for (Output& output : Outputs) {
                    // If two sinks have their end of stream and a third has none, the run is
                    // reported as E_UNEXPECTED although the graph called it complete.
                    if (!HasEndOfStream(output.Sink)) return E_UNEXPECTED;
                }
                return S_OK;
            }
            if (code == EC_ERRORABORT || code == EC_USERABORT) return E_FAIL;
        }
        if (waited >= milliseconds) return E_ABORT;
        Sleep(kEventPollMilliseconds);
    }
}

void SystemGraphDriver::DiscardEvents() {
    LONG code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    while (Events->GetEvent(&code, &first, &second, 0) == S_OK) Events->FreeEventParams(code, first, second);
}

HRESULT SystemGraphDriver::Stop() { return Control->Stop(); }

HRESULT SystemGraphDriver::GetDuration(LONGLONG* duration) { return Seeking->GetDuration(duration); }

HRESULT SystemGraphDriver::SeekTo(REFERENCE_TIME start) {
    // Done before the seek, because on a running graph the events of the new position can arrive
    // as soon as SetPositions takes effect.
    DiscardEvents();
    LONGLONG current = start;
    return Seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT SystemGraphDriver::AudioControl(IMKVAudioControl** control) {
    return Splitter->QueryInterface(IID_IMKVAudioControl, reinterpret_cast<void**>(control));
}

HRESULT SystemGraphDriver::QuerySplitter(REFIID iid, void** object) {
    // Answers E_FAIL while there is no splitter, whereas AudioControl relies on Open having
    // created it.
    return Splitter ? Splitter->QueryInterface(iid, object) : E_FAIL;
}

std::string SystemGraphDriver::Dump() {
    std::string text = CSinkFilter::DumpHeader();
    // Outputs keeps the order in which the splitter enumerated its pins, and the dump follows it.
    for (Output& output : Outputs) text += output.Sink->Dump(output.Name);
    return text;
}

void SystemGraphDriver::ResetSinks() {
    for (Output& output : Outputs) output.Sink->Reset();
}
