// The splitter's IAMStreamSelect: the parser's stream list, with the output
// pin that carries each stream.

#include <algorithm>

#include "CAutoLock.h"
#include "CMKVStreamSelect.h"
#include "CParserPosPassThru.h"
#include "QuorMKVSplitter.h"
#include "QuorMKVSpltOutputPin.h"

// Finds the pin by comparing names, and a kind that is neither video nor audio looks for the
// subtitle pin. PinListLock covers only the search, and the pointer comes back without an added
// reference, so the caller must not release it.
QuorMKVSpltOutputPin* QuorMKVSplitter::OutputPinOfKind(int32_t kind) {
    const WCHAR* wanted = kind == MKV_TRACK_VIDEO   ? QUOR_WIDE("Video")
                          : kind == MKV_TRACK_AUDIO ? QUOR_WIDE("Audio")
                                                    : QUOR_WIDE("~Subtitle");
    CAutoLock lock(&PinListLock);
    for (POSITION position = OutputPins.GetHeadPosition(); position != nullptr;) {
        QuorMKVSpltOutputPin* pin = OutputPins.GetNext(position);
        const WCHAR* name = pin->Name();
        size_t index = 0;
        while (name != nullptr && name[index] != 0 && name[index] == wanted[index]) ++index;
        // Both names must end at the same index. "Video 2" stops at index 5, where "Video" has
        // ended but the pin's name has not, so it is no match.
        if (name != nullptr && name[index] == 0 && wanted[index] == 0) return pin;
    }
    return nullptr;
}

STDMETHODIMP QuorMKVSplitter::Count(DWORD* pcStreams) { return CMKVStreamSelect::Count(GetParser(), pcStreams); }

STDMETHODIMP QuorMKVSplitter::Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                                   WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk) {
    // Stays -1 unless the call below sets a kind, in which case a pin is looked up. An entry
    // without a kind gets a null object.
    int32_t kind = -1;
    const HRESULT hr = CMKVStreamSelect::Info(GetParser(), lIndex, ppmt, pdwFlags, plcid, pdwGroup, ppszName, &kind);
    if (FAILED(hr)) return hr;
    if (ppObject != nullptr) {
        // The cast below goes through IPin because a pin inherits IUnknown along more than one
        // path.
        QuorMKVSpltOutputPin* pin = kind >= 0 ? OutputPinOfKind(kind) : nullptr;
        *ppObject = pin != nullptr ? static_cast<IUnknown*>(static_cast<IPin*>(pin)) : nullptr;
        // By COM rules the caller releases the object it receives, so it needs a reference of its
        // own.
        if (*ppObject != nullptr) (*ppObject)->AddRef();
    }
    // No stream has an interface of its own.
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return S_OK;
}

STDMETHODIMP QuorMKVSplitter::Enable(LONG lIndex, DWORD dwFlags) {
    CMKVParser* parser = GetParser();
    size_t edition = 0;
    // Entries that stand for editions are handled by a seek in PresentEdition. The rest go to
    // CMKVStreamSelect::Enable.
    if (parser != nullptr && CMKVStreamSelect::EditionAt(*parser, lIndex, &edition)) {
        // Exactly one edition plays: it can be chosen, not switched off.
        if (dwFlags != AMSTREAMSELECTENABLE_ENABLE) return E_NOTIMPL;
        return PresentEdition(edition);
    }
    return CMKVStreamSelect::Enable(parser, lIndex, dwFlags);
}

// Prefers the active seeker. Otherwise the first existing pin with a seeking object supplies it,
// in the order audio, video, subtitle; once one is found, later pins don't replace it.
CParserPosPassThru* QuorMKVSplitter::SeekingObjectForRestart() {
    CParserPosPassThru* seeker = ActiveSeeker.load();
    for (int32_t kind : {MKV_TRACK_AUDIO, MKV_TRACK_VIDEO, MKV_TRACK_SUBTITLE}) {
        QuorMKVSpltOutputPin* pin = OutputPinOfKind(kind);
        if (seeker == nullptr && pin != nullptr) seeker = pin->GetSeekingObject();
    }
    return seeker;
}

HRESULT QuorMKVSplitter::PresentEdition(size_t edition) {
    CAutoLock filterLock(&FilterLock);
    CMKVParser* parser = GetParser();
    if (parser == nullptr) return E_FAIL;
    HRESULT hr = parser->SelectEdition(edition);
    // Any result other than S_OK, S_FALSE included, returns without a seek, so playback is not
    // disturbed.
    if (hr != S_OK) return hr;
    CParserPosPassThru* seeker = SeekingObjectForRestart();
    if (seeker == nullptr) return E_UNEXPECTED;
    LONGLONG start = 0;
    LONGLONG stop = 0;
    // Asked for only after the edition has been selected. The seek then runs from 0 to this
    // duration.
    seeker->GetDuration(&stop);
    hr = seeker->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
    // Success codes such as S_FALSE are folded into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// Returns S_FALSE when the filter is stopped or has no seeking object. On those paths whileFlushed
// is not called, so a caller can't rely on its having run.
HRESULT QuorMKVSplitter::RestartDelivery(const std::function<void()>& whileFlushed) {
    if (m_State == State_Stopped) return S_FALSE;
    QuorMKVSpltOutputPin* audio = OutputPinOfKind(MKV_TRACK_AUDIO);
    QuorMKVSpltOutputPin* video = OutputPinOfKind(MKV_TRACK_VIDEO);
    CParserPosPassThru* seeker = SeekingObjectForRestart();
    if (seeker == nullptr) return S_FALSE;
    REFERENCE_TIME position = CurrentPosition();
    if (m_pClock == nullptr) {
        // Nothing paces a graph without a clock: what went out is what played.
        REFERENCE_TIME queued = audio != nullptr ? audio->GetLastQueuedStart() : -1;
        if (queued < 0 && video != nullptr) queued = video->GetLastQueuedStart();
        // Queued starts count from the segment start. With a segment at 600,000,000, no audio time
        // (-1) and video at 20,000,000, the position is 620,000,000. If both are -1, max turns
        // that into 0 and delivery restarts at the segment start.
        position = seeker->GetSegmentStart() + std::max<REFERENCE_TIME>(queued, 0);
    }
    return seeker->RestartAt(position, whileFlushed);
}
