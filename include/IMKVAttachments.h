#pragma once
// The files attached to the open Matroska file (its Attachments: the fonts
// of styled subtitles, cover art, ...), as a player or a subtitle renderer
// reaches them through the splitter's QueryInterface. C++, COM calling
// convention, the methods in their binary slot order.
//
// The Windows DLL also hands every attached font to GDI for the player's
// process alone (AddFontMemResourceEx) while it holds the file, so that a
// subtitle renderer finds the fonts by family name as it finds installed
// ones; GetAttachment says for each font whether it did and, through
// MKV_ATTACHMENT_STRING_FONT_REASON, why not. A renderer that loads fonts
// itself reads them with ReadAttachment.
//
// Attachments are numbered from 0 in file order. Structures carry their size
// in cbSize, set by the caller, and only ever grow at the end. Strings are
// allocated with CoTaskMemAlloc and freed by the caller with CoTaskMemFree;
// an absent one is S_FALSE with a null pointer. Every method returns E_FAIL
// while the filter has no file, E_POINTER for a null pointer and
// E_INVALIDARG for an index out of range or a cbSize too small.

#include <stdint.h>

#ifdef _WIN32
#include <objbase.h>
#define QUOR_MKV_ATTACHMENTS_INTERFACE(iid) MIDL_INTERFACE(iid)
#else
#include "DirectShowSdk.h"
#define QUOR_MKV_ATTACHMENTS_INTERFACE(iid) struct
#endif

// {C685D1D9-6A5B-413A-9C3F-5BB19E55E392}
static const IID IID_IMKVAttachments = {0xC685D1D9, 0x6A5B, 0x413A, {0x9C, 0x3F, 0x5B, 0xB1, 0x9E, 0x55, 0xE3, 0x92}};

// MKV_ATTACHMENT_FACTS.FontState.
enum {
    MKV_FONT_NONE = 0,        // not a font, by its media type and name
    MKV_FONT_HANDED = 1,      // a font, added for the process while the file is loaded
    MKV_FONT_NOT_HANDED = 2,  // a font not handed to GDI: the reason tells why
};

// Strings of GetAttachmentString.
enum {
    MKV_ATTACHMENT_STRING_NAME = 0,         // FileName as stored (it may hold any characters)
    MKV_ATTACHMENT_STRING_MEDIA_TYPE = 1,   // FileMediaType ("font/ttf")
    MKV_ATTACHMENT_STRING_DESCRIPTION = 2,  // FileDescription
    // For a font not handed to GDI, why, in plain English ("its table
    // directory does not lie within its data", "GDI refused it").
    MKV_ATTACHMENT_STRING_FONT_REASON = 3,
};

typedef struct MKV_ATTACHMENT_FACTS {
    uint32_t cbSize;
    uint32_t FontState;  // MKV_FONT_
    uint64_t Size;       // bytes of its data
    uint64_t Uid;        // FileUID; 0 when absent
} MKV_ATTACHMENT_FACTS;

QUOR_MKV_ATTACHMENTS_INTERFACE("C685D1D9-6A5B-413A-9C3F-5BB19E55E392")
IMKVAttachments : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetAttachmentCount(int32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttachment(int32_t index, MKV_ATTACHMENT_FACTS* facts) = 0;
    // An MKV_ATTACHMENT_STRING_ of the attachment, UTF-16. E_INVALIDARG for
    // an unknown `which`; E_OUTOFMEMORY.
    virtual HRESULT STDMETHODCALLTYPE GetAttachmentString(int32_t index, int32_t which, LPWSTR* text) = 0;
    // Copies up to `count` bytes of the attachment's data, from `offset`, to
    // `buffer`, and their number to *read (may be null). The data are read
    // from the file now, through the splitter's source. S_OK when `count`
    // bytes were copied; S_FALSE for fewer at the end of the data (0 at or
    // past its end); E_FAIL when the source cannot be read.
    virtual HRESULT STDMETHODCALLTYPE ReadAttachment(int32_t index, uint64_t offset, uint32_t count, BYTE* buffer,
                                                     uint32_t* read) = 0;
};

#if defined(_WIN32) && defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(IMKVAttachments, 0xC685D1D9, 0x6A5B, 0x413A, 0x9C, 0x3F, 0x5B, 0xB1, 0x9E, 0x55, 0xE3, 0x92)
#endif

#undef QUOR_MKV_ATTACHMENTS_INTERFACE
