#pragma once
// A renderer-like sink with one input pin "Input" that accepts every media
// type. Pushed samples arrive through IMemInputPin; from an upstream pin
// offering IAsyncReader the pin pulls the whole stream itself (CPullPin).
// It records every sample and stream event (or writes or drops the
// payloads), signals EC_COMPLETE at end of stream (as renderers do: while
// running, or when next run after an end that came while paused) and offers
// IMediaSeeking and IMediaPosition upstream through CPosPassThru.

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "CBaseFilter.h"
#include "CBaseInputPin.h"
#include "CPosPassThru.h"
#include "CPullPin.h"
#include "Md5.h"

// Record: every sample and event with the payload's MD5. WriteFile: the
// payloads to a file. Drop: payloads counted and hashed as one stream
// (StreamMd5). Count: samples and bytes counted, nothing else, as a null
// renderer costs nothing.
enum class SinkMode { Record, WriteFile, Drop, Count };

struct SinkEvent {
    enum class Kind { Sample, NewSegment, BeginFlush, EndFlush, EndOfStream };
    Kind EventKind = Kind::Sample;
    // Sample: the times as GetTime gave them.
    bool HasTime = false;
    REFERENCE_TIME Start = 0;
    REFERENCE_TIME Stop = 0;
    bool SyncPoint = false;
    bool Discontinuity = false;
    bool Preroll = false;
    LONG Size = 0;
    LONG BufferSize = 0;  // GetSize: a frame handed on in place fills its buffer exactly
    std::string PayloadMd5;
    bool HasMediaType = false;
    CMediaType AttachedType;
    // NewSegment.
    double Rate = 0;
};

class CSinkFilter;

class CSinkInputPin : public CBaseInputPin {
public:
    CSinkInputPin(CSinkFilter* filter, CCritSec* lock, HRESULT* result);
    ~CSinkInputPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Pull mode when the peer offers IAsyncReader.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // S_FALSE while the sink only counts (SinkMode::Count) or was told its
    // Receive never blocks, and has no receive delay; else S_OK.
    STDMETHODIMP ReceiveCanBlock() override;
    // E_FAIL for an allocator other than the pin's own when the sink takes
    // only its own (SetOwnAllocatorOnly).
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    BOOL IsPulling() const { return m_bPulling; }
    // Moves the pull reader (bytes × UNITS); E_UNEXPECTED unless pulling.
    HRESULT SeekReader(REFERENCE_TIME start, REFERENCE_TIME stop);

private:
    class CImplPullPin : public CPullPin {
    public:
        explicit CImplPullPin(CSinkInputPin* pin) : Pin(pin) {}
        HRESULT Receive(IMediaSample* sample) override;
        HRESULT EndOfStream() override;
        void OnError(HRESULT hr) override;
        HRESULT BeginFlush() override { return Pin->BeginFlush(); }
        HRESULT EndFlush() override { return Pin->EndFlush(); }

        CSinkInputPin* Pin;
    };

    CSinkFilter* m_pSink;
    CImplPullPin m_PullPin;
    BOOL m_bPulling = FALSE;
};

class CSinkFilter : public CBaseFilter {
public:
    CSinkFilter(LPUNKNOWN outer, HRESULT* result, SinkMode mode = SinkMode::Record, const char* outputPath = nullptr);
    ~CSinkFilter() override;

    DECLARE_IUNKNOWN
    // IMediaSeeking and IMediaPosition through the pass-through, then CBaseFilter's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The pull worker starts inside the pins' activation, before the base
    // class records the new state: its first delivery waits until it has.
    STDMETHODIMP Pause() override;
    // An end of stream that came while paused is reported now.
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    // Forgets an end of stream not yet reported.
    STDMETHODIMP Stop() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CSinkInputPin* InputPin() { return m_pPin; }

