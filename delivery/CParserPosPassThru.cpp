#include "CParserPosPassThru.h"

#include "CAutoLock.h"
#include "CFilterSharedState.h"
#include "CMKVParser.h"
#include "CPullPin.h"
#include "CSegmentSource.h"
#include "ReferenceTime.h"

namespace {

// The stop of a segment without one.
constexpr REFERENCE_TIME kUnboundedStop = 0x7FFFFFFFFFFFFFFF;

constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// The demultiplexer's duration counts nanoseconds, ours 100 ns units.
constexpr uint64_t kNanosecondsPerUnit = 100;

// A time or position not given to the parser.
constexpr REFERENCE_TIME kNoTime = -1;

CMKVParser* ParserOf(CFilterSharedState* filter) { return dynamic_cast<CMKVParser*>(filter->Parser); }

}  // namespace

CParserPosPassThru::CParserPosPassThru(LPUNKNOWN outer, HRESULT* result, IPin* inputPin, CFilterSharedState* filter)
    : CPosPassThru(nullptr, outer, result, inputPin),
      TimeFormat(TIME_FORMAT_MEDIA_TIME),
      InputPin(inputPin),
      OwnerFilter(filter) {
    if (CPullPin* reader = OwnerFilter->InputReader) {
        if (IAsyncReader* source = reader->GetReader()) {
            LONGLONG total = 0;
            LONGLONG available = 0;
            if (SUCCEEDED(source->Length(&total, &available))) {
                AvailableBytes = available;
            }
        }
    }
    if (OwnerFilter->Parser != nullptr) {
        CMKVParser* parser = ParserOf(OwnerFilter);
        // The Segment's duration, else the end the index of Clusters found.
        if (parser != nullptr) {
            MediaDuration = static_cast<REFERENCE_TIME>(static_cast<uint64_t>(parser->GetDuration()) /
                                                        kNanosecondsPerUnit);
        }
        // Without a known duration the segments the pins announce have no
        // stop, not a stop at 0 before every start.
        StopPosition = MediaDuration > 0 ? MediaDuration : kUnboundedStop;
    }
}

STDMETHODIMP CParserPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    if (riid == IID_IMediaPosition) {
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    }
    if (riid == IID_IUnknown) {
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

IAsyncReader* CParserPosPassThru::ReaderFor(const CMKVParser& parser) const {
    // A piece of a linked segment is read from that segment's file.
    return OwnerFilter->SegmentFiles != nullptr ? OwnerFilter->SegmentFiles->ReaderOf(parser.GetSeekSegment()) : nullptr;
}

REFERENCE_TIME CParserPosPassThru::CurrentDuration() const {
    // The edition played can change it.
    if (CMKVParser* parser = ParserOf(OwnerFilter)) {
        return static_cast<REFERENCE_TIME>(static_cast<uint64_t>(parser->GetDuration()) / kNanosecondsPerUnit);
    }
    return MediaDuration;
}

STDMETHODIMP CParserPosPassThru::GetCapabilities(DWORD* pCapabilities) {
    if (pCapabilities == nullptr) {
        return E_POINTER;
    }
    *pCapabilities = kCapabilities;
    return S_OK;
}

STDMETHODIMP CParserPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
    if (pCapabilities == nullptr) {
        return E_POINTER;
    }
    return (*pCapabilities & kCapabilities) != 0 ? S_OK : E_FAIL;
}

