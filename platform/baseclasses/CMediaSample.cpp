/*
 * Holds one media buffer's pointer and lengths together with its times, flags and optional media
 * type. A sample is reused: when its last reference goes, Release resets it and returns it to its
 * allocator instead of deleting it. Validity lives in m_dwFlags, which the getters test before
 * they report a time or a type, so clearing the flags is enough to make old times unreadable. The
 * buffer memory is not freed here, but the media type copy belongs to the sample.
 */
#include "CMediaSample.h"

#include "CBaseAllocator.h"
#include "CMediaType.h"

// The result is written only on failure, so the caller must set it to a success code beforehand.
CMediaSample::CMediaSample(LPCTSTR, CBaseAllocator* allocator, HRESULT* result, LPBYTE buffer, LONG length)
    : m_pBuffer(buffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(allocator) {
    if (length < 0 && result != nullptr) {
        *result = VFW_E_BUFFER_OVERFLOW;
    }
}

CMediaSample::~CMediaSample() {
    if (m_pMediaType != nullptr) {
        DeleteMediaType(m_pMediaType);
    }
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IMediaSample || riid == IID_IUnknown) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
        // A sample comes back from the allocator clean.
        if (m_dwFlags & AM_SAMPLE_TYPECHANGED) {
            // Frees the type copy now, so that it does not stay with the sample while it waits for
            // its next use.
            SetMediaType(nullptr);
        }
        // Must come before ReleaseBuffer, because from then on the allocator may give the sample
        // to another thread. The count to return is held in a local for the same reason.
        m_dwFlags = 0;
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(count);
}

// Points the sample at other memory and marks all of it as valid data, so a shorter payload needs
// SetActualDataLength afterwards.
HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
    if (length < 0) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    m_pBuffer = buffer;
    m_cbBuffer = length;
    m_lActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == nullptr) {
        return E_POINTER;
    }
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) {
        return E_POINTER;
    }
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    *pTimeStart = m_Start;
    // With only a start time set, the end is made up as one unit later: a start of 500 gives 501.
    // VFW_S_NO_STOP_TIME is a success code, so a caller that tests only for failure will take that
    // end as real.
    if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

// Two nulls clear both times, a start alone drops any earlier stop time, and a stop without a
// start is refused.
STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr) {
        if (pTimeEnd != nullptr) {
            return E_POINTER;
        }
        m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd == nullptr) {
        m_dwFlags &= ~AM_SAMPLE_STOPVALID;
    } else {
        m_End = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

namespace {

// S_FALSE also passes SUCCEEDED, so callers of the Is methods must compare with S_OK.
HRESULT FlagResult(DWORD flags, DWORD flag) { return (flags & flag) ? S_OK : S_FALSE; }

void SetFlag(DWORD& flags, DWORD flag, BOOL on) {
    if (on) {
        flags |= flag;
    } else {
        flags &= ~flag;
    }
}

}  // namespace

STDMETHODIMP CMediaSample::IsSyncPoint() { return FlagResult(m_dwFlags, AM_SAMPLE_SPLICEPOINT); }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    SetFlag(m_dwFlags, AM_SAMPLE_SPLICEPOINT, bIsSyncPoint);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return FlagResult(m_dwFlags, AM_SAMPLE_PREROLL); }

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    SetFlag(m_dwFlags, AM_SAMPLE_PREROLL, bIsPreroll);
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    // The data can fill the buffer but not exceed it: with a 4096-byte buffer, 0 to 4096 are
    // accepted and 4097 is refused, leaving the old length.
    if (length < 0 || length > m_cbBuffer) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    m_lActual = length;
    return S_OK;
}

// Hands out a fresh copy, which the caller must free with DeleteMediaType. S_FALSE with a null
// pointer means that this sample carries no type change.
STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == nullptr) {
        return E_POINTER;
    }
    *ppMediaType = nullptr;
    if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || m_pMediaType == nullptr) {
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Keeps AM_SAMPLE_TYPECHANGED in step with m_pMediaType: set when a copy is held, cleared when
// there is none.
STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (m_pMediaType != nullptr) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (pMediaType == nullptr) {
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (m_pMediaType == nullptr) {
        // The previous type is already freed at this point, so a failed copy leaves the sample
        // without a type rather than with the old one.
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return FlagResult(m_dwFlags, AM_SAMPLE_DATADISCONTINUITY); }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    SetFlag(m_dwFlags, AM_SAMPLE_DATADISCONTINUITY, bDiscontinuity);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) {
        return E_POINTER;
    }
    // This flag shares m_dwFlags with the AM_SAMPLE flags, so the reset in Release invalidates the
    // media times too.
    if (!(m_dwFlags & Sample_MediaTimeValid)) {
        return VFW_E_MEDIA_TIME_NOT_SET;
    }
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

// Unlike SetTime, a start needs an end here, and a null start clears the times whatever the end
// pointer is. The null check precedes the writes, so a refused call leaves the old pair intact.
STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    if (pTimeEnd == nullptr) {
        return E_POINTER;
    }
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}
