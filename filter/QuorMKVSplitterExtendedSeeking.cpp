// The splitter's IAMExtendedSeeking: chapters as markers. Seeking to one is
// an ordinary IMediaSeeking seek to its time.

#include "CMKVExtendedSeeking.h"
#include "CParserPosPassThru.h"
#include "QuorMKVSplitter.h"

namespace {
// The one rate put_PlaybackSpeed accepts and get_PlaybackSpeed reports.
constexpr double kNormalSpeed = 1.0;
}

// Adds the stream time played so far to the start of the active seeker's segment, in 100 ns units.
// A segment starting at 600,000,000 (60 s) that has run for 20,000,000 (2 s) gives 620,000,000.
// Without an active seeker the base is 0.
REFERENCE_TIME QuorMKVSplitter::CurrentPosition() {
    REFERENCE_TIME position = 0;
    if (CParserPosPassThru* seeker = ActiveSeeker.load()) position = seeker->GetSegmentStart();
    REFERENCE_TIME elapsed = 0;
    // Stream time is negative until the graph's start time is reached, so only positive values
    // count and the position never falls below the segment start.
    if (m_State == State_Running && StreamTime(elapsed) == S_OK && elapsed > 0) position += elapsed;
    // In pause the stored stream time is used, as the clock runs on while playback stands still.
    if (m_State == State_Paused && PausedStreamTime > 0) position += PausedStreamTime;
    return position;
}

STDMETHODIMP QuorMKVSplitter::get_ExSeekCapabilities(LONG* pExCapabilities) {
    return CMKVExtendedSeeking::GetCapabilities(GetParser(), pExCapabilities);
}

STDMETHODIMP QuorMKVSplitter::get_MarkerCount(LONG* pMarkerCount) {
    return CMKVExtendedSeeking::GetMarkerCount(GetParser(), pMarkerCount);
}

STDMETHODIMP QuorMKVSplitter::get_CurrentMarker(LONG* pCurrentMarker) {
    return CMKVExtendedSeeking::GetCurrentMarker(GetParser(), CurrentPosition(), pCurrentMarker);
}

STDMETHODIMP QuorMKVSplitter::GetMarkerTime(LONG MarkerNum, double* pMarkerTime) {
    return CMKVExtendedSeeking::GetMarkerTime(GetParser(), MarkerNum, pMarkerTime);
}

STDMETHODIMP QuorMKVSplitter::GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName) {
    return CMKVExtendedSeeking::GetMarkerName(GetParser(), MarkerNum, pbstrMarkerName);
}

// The pins deliver at the file's own pace only (their seeking refuses SetRate).
STDMETHODIMP QuorMKVSplitter::put_PlaybackSpeed(double Speed) { return Speed == kNormalSpeed ? S_OK : E_NOTIMPL; }

STDMETHODIMP QuorMKVSplitter::get_PlaybackSpeed(double* pSpeed) {
    if (pSpeed == nullptr) return E_POINTER;
    *pSpeed = kNormalSpeed;
    return S_OK;
}
