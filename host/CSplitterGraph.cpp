/*
 * Builds a DirectShow graph around one Matroska file, runs it and takes it apart again. Open makes
 * the filters, connects source to splitter, then fills Outputs with one pin and sink pair per
 * output pin; running, seeking and dumping all work from that list. Open has to succeed before
 * RunToCompletion, which uses GraphObject untested. A failed Open leaves what it had made in the
 * members, and the destructor's Release frees it from whatever point was reached.
 */
#include "CSplitterGraph.h"

#include <new>

#include "CClassFactory.h"
#include "ComPtr.h"
#include "QuorMKVSplitter.h"
#include "TextEncoding.h"

namespace {

// The first type a pin offers, for naming its payload file.
CMediaType FirstOfferedType(IPin* pin) {
    CMediaType type;
    ComPtr<IEnumMediaTypes> types;
    if (SUCCEEDED(pin->EnumMediaTypes(types.GetAddressOf()))) {
        AM_MEDIA_TYPE* offered = nullptr;
        if (types->Next(1, &offered, nullptr) == S_OK && offered != nullptr) {
            // The assignment makes a copy with its own format block, so the enumerator's structure
            // can be freed right after it. A pin that offers nothing yields a default CMediaType.
            type = *offered;
            DeleteMediaType(offered);
        }
    }
    return type;
}

std::string PinName(IPin* pin) {
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) {
        return std::string();
    }
    // QueryPinInfo hands out a reference to the owning filter; without this release each lookup
    // would keep the splitter alive.
    if (info.pFilter != nullptr) {
        info.pFilter->Release();
    }
    return QuorHost::ToUtf8(info.achName);
}

}  // namespace

CSplitterGraph::CSplitterGraph() = default;

CSplitterGraph::~CSplitterGraph() { Release(); }

void CSplitterGraph::Release() {
    // Streaming ends before any pin is disconnected. Each step below tests its pointer, because
    // Open may have failed before that member was set.
    if (GraphObject != nullptr) {
        GraphObject->Stop();
    }
    // The splitter's output pins go with its input connection; the sinks'
    // pins with them.
    if (Source != nullptr && Source->GetPin(0) != nullptr) {
        // The peer is fetched first, since disconnecting the source's own pin would lose it.
        // IPin::Disconnect breaks only the side it is called on, so both pins get the call.
        if (IPin* peer = Source->GetPin(0)->GetConnected()) {
            peer->Disconnect();
            Source->GetPin(0)->Disconnect();
        }
    }
    for (Output& output : Outputs) {
        // Gives back the reference that the pin enumeration handed to Open, and below it the one
        // Open added on the sink.
        output.Pin->Release();
        output.Sink->Release();
    }
    Outputs.clear();
    if (GraphObject != nullptr) {
        // The graph goes before the splitter and source: the references still held in the members
        // keep both filters alive while it removes them.
        GraphObject->NonDelegatingRelease();  // removes and releases the filters
        GraphObject = nullptr;
    }
    if (SplitterFilter != nullptr) {
        SplitterFilter->Release();
        SplitterFilter = nullptr;
    }
    if (Source != nullptr) {
        Source->NonDelegatingRelease();
        Source = nullptr;
    }
}

HRESULT CSplitterGraph::CreateSplitter(IBaseFilter** splitter) {
    if (splitter == nullptr) return E_POINTER;
    *splitter = nullptr;
    // The splitter as COM makes it: through its class factory.
    ComPtr<IClassFactory> factory;
    HRESULT hr = DllGetClassObject(CLSID_QuorMKVSplitter, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
    // The factory is released on return; the new splitter lives on through the reference passed to
    // the caller.
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(splitter));
    return hr;
}

