// The splitter's IAMMediaContent: what a Matroska file says of itself.

#include "CMKVMediaContent.h"
#include "QuorMKVSplitter.h"

namespace {
// What Matroska has no element for.
HRESULT NotInTheFile(BSTR* out) { return out == nullptr ? E_POINTER : E_NOTIMPL; }
}  // namespace

// The parser is looked up on every call because it lives only as long as the input connection.
// Without one GetParser gives null, which is passed on, and the helper's result is returned
// unchanged.
STDMETHODIMP QuorMKVSplitter::get_AuthorName(BSTR* pbstrAuthorName) {
    return CMKVMediaContent::GetAuthorName(GetParser(), pbstrAuthorName);
}
STDMETHODIMP QuorMKVSplitter::get_Title(BSTR* pbstrTitle) { return CMKVMediaContent::GetTitle(GetParser(), pbstrTitle); }
STDMETHODIMP QuorMKVSplitter::get_Copyright(BSTR* pbstrCopyright) {
    return CMKVMediaContent::GetCopyright(GetParser(), pbstrCopyright);
}
// This getter and those below never ask for the parser, so their answer is the same with or
// without a connected file. A null pointer gives E_POINTER; otherwise E_NOTIMPL comes back and the
// caller's BSTR is not written, so it holds whatever it held before the call and must not be read
// or freed as a result.
STDMETHODIMP QuorMKVSplitter::get_Rating(BSTR* pbstrRating) { return NotInTheFile(pbstrRating); }
STDMETHODIMP QuorMKVSplitter::get_Description(BSTR* pbstrDescription) { return NotInTheFile(pbstrDescription); }
STDMETHODIMP QuorMKVSplitter::get_BaseURL(BSTR* pbstrBaseURL) { return NotInTheFile(pbstrBaseURL); }
STDMETHODIMP QuorMKVSplitter::get_LogoURL(BSTR* pbstrLogoURL) { return NotInTheFile(pbstrLogoURL); }
STDMETHODIMP QuorMKVSplitter::get_LogoIconURL(BSTR* pbstrLogoURL) { return NotInTheFile(pbstrLogoURL); }
STDMETHODIMP QuorMKVSplitter::get_WatermarkURL(BSTR* pbstrWatermarkURL) { return NotInTheFile(pbstrWatermarkURL); }
STDMETHODIMP QuorMKVSplitter::get_MoreInfoURL(BSTR* pbstrMoreInfoURL) { return NotInTheFile(pbstrMoreInfoURL); }
STDMETHODIMP QuorMKVSplitter::get_MoreInfoBannerImage(BSTR* pbstrMoreInfoBannerImage) {
    return NotInTheFile(pbstrMoreInfoBannerImage);
}
STDMETHODIMP QuorMKVSplitter::get_MoreInfoBannerURL(BSTR* pbstrMoreInfoBannerURL) { return NotInTheFile(pbstrMoreInfoBannerURL); }
STDMETHODIMP QuorMKVSplitter::get_MoreInfoText(BSTR* pbstrMoreInfoText) { return NotInTheFile(pbstrMoreInfoText); }
