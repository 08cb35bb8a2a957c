#pragma once
// The seeking object of an output pin, aggregated into it. It reports the
// file's duration and the stop of the last seek, and carries a seek out end
// to end: the parser says where reading resumes, the input pin's reader is
// moved there (which flushes the input window and every output pin) and
// the parser gets the new segment. One graph seek reaches every output
// pin's object, but the file has one reader: the first object to receive
// SetPositions becomes the filter's ActiveSeeker and the others answer
// S_FALSE. IMediaPosition is the base pass-through to the upstream pin.

#include <atomic>
#include <cstdint>
#include <functional>

#include "CPosPassThru.h"

struct CFilterSharedState;
class CMKVParser;

class CParserPosPassThru : public CPosPassThru {
public:
    // A requested start at or past a known end goes back this far (33.3667 ms).
    static constexpr LONG EndMargin = 333667;

    // `outer` is the output pin, `inputPin` the filter's input pin (IMediaPosition
    // calls go to its peer). The file length is read once, here; the duration
    // is the parser's, as the edition played has it.
    CParserPosPassThru(LPUNKNOWN outer, HRESULT* result, IPin* inputPin, CFilterSharedState* filter);
    CParserPosPassThru(const CParserPosPassThru&) = delete;
    CParserPosPassThru& operator=(const CParserPosPassThru&) = delete;

    // IMediaSeeking, IMediaPosition, IUnknown; E_NOINTERFACE otherwise.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // 0x37: absolute, forwards, backwards, stop position, duration.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    // S_OK when the value has one of our capabilities, else E_FAIL; unchanged.
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    // Media time only.
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    // E_INVALIDARG for any format but media time.
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    // E_NOTIMPL: the current position is the renderer's to know.
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    // Between equal formats only (a null target format is ours); E_FAIL
    // otherwise, E_INVALIDARG without a source format, E_POINTER without a target.
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    // S_FALSE when another object owns seeking; E_INVALIDARG for a flagged
    // position without its pointer; E_FAIL without a parser; the parser's
    // failure to place the times (nothing moves); else the reader's move.
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    // Current 0, stop the last seek's; either pointer may be null.
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // The segment the output pins announce after a discontinuity.
    REFERENCE_TIME GetSegmentStart() const { return StartPosition; }
    REFERENCE_TIME GetSegmentStop() const { return StopPosition; }

    // Gives the parser the segment of the seek in progress, and the pins its
    // start and stop to announce, once. Called by the output pins' end of
    // flush, which the reader's move causes while its worker is paused, so
    // both are in place before the worker parses from the new position and
    // after it has delivered its last sample from the old one; nothing when
    // no segment is pending.
    void ApplyPendingSegment();

    // Moves the reader to `position` (100 ns on the samples' timeline) as a
    // seek there would, but within the segment in force: the pins announce
    // the same segment again, the frames keep their times' base, and what
    // starts before the position is not delivered again (RestartSegment).
    // `whileFlushed` runs once the reader has stopped, before it reads from
    // there. Becomes the owner of seeking when none is (S_FALSE when another
    // object is); E_FAIL without a parser; the parser's failure to place the
    // position; else the reader's move.
    HRESULT RestartAt(REFERENCE_TIME position, const std::function<void()>& whileFlushed);

private:
    // The parser's duration now (MediaDuration once it has none), 100 ns.
    REFERENCE_TIME CurrentDuration() const;
    // The reader of the segment the parser's last seek start lies in; null
    // for the open file's.
    IAsyncReader* ReaderFor(const CMKVParser& parser) const;
    // The positions a request leaves in force (each only when it gave one).
    void KeepPositions(bool startGiven, REFERENCE_TIME start, bool stopGiven, REFERENCE_TIME stop);

    GUID TimeFormat;
    IPin* InputPin;
    CFilterSharedState* OwnerFilter;
    LONGLONG AvailableBytes = 0;
    // Written by SetPositions on the application's thread, read by the
    // reader thread for the new segment.
    std::atomic<REFERENCE_TIME> StartPosition{0};
    std::atomic<REFERENCE_TIME> StopPosition{0};
    REFERENCE_TIME MediaDuration = 0;  // at construction

    // The seek in progress: its segment waits here for the flush.
    std::atomic<bool> SegmentPending{false};
    REFERENCE_TIME PendingStart = -1;
    REFERENCE_TIME PendingCueTime = -1;
    REFERENCE_TIME PendingStop = -1;
    bool PendingStartGiven = false;
    bool PendingStopGiven = false;
    REFERENCE_TIME PendingStartPosition = 0;
    REFERENCE_TIME PendingStopPosition = 0;
    // A restart, not a seek: RestartSegment and this, instead of SetSegment.
    bool PendingRestart = false;
    bool ReleaseAfterRestart = false;  // owner of seeking only for the restart
    std::function<void()> PendingAction;
};
