#pragma once
// The methods behind IAMMediaContent: the Segment Info's Title and the
// author (ARTIST) and copyright of the file's global tags, each as a BSTR
// the caller frees (SysFreeString). E_POINTER for a null out pointer;
// E_FAIL without a parser; E_NOTIMPL when the file does not give the
// value; E_OUTOFMEMORY.

#include "CMKVParser.h"

class CMKVMediaContent {
public:
    static HRESULT GetTitle(CMKVParser* parser, BSTR* title);
    static HRESULT GetAuthorName(CMKVParser* parser, BSTR* author);
    static HRESULT GetCopyright(CMKVParser* parser, BSTR* copyright);

private:
    static HRESULT Copy(CMKVParser* parser, std::u16string SegmentMetadata::*text, bool SegmentMetadata::*given, BSTR* out);
};
