#pragma once
// A sample of an allocator: a buffer with times, flags and an optional media
// type. Its last Release resets the properties and returns it to the
// allocator (ReleaseBuffer) instead of deleting it.

#include "DirectShowSdk.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
public:
    // `buffer` of `length` bytes is not owned; the allocator provides it.
    CMediaSample(LPCTSTR name, CBaseAllocator* allocator, HRESULT* result, LPBYTE buffer = nullptr, LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Points the sample at other memory; the actual length becomes `length`.
    HRESULT SetPointer(BYTE* buffer, LONG length);

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    // VFW_E_SAMPLE_TIME_NOT_SET without a start; VFW_S_NO_STOP_TIME (stop = start + 1) without a stop.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // A null start clears both times; a null end sets the start alone.
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    // VFW_E_BUFFER_OVERFLOW for a length outside 0 .. GetSize().
    STDMETHODIMP SetActualDataLength(LONG length) override;
    // S_FALSE (and nullptr) when the type did not change; the caller frees the copy (DeleteMediaType).
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

protected:
    friend class CBaseAllocator;
    friend class CSampleList;

    // AM_SAMPLE_ flags, plus the media-time flag that has no public name.
    static constexpr DWORD Sample_MediaTimeValid = 0x20;

    DWORD m_dwFlags = 0;
    BYTE* m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext = nullptr;  // the allocator's free list
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    LONG volatile m_cRef = 0;
};
