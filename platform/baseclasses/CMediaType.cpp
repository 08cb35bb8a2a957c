/*
 * Keeps a media type's format block and pUnk reference owned by exactly one structure. The
 * constructors start from a zeroed base and pass through InitMediaType; copying and assignment go
 * through Set, which drops what is held and then calls CopyMediaType. Format blocks come from the
 * COM task allocator throughout, so the class and the free functions can release each other's
 * blocks. pbFormat and cbFormat are changed as a pair, since comparing and copying trust the
 * length.
 */
#include "CMediaType.h"

#include <cstring>

// Value-initialising the base zeroes its pointers first; InitMediaType frees pbFormat and releases
// pUnk, so it must not meet indeterminate values.
CMediaType::CMediaType() : AM_MEDIA_TYPE() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) : AM_MEDIA_TYPE() {
    InitMediaType();
    if (type != nullptr) majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type) : AM_MEDIA_TYPE() {
    InitMediaType();
    Set(type);
}

CMediaType::CMediaType(const CMediaType& type) : AM_MEDIA_TYPE() {
    InitMediaType();
    Set(type);
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& type) {
    if (&type != this) Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
    if (&type != this) Set(type);
    return *this;
}

// The lengths are compared before the bytes, so memcmp stays inside both blocks, and a length of 0
// skips it. Sample size, the two flags and pUnk are not compared: types that differ only in
// lSampleSize are equal.
bool CMediaType::operator==(const CMediaType& type) const {
    return majortype == type.majortype && subtype == type.subtype && formattype == type.formattype &&
           cbFormat == type.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, type.pbFormat, cbFormat) == 0);
}

// The cast selects the other overload; without it this function would call itself without end.
HRESULT CMediaType::Set(const CMediaType& type) { return Set(static_cast<const AM_MEDIA_TYPE&>(type)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
    if (&type == this) return S_OK;
    // CopyMediaType overwrites pbFormat and pUnk without releasing them, so the old ones have to
    // go first.
    FreeMediaType(*this);
    return CopyMediaType(this, &type);
}

void CMediaType::SetSampleSize(ULONG size) {
    if (size == 0) {
        // lSampleSize keeps its old value here; GetSampleSize reports 0 because it looks at
        // bFixedSizeSamples first.
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
    if (length > 0 && format == nullptr) return FALSE;
    BYTE* block = AllocFormatBuffer(length);
    if (block == nullptr && length > 0) return FALSE;
    if (length > 0) std::memcpy(block, format, length);
    return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    // A block of the same length is cleared and reused, so pointers to it stay valid; any other
    // length moves the block.
    if (length == cbFormat && pbFormat != nullptr) {
        std::memset(pbFormat, 0, length);
        return pbFormat;
    }
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, length);
    // The old block goes only after the new one exists, so a failed allocation leaves the type
    // unchanged.
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (block == nullptr) return nullptr;
    // Growing from 40 to 60 bytes keeps 40 and zeroes 20; shrinking from 40 to 16 keeps 16 and
    // zeroes none. Without an old block, kept is 0 and pbFormat is not read.
    const ULONG kept = cbFormat < length ? cbFormat : length;
    if (kept > 0) std::memcpy(block, pbFormat, kept);
    if (length > kept) std::memset(block + kept, 0, length - kept);
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat != nullptr) CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType() {
    ResetFormatBuffer();
    if (pUnk != nullptr) pUnk->Release();
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    pUnk = nullptr;
}

// GUID_NULL in `partial` acts as a wildcard. The format bytes count only when `partial` names a
// format type, so one that sets just the major type matches whatever subtype and format this type
// has.
BOOL CMediaType::MatchesPartial(const CMediaType* partial) const {
    if (partial == nullptr) return FALSE;
    if (partial->majortype != GUID_NULL && majortype != partial->majortype) return FALSE;
    if (partial->subtype != GUID_NULL && subtype != partial->subtype) return FALSE;
    if (partial->formattype != GUID_NULL) {
        if (formattype != partial->formattype || cbFormat != partial->cbFormat) return FALSE;
        if (cbFormat > 0 && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return FALSE;
    }
    return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const {
    return (majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL) ? TRUE : FALSE;
}

void WINAPI FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.cbFormat != 0 || type.pbFormat != nullptr) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        // Clearing the members makes a second call on the same structure do nothing.
        type.pbFormat = nullptr;
    }
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    if (target == nullptr || source == nullptr) return E_POINTER;
    *target = *source;
    if (source->cbFormat != 0 && source->pbFormat != nullptr) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (target->pbFormat == nullptr) {
            target->cbFormat = 0;
            // The plain assignment copied the pointer without adding a reference; leaving it set
            // would let a later FreeMediaType release the source's reference.
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    if (target->pUnk != nullptr) target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type == nullptr) return nullptr;
    if (source == nullptr) {
        // Without a source the structure is all zero, unlike a default CMediaType, which has
        // fixed-size samples of size 1.
        std::memset(type, 0, sizeof *type);
        return type;
    }
    if (FAILED(CopyMediaType(type, source))) {
        // A failed copy leaves neither a block nor a reference behind, so freeing the structure is
        // enough.
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}