STDMETHODIMP CParserPosPassThru::IsFormatSupported(const GUID* pFormat) {
    if (pFormat == nullptr) {
        return E_POINTER;
    }
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CParserPosPassThru::QueryPreferredFormat(GUID* pFormat) {
    if (pFormat == nullptr) {
        return E_POINTER;
    }
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CParserPosPassThru::GetTimeFormat(GUID* pFormat) {
    if (pFormat == nullptr) {
        return E_POINTER;
    }
    *pFormat = TimeFormat;
    return S_OK;
}

STDMETHODIMP CParserPosPassThru::IsUsingTimeFormat(const GUID* pFormat) {
    if (pFormat == nullptr) {
        return E_POINTER;
    }
    return *pFormat == TimeFormat ? S_OK : S_FALSE;
}

STDMETHODIMP CParserPosPassThru::SetTimeFormat(const GUID* pFormat) {
    if (pFormat == nullptr) {
        return E_POINTER;
    }
    if (*pFormat != TIME_FORMAT_MEDIA_TIME) {
        return E_INVALIDARG;
    }
    TimeFormat = *pFormat;
    return S_OK;
}

STDMETHODIMP CParserPosPassThru::GetDuration(LONGLONG* pDuration) {
    if (pDuration == nullptr) {
        return E_POINTER;
    }
    *pDuration = CurrentDuration();
    return S_OK;
}

STDMETHODIMP CParserPosPassThru::GetStopPosition(LONGLONG* pStop) {
    if (pStop == nullptr) {
        return E_POINTER;
    }
    *pStop = StopPosition;
    return S_OK;
}

STDMETHODIMP CParserPosPassThru::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

STDMETHODIMP CParserPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                                   const GUID* pSourceFormat) {
    if (pSourceFormat == nullptr) {
        return E_INVALIDARG;
    }
    if (pTarget == nullptr) {
        return E_POINTER;
    }
    const GUID& target = pTargetFormat != nullptr ? *pTargetFormat : TimeFormat;
    if (target != *pSourceFormat) {
        return E_FAIL;
    }
    *pTarget = Source;
    return S_OK;
}

STDMETHODIMP CParserPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                              DWORD dwStopFlags) {
    // A seek and a state change never overlap: the reader's move takes its
    // own lock and then, in the flush, the filter's, while a state change
    // takes them the other way round. Held first here, the filter's lock
    // keeps the two apart, as a graph manager would (and the parser from
    // going with a disconnection meanwhile).
    CAutoLock filterLock(&OwnerFilter->FilterLock);
    CParserPosPassThru* owner = nullptr;
    if (!OwnerFilter->ActiveSeeker.compare_exchange_strong(owner, this) && owner != this) {
        return S_FALSE;  // another pin's object moves the one reader
    }

    const REFERENCE_TIME duration = CurrentDuration();
    REFERENCE_TIME start = kNoTime;
    REFERENCE_TIME stop = kNoTime;
    int64_t startPosition = 0;
    REFERENCE_TIME startCueTime = kNoTime;
    int64_t stopPosition = AvailableBytes;

    // Absolute and incremental positioning carry this bit; relative positioning
    // leaves the start alone.
    bool startGiven = false;
    bool stopGiven = false;
    REFERENCE_TIME requestedStop = 0;
    if ((dwCurrentFlags & AM_SEEKING_AbsolutePositioning) != 0) {
        if (pCurrent == nullptr) {
            return E_INVALIDARG;
        }
        start = *pCurrent;
        // Only a known end can be overshot; without one every start would
        // turn into the margin before time 0.
        if (duration > 0 && start >= duration) {
            start = duration - EndMargin;
        }
        // Before the start (also a file shorter than the margin) means the
        // start: the parser takes -1 for "no start" and cannot place an
        // earlier time.
        if (start < 0) {
            start = 0;
        }
        startGiven = true;
    }
    if ((dwStopFlags & AM_SEEKING_AbsolutePositioning) != 0) {
        if (pStop == nullptr) {
            return E_INVALIDARG;
        }
        requestedStop = *pStop;
        stopGiven = true;
        stop = requestedStop;
        if (stop >= duration) {
            stop = kNoTime;  // read to the end of the file
        }
    }
    // The parser's stop: the one given replaces any earlier one, and one at
    // or past the duration is the end of the file, not "no change".
    const REFERENCE_TIME segmentStop = !stopGiven ? kNoTime : stop == kNoTime ? CMKVParser::kUnlimitedStopTime : stop;

    CMKVParser* parser = ParserOf(OwnerFilter);
    // A refused seek leaves the positions the pins announce as they were: a
    // next run would otherwise announce a start its samples do not have.
    if (parser == nullptr) {
        return E_FAIL;
    }
    int64_t resolvedStop = stopPosition;
    HRESULT hr = parser->GetSeekPositions(start, &startPosition, &startCueTime, stop, &resolvedStop);
    if (FAILED(hr)) {
        return hr;
    }
    // A virtual timeline's reading always ends with the piece it starts in.
    if (stop != kNoTime || parser->IsVirtual()) {
        stopPosition = resolvedStop;
    }

    CPullPin* reader = OwnerFilter->InputReader;
    if (reader == nullptr) {
        return E_UNEXPECTED;  // no reader to move: nothing moves
    }
    // A running reader is flushed and paused inside Seek; the output pins'
    // end of flush hands the parser this segment, and the pins the positions
    // they announce, before the worker restarts. Announced earlier, a sample
    // the worker delivers from the old position before the flush would go
    // out under the new segment.
    PendingStart = start;
    PendingCueTime = startCueTime;
    PendingStop = segmentStop;
    PendingStartGiven = startGiven;
    PendingStopGiven = stopGiven;
    PendingStartPosition = start;
    PendingStopPosition = requestedStop;
    SegmentPending.store(true, std::memory_order_release);
    hr = reader->Seek(startPosition * UNITS, stopPosition * UNITS, ReaderFor(*parser));
    // A reader that was not running saw no flush: nothing parses meanwhile.
    ApplyPendingSegment();
    return hr;
}

