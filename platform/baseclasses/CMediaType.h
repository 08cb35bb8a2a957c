#pragma once
// A media type that owns its format block: AM_MEDIA_TYPE with the SDK base
// classes' CMediaType interface, and the helpers that copy and free plain
// AM_MEDIA_TYPE structures.

#include "DirectShowSdk.h"

class CMediaType : public AM_MEDIA_TYPE {
public:
    // All zero but bFixedSizeSamples TRUE and lSampleSize 1; no format block.
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& type);  // copies the format block
    CMediaType(const CMediaType& type);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& type);
    CMediaType& operator=(const AM_MEDIA_TYPE& type);
    // Equal major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& type) const;
    bool operator!=(const CMediaType& type) const { return !(*this == type); }

    // Copies `type` with its format block; E_OUTOFMEMORY when the block
    // cannot be allocated (this type is then left without one).
    HRESULT Set(const CMediaType& type);
    HRESULT Set(const AM_MEDIA_TYPE& type);

    BOOL IsValid() const { return majortype != GUID_NULL ? TRUE : FALSE; }
    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* type) { majortype = *type; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* type) { formattype = *type; }

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG size);  // 0 makes the samples variable-sized
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the format block with a copy of `length` bytes at `format`.
    BOOL SetFormat(const BYTE* format, ULONG length);
    // A new zero-filled format block of `length` bytes, replacing any other;
    // nullptr when it cannot be allocated.
    BYTE* AllocFormatBuffer(ULONG length);
    // Grows or shrinks the block, keeping its first bytes; nullptr (and the
    // old block kept) when it cannot be allocated.
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();
    void InitMediaType();

    // True when every member that `partial` specifies (not GUID_NULL, a
    // format block present) equals this type's.
    BOOL MatchesPartial(const CMediaType* partial) const;
    BOOL IsPartiallySpecified() const;
};

// Frees the format block and releases pUnk; the structure itself stays.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& type);
// Copies `source` into `target` (which holds no block), format block included.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A task-allocated copy of `source`; nullptr when memory runs out.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* source);
// Frees a structure made by CreateMediaType, with its format block.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* type);
