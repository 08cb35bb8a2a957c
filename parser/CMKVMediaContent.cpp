/*
 * Hands out the file's descriptive texts through one shared routine, Copy, to which each getter
 * passes the members holding its text and its presence flag.
 */
#include "CMKVMediaContent.h"

HRESULT CMKVMediaContent::Copy(CMKVParser* parser, std::u16string SegmentMetadata::*text, bool SegmentMetadata::*given,
                               BSTR* out) {
    if (out == nullptr) return E_POINTER;
    if (parser == nullptr || parser->GetDemux() == nullptr) return E_FAIL;
    const SegmentMetadata& metadata = parser->GetDemux()->GetMetadata();
    // The flag, not the text's length, decides: a value that is present but empty still succeeds
    // with an empty BSTR. On any failure the caller's pointer stays untouched.
    if (!(metadata.*given)) return E_NOTIMPL;
    const std::u16string& value = metadata.*text;
    BSTR copy = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(value.data()), static_cast<UINT>(value.size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    *out = copy;
    return S_OK;
}

HRESULT CMKVMediaContent::GetTitle(CMKVParser* parser, BSTR* title) {
    return Copy(parser, &SegmentMetadata::Title, &SegmentMetadata::HasTitle, title);
}

HRESULT CMKVMediaContent::GetAuthorName(CMKVParser* parser, BSTR* author) {
    return Copy(parser, &SegmentMetadata::Author, &SegmentMetadata::HasAuthor, author);
}

HRESULT CMKVMediaContent::GetCopyright(CMKVParser* parser, BSTR* copyright) {
    return Copy(parser, &SegmentMetadata::Copyright, &SegmentMetadata::HasCopyright, copyright);
}