void CParserPosPassThru::KeepPositions(bool startGiven, REFERENCE_TIME start, bool stopGiven, REFERENCE_TIME stop) {
    if (startGiven) {
        StartPosition = start;
    }
    if (stopGiven) {
        StopPosition = stop;
    }
}

void CParserPosPassThru::ApplyPendingSegment() {
    if (!SegmentPending.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    if (PendingRestart) {
        PendingRestart = false;
        if (CMKVParser* parser = ParserOf(OwnerFilter)) {
            parser->RestartSegment(PendingStart, PendingCueTime);
        }
        std::function<void()> action;
        action.swap(PendingAction);
        if (action) {
            action();
        }
        // Owned for the restart only: the pins announce what they did before,
        // and a later seek may go through any pin's object.
        if (ReleaseAfterRestart) {
            ReleaseAfterRestart = false;
            CParserPosPassThru* self = this;
            OwnerFilter->ActiveSeeker.compare_exchange_strong(self, nullptr);
        }
        return;
    }
    KeepPositions(PendingStartGiven, PendingStartPosition, PendingStopGiven, PendingStopPosition);
    if (CMKVParser* parser = ParserOf(OwnerFilter)) {
        parser->SetSegment(PendingStart, PendingCueTime, PendingStop);
    }
}

HRESULT CParserPosPassThru::RestartAt(REFERENCE_TIME position, const std::function<void()>& whileFlushed) {
    // The filter's lock first, as SetPositions takes it.
    CAutoLock filterLock(&OwnerFilter->FilterLock);
    CParserPosPassThru* owner = nullptr;
    const bool claimed = OwnerFilter->ActiveSeeker.compare_exchange_strong(owner, this);
    if (!claimed && owner != this) {
        return S_FALSE;
    }
    CMKVParser* parser = ParserOf(OwnerFilter);
    CPullPin* reader = OwnerFilter->InputReader;
    if (parser == nullptr || reader == nullptr) {
        if (claimed) {
            OwnerFilter->ActiveSeeker.store(nullptr);
        }
        return E_FAIL;
    }
    if (position < 0) {
        position = 0;
    }
    const REFERENCE_TIME duration = CurrentDuration();
    if (duration > 0 && position >= duration) {
        position = duration - EndMargin;
    }
    // Reading ends where the last seek's stop has it end.
    const REFERENCE_TIME stop = StopPosition < duration ? REFERENCE_TIME{StopPosition} : kNoTime;
    int64_t startPosition = 0;
    REFERENCE_TIME startCueTime = kNoTime;
    int64_t stopPosition = AvailableBytes;
    const HRESULT hr = parser->GetSeekPositions(position, &startPosition, &startCueTime, stop, &stopPosition);
    if (FAILED(hr)) {
        if (claimed) {
            OwnerFilter->ActiveSeeker.store(nullptr);
        }
        return hr;
    }
    ReleaseAfterRestart = claimed;
    PendingStart = position;
    PendingCueTime = startCueTime;
    PendingRestart = true;
    PendingAction = whileFlushed;
    SegmentPending.store(true, std::memory_order_release);
    const HRESULT moved = reader->Seek(startPosition * UNITS, stopPosition * UNITS, ReaderFor(*parser));
    ApplyPendingSegment();
    return moved;
}

STDMETHODIMP CParserPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent != nullptr) {
        *pCurrent = 0;
    }
    if (pStop != nullptr) {
        *pStop = StopPosition;
    }
    return S_OK;
}

STDMETHODIMP CParserPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest != nullptr) {
        *pEarliest = StartPosition;
    }
    if (pLatest != nullptr) {
        *pLatest = CurrentDuration();
    }
    return S_OK;
}

STDMETHODIMP CParserPosPassThru::SetRate(double) { return E_NOTIMPL; }

STDMETHODIMP CParserPosPassThru::GetRate(double*) { return E_NOTIMPL; }

STDMETHODIMP CParserPosPassThru::GetPreroll(LONGLONG* pllPreroll) {
    if (pllPreroll != nullptr) {
        *pllPreroll = 0;
    }
    return E_NOTIMPL;
}