    // What arrived so far; safe while streaming.
    std::vector<SinkEvent> Events();
    LONGLONG TotalBytes();
    // Samples received, in every mode, since the last Reset.
    LONGLONG SampleCount();
    // Of those, the samples (and their bytes) that filled their buffer
    // exactly, as a frame handed on in place does, and a copy rarely.
    LONGLONG FilledSampleCount();
    LONGLONG FilledBytes();
    // MD5 of every payload byte in arrival order since the last flush or Reset.
    std::string StreamMd5();
    void Reset();
    // Each sample received holds its thread this long, as a renderer that
    // waits for presentation times would; 0 (the default) for none.
    void SetReceiveDelay(DWORD milliseconds) { m_ReceiveDelay = milliseconds; }
    // Says (ReceiveCanBlock) that Receive never blocks, as a null renderer
    // does, whatever the mode; set before the graph is paused.
    void SetReceiveNeverBlocks(bool neverBlocks) { m_ReceiveNeverBlocks = neverBlocks; }
    // Says that Receive can block, as a decoder's input pin does, whatever
    // the mode (also Count); set before the graph is paused.
    void SetReceiveCanBlock(bool canBlock) { m_ReceiveCanBlock = canBlock; }
    // Refuses every allocator but its pin's own (GetAllocator), as a pin
    // that insists on its own does; set before connecting.
    void SetOwnAllocatorOnly(bool ownOnly) { m_OwnAllocatorOnly = ownOnly; }
    // Keeps each sample received (a reference) until `count` newer ones have
    // come, as a decoder that holds its input does; a flush gives them back,
    // a stop does not. With `keepEvery`, every so many samples one is kept
    // besides until ReleaseHeldSamples, through flushes and stops. 0 (the
    // defaults): none kept.
    void SetHeldSampleCount(size_t count, size_t keepEvery = 0);
    // Keeps besides the `ordinal`-th sample received from now on (1: the
    // next) until ReleaseHeldSamples, as a decoder keeping a reference
    // picture or a paused renderer its last frame would; 0: none.
    void KeepSampleAt(size_t ordinal);
    // Gives back every kept sample, checking that its bytes did not change.
    void ReleaseHeldSamples();
    // Gives back the samples not kept until ReleaseHeldSamples.
    void FlushHeldSamples();
    // Kept samples whose bytes had changed when they were given back.
    LONGLONG HeldSamplesChanged();
    // The most samples kept at once.
    size_t MostSamplesHeld();
    // The pin's lines of the packet dump, in arrival order (see DumpHeader).
    std::string Dump(const std::string& pinName);
    static std::string DumpHeader();

private:
    friend class CSinkInputPin;
    void Record(SinkEvent event);
    void Consume(const BYTE* data, LONG size, bool filled);
    // EC_COMPLETE now when running, else at the next Run: a graph manager
    // counts its renderers' completions from Run, so one sent while paused
    // (a short stream delivered whole before Run reached the sink) would be
    // lost and the graph never complete.
    void ReportEndOfStream();
    // A flush or a stop: the stream's end is no longer to be reported.
    void ForgetEndOfStream();

    CCritSec m_Lock;
    CCritSec m_RecordLock;
    // Held by Pause while the state changes; the pull worker passes it
    // before each delivery, so it never sees the state from before.
    CCritSec m_StartLock;
    // Guards m_EndPending; held for nothing else (the flush takes it under the filter's lock).
    CCritSec m_EndLock;
    bool m_EndPending = false;
    CSinkInputPin* m_pPin = nullptr;
    CPosPassThru* m_pSeeking = nullptr;
    SinkMode m_Mode;
    std::FILE* m_pOutput = nullptr;
    std::vector<SinkEvent> m_Events;
    QuorHost::Md5 m_StreamDigest;
    LONGLONG m_TotalBytes = 0;
    LONGLONG m_SampleCount = 0;
    LONGLONG m_FilledCount = 0;
    LONGLONG m_FilledBytes = 0;
    std::atomic<DWORD> m_ReceiveDelay{0};
    std::atomic<bool> m_ReceiveNeverBlocks{false};
    std::atomic<bool> m_ReceiveCanBlock{false};
    std::atomic<bool> m_OwnAllocatorOnly{false};

    struct HeldSample {
        IMediaSample* Sample;
        std::string PayloadMd5;  // at receipt
    };
    void Hold(IMediaSample* sample, const BYTE* data, LONG size);
    void GiveBack(HeldSample held);
    // Gives back every sample of the list (one of the two below).
    void GiveBackAll(std::deque<HeldSample>* samples);
    CCritSec m_HeldLock;
    size_t m_HeldCount = 0;
    size_t m_KeepEvery = 0;
    size_t m_SinceKept = 0;
    size_t m_KeepAt = 0;  // samples to come until the one KeepSampleAt keeps; 0: none
    std::deque<HeldSample> m_Held;
    std::deque<HeldSample> m_Kept;
    size_t m_MostHeld = 0;
    LONGLONG m_HeldChanged = 0;
};
