#pragma once
// The splitter's one input pin, "Input". In pull mode (the normal case) the
// upstream pin offers IAsyncReader and the pin's reader thread reads the
// file from the first Cluster onwards into the samples of a
// CSequentialAllocator, with requests ahead, handing each to the pin's own
// Receive in file order; a source that pushes through IMemInputPin is
// recognised and its connection refused.
// Every sample, end of stream and flush reaches the filter through the same
// pin methods under the filter's StreamingLock.
//
// The pin's references are the filter's; the filter deletes it.

#include "CBaseInputPin.h"
#include "CPullPin.h"

class QuorMKVSplitter;

class QuorMKVSpltInputPin : public CBaseInputPin {
public:
    QuorMKVSpltInputPin(HRESULT* result, QuorMKVSplitter* filter);
    ~QuorMKVSpltInputPin() override;
    QuorMKVSpltInputPin(const QuorMKVSpltInputPin&) = delete;
    QuorMKVSpltInputPin& operator=(const QuorMKVSpltInputPin&) = delete;

    // Asking for IMemInputPin switches the filter to push mode for good, so
    // the question alone refuses every later connection.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Pull mode: starts (stops) the reader thread, then the base pin's.
    HRESULT Active() override;
    HRESULT Inactive() override;
    // S_OK for MEDIATYPE_Stream / GUID_NULL and GUID_NULL / GUID_NULL, else
    // S_FALSE; E_POINTER for none. The format block is not looked at.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Pull mode: a new input ring as the pin's allocator, and the reader
    // connected to the upstream pin's IAsyncReader with it.
    HRESULT CheckConnect(IPin* pPin) override;
    // Deletes the parser and byte source, removes the output pins, and
    // drops the reader and the ring.
    HRESULT BreakConnect() override;
    // The filter reads the header and creates its output pins; a failure
    // undoes the connection.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The two accepted types in order; E_INVALIDARG below 0, VFW_S_NO_MORE_ITEMS past them.
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override;

    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    // Recorded only: the output pins announce their own segments.
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // The filter's data path under StreamingLock. A failure raises
    // EC_ERRORABORT; anything but S_OK ends the stream downstream.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // S_FALSE: the reader thread is ours, blocking it blocks nobody else.
    STDMETHODIMP ReceiveCanBlock() override;

    CPullPin* GetReader() { return &PullPin; }
    // The input ring while connected in pull mode, else null.
    IMemAllocator* GetRing() const { return m_pAllocator; }

private:
    // The reader: each callback is the pin's own method.
    class CImplPullPin : public CPullPin {
    public:
        explicit CImplPullPin(QuorMKVSpltInputPin* pin) : Pin(pin) {}
        ~CImplPullPin() override = default;
        HRESULT Receive(IMediaSample* sample) override { return Pin->Receive(sample); }
        HRESULT EndOfStream() override { return Pin->EndOfStream(); }
        // Nothing for a pass ended by a stop; else EC_ERRORABORT for a
        // failure and end of stream downstream.
        void OnError(HRESULT hr) override;
        HRESULT BeginFlush() override { return Pin->BeginFlush(); }
        HRESULT EndFlush() override { return Pin->EndFlush(); }
        // The source is behind: what is parsed goes downstream meanwhile.
        void OnReadWait() override;

    private:
        QuorMKVSpltInputPin* Pin;
    };

    QuorMKVSplitter* Splitter;
    CImplPullPin PullPin;
};
