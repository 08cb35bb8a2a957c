// The splitter's IMKVFileInfo: what the parser read of the file's header.

#include "CAutoLock.h"
#include "CMKVFileInfo.h"
#include "QuorMKVSplitter.h"

// The return value only says whether the pointer was usable. The outcome of the load goes into
// *result, so a failed load is still reported with S_OK.
STDMETHODIMP QuorMKVSplitter::GetLoadResult(HRESULT* result) {
    if (result == nullptr) return E_POINTER;
    *result = GetParseResult();
    return S_OK;
}

STDMETHODIMP QuorMKVSplitter::GetFileFacts(MKV_FILE_FACTS* facts) {
    // The data path counts the bytes a cut Cluster lacks.
    CAutoLock lock(&StreamingLock);
    // StreamingLock, not FilterLock, keeps the count steady here: the input pin holds the same
    // lock while it passes samples to the splitter.
    return CMKVFileInfo::GetFileFacts(GetParser(), facts);
}

STDMETHODIMP QuorMKVSplitter::GetTrackCount(int32_t* count) { return CMKVFileInfo::GetTrackCount(GetParser(), count); }

// Position and parser are passed on as they are. GetParser can return null, so CMKVFileInfo may be
// called without a parser.
STDMETHODIMP QuorMKVSplitter::GetTrack(int32_t position, MKV_TRACK_FACTS* facts) {
    return CMKVFileInfo::GetTrack(GetParser(), position, facts);
}

STDMETHODIMP QuorMKVSplitter::GetTrackString(int32_t position, int32_t which, LPWSTR* text) {
    return CMKVFileInfo::GetTrackString(GetParser(), position, which, text);
}

STDMETHODIMP QuorMKVSplitter::GetTrackEncoding(int32_t position, int32_t encoding, MKV_CONTENT_ENCODING* facts) {
    return CMKVFileInfo::GetTrackEncoding(GetParser(), position, encoding, facts);
}

STDMETHODIMP QuorMKVSplitter::GetChoice(int32_t kind, int32_t* rule, LPWSTR* language) {
    return CMKVFileInfo::GetChoice(GetParser(), kind, rule, language);
}