HRESULT CSplitterGraph::Open(const std::string& path, const Options& options, std::string* reason) {
    std::string ignored;
    std::string& why = reason != nullptr ? *reason : ignored;
    // GraphObject is set even by an Open that fails later, so one CSplitterGraph takes a single
    // Open; another attempt needs a new object.
    if (GraphObject != nullptr) {
        why = "the graph is already built";
        return E_UNEXPECTED;
    }
    HRESULT hr = S_OK;
    GraphObject = new (std::nothrow) CFilterGraph(nullptr, &hr);
    if (GraphObject == nullptr) {
        why = "out of memory";
        return E_OUTOFMEMORY;
    }
    GraphObject->NonDelegatingAddRef();
    Source = new (std::nothrow) CFileSource(nullptr, &hr);
    if (Source == nullptr) {
        why = "out of memory";
        return E_OUTOFMEMORY;
    }
    Source->NonDelegatingAddRef();
    if (FAILED(hr)) {
        why = "the file source could not be made";
        return hr;
    }
    const QuorHost::WideText name = QuorHost::FromUtf8(path);
    Source->SetReadingThread(options.ReadingThread ? TRUE : FALSE);
    hr = Source->Load(name.c_str(), nullptr);
    if (FAILED(hr)) {
        why = "cannot open the file";
        return hr;
    }

    hr = CreateSplitter(&SplitterFilter);
    if (FAILED(hr)) {
        why = "the splitter could not be created";
        return hr;
    }
    // Before it reads the header: what a player sets on it first (its settings).
    if (options.PrepareSplitter && FAILED(hr = options.PrepareSplitter(SplitterFilter))) {
        why = "the splitter could not be set up";
        return hr;
    }
    if (FAILED(hr = GraphObject->AddFilter(Source, QUOR_WIDE("File Source"))) ||
        FAILED(hr = GraphObject->AddFilter(SplitterFilter, kQuorMKVSplitterName))) {
        why = "the filters could not join the graph";
        return hr;
    }
    ComPtr<IPin> input;
    if (FAILED(hr = SplitterFilter->FindPin(QUOR_WIDE("Input"), input.GetAddressOf()))) {
        why = "the splitter has no input pin";
        return hr;
    }
    // The splitter reads the header while this connection completes.
    hr = GraphObject->ConnectDirect(Source->GetPin(0), input.Get(), nullptr);
    if (FAILED(hr)) {
        why = "the splitter refused the file";
        return hr;
    }

    // Listed only now, because the output pins come into being with the input connection.
    ComPtr<IEnumPins> pins;
    if (FAILED(hr = SplitterFilter->EnumPins(pins.GetAddressOf()))) {
        why = "the splitter's pins could not be listed";
        return hr;
    }
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        pin->QueryDirection(&direction);
        if (direction != PINDIR_OUTPUT) {
            // Next gives a reference with each pin. An input pin's is dropped here; an output
            // pin's passes to its Output entry.
            pin->Release();
            continue;
        }
        Output output;
        output.Pin = pin;
        output.Name = PinName(pin);
        std::string payloadPath;
        if (options.Mode == SinkMode::WriteFile && options.PayloadPath) {
            // The pin is not connected yet, so its first offered type stands in for the connection
            // type.
            payloadPath = options.PayloadPath(output.Name, FirstOfferedType(pin));
        }
        HRESULT sinkResult = S_OK;
        output.Sink = new (std::nothrow)
            CSinkFilter(nullptr, &sinkResult, options.Mode, payloadPath.empty() ? nullptr : payloadPath.c_str());
        if (output.Sink == nullptr) {
            // The pin is not in Outputs yet, so Release would not find it.
            pin->Release();
            why = "out of memory";
            return E_OUTOFMEMORY;
        }
        output.Sink->AddRef();
        // Stored before sinkResult is tested, so that on any later failure Release gives back both
        // the pin and the sink.
        Outputs.push_back(output);
        if (FAILED(sinkResult)) {
            why = options.Mode == SinkMode::WriteFile ? "cannot write " + payloadPath : "the sink could not be made";
            return sinkResult;
        }
        const QuorHost::WideText sinkName = QuorHost::FromUtf8(output.Name + " sink");
        if (FAILED(hr = GraphObject->AddFilter(output.Sink, sinkName.c_str())) ||
            FAILED(hr = GraphObject->ConnectDirect(pin, output.Sink->GetPin(0), nullptr))) {
            why = "the " + output.Name + " pin could not be connected";
            return hr;
        }
    }
    return S_OK;
}

HRESULT CSplitterGraph::RunToCompletion(DWORD milliseconds) {
    // The graph is not stopped here on any path; that is left to the caller or to Release.
    HRESULT hr = GraphObject->Run();
    if (FAILED(hr)) {
        return hr;
    }
    // A splitter that took the file but could set up none of its streams has
    // no pins: no sink, so no end of stream to wait for.
    if (Outputs.empty()) {
        return S_OK;
    }
    LONG code = 0;
    HRESULT abortCode = S_OK;
    hr = GraphObject->WaitForCompletion(milliseconds, &code, &abortCode);
    if (FAILED(hr)) {
        return hr;
    }
    // Any other event counts as failure, even if its code is a success: an abort carrying
    // E_OUTOFMEMORY returns E_OUTOFMEMORY, one carrying S_OK returns E_FAIL.
    return code == EC_COMPLETE ? S_OK : (FAILED(abortCode) ? abortCode : E_FAIL);
}

HRESULT CSplitterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    // Stays the result when there are no sinks.
    HRESULT first = E_NOTIMPL;
    for (size_t index = 0; index < Outputs.size(); ++index) {
        ComPtr<IMediaSeeking> seeking;
        HRESULT hr = Outputs[index].Sink->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
        if (SUCCEEDED(hr)) {
            // Each sink gets its own copy: the owner writes the times back.
            LONGLONG currentCopy = current != nullptr ? *current : 0;
            LONGLONG stopCopy = stop != nullptr ? *stop : 0;
            hr = seeking->SetPositions(current != nullptr ? &currentCopy : nullptr, currentFlags,
                                       stop != nullptr ? &stopCopy : nullptr, stopFlags);
            // Only the first sink's times reach the caller. They are written back before the next
            // sink's copy is made, so if the first turns 1000 into 960, the second is given 960.
            if (index == 0) {
                if (current != nullptr) *current = currentCopy;
                if (stop != nullptr) *stop = stopCopy;
            }
        }
        // Outside the success test, so a first sink without IMediaSeeking reports its
        // QueryInterface failure; later sinks' results are dropped.
        if (index == 0) {
            first = hr;
        }
    }
    return first;
}

IMediaSeeking* CSplitterGraph::Seeking() {
    IMediaSeeking* seeking = nullptr;
    if (!Outputs.empty()) {
        // QueryInterface adds the reference the caller must release; on failure the pointer stays
        // null.
        Outputs[0].Sink->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    }
    return seeking;
}

std::string CSplitterGraph::Dump() {
    std::string text = CSinkFilter::DumpHeader();
    for (Output& output : Outputs) {
        text += output.Sink->Dump(output.Name);
    }
    return text;
}

void CSplitterGraph::ResetSinks() {
    for (Output& output : Outputs) {
        // Filters and connections stay in place, so a following Dump lists just what arrives from
        // here on.
        output.Sink->Reset();
    }
}
