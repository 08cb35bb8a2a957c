#pragma once
// The methods behind IMKVAttachments: the file's AttachedFiles as the
// demultiplexer listed them, and their data read through the filter's byte
// source when asked for. What became of each font (handed to GDI or not) is
// the filter's to say: it passes its verdict in. The filter forwards each
// call with its current parser (null when it has none); every method then
// returns E_FAIL, after E_POINTER for a null out pointer. Results as
// include/IMKVAttachments.h declares them.

#include <string>

#include "CMKVParser.h"
#include "../include/IMKVAttachments.h"

// What the filter did with one attachment: MKV_FONT_NONE for one that is not
// a font; for a font not handed to GDI, why in plain words.
struct FontVerdict {
    uint32_t State = MKV_FONT_NONE;
    std::string Reason;
};

class CMKVAttachments {
public:
    static HRESULT GetAttachmentCount(const CMKVParser* parser, int32_t* count);
    static HRESULT GetAttachment(const CMKVParser* parser, int32_t index, const FontVerdict& verdict,
                                 MKV_ATTACHMENT_FACTS* facts);
    static HRESULT GetAttachmentString(const CMKVParser* parser, int32_t index, int32_t which, const FontVerdict& verdict,
                                       LPWSTR* text);
    // Through `stream`, the byte source the file was opened with.
    static HRESULT ReadAttachment(const CMKVParser* parser, QuorMP::InputStream* stream, int32_t index, uint64_t offset,
                                  uint32_t count, BYTE* buffer, uint32_t* read);
};
