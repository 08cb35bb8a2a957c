#pragma once
// A file source filter: one output pin "Output" offering MEDIATYPE_Stream
// and IAsyncReader over the file named by IFileSourceFilter::Load. Reads are
// synchronous; Request completes at once and WaitForNext hands the results
// out in order.

#include <cstdio>

#include "CBaseFilter.h"
#include "CBasePin.h"
#include "CGenericList.h"

class CFileSource;

class CFileSourcePin : public CBasePin, public IAsyncReader {
public:
    CFileSourcePin(CFileSource* filter, CCritSec* lock, HRESULT* result);
    ~CFileSourcePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // MEDIATYPE_Stream of any subtype.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override;

    // The preferred allocator if it takes the properties, else a standard
    // one; alignment raised to at least 1 byte.
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) override;
    // The sample's times give the byte range (bytes × UNITS).
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    // VFW_E_TIMEOUT, or VFW_E_WRONG_STATE while flushing with nothing completed.
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    // S_FALSE (and a shorter actual length) at the end of the file.
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    // IPin and IAsyncReader share these slots; an output pin is never asked
    // to flush as a pin, so they are the reader's: pending and future
    // WaitForNext calls fail until EndFlush.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    struct Completed {
        IMediaSample* Sample;
        DWORD_PTR User;
        HRESULT Result;
    };
    CFileSource* m_pSource;
    CCritSec m_RequestLock;
    CGenericList<Completed> m_Completed;
    HANDLE m_hCompleted = nullptr;  // a semaphore: one count per completed request or flush wake-up
    BOOL m_bFlushing = FALSE;
};

class CFileSource : public CBaseFilter, public IFileSourceFilter {
public:
    CFileSource(LPUNKNOWN outer, HRESULT* result);
    ~CFileSource() override;

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* result);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // Opens the file; E_FAIL when it cannot be opened, E_OUTOFMEMORY, VFW_E_ALREADY_CONNECTED once loaded.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    // A task-allocated copy of the name; E_FAIL before Load.
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // Reads up to `length` bytes at `position`; the count read, or -1 on an I/O error.
    LONG ReadAt(LONGLONG position, LONG length, BYTE* buffer);
    LONGLONG FileLength() const { return m_FileLength; }

private:
    CCritSec m_Lock;
    CCritSec m_FileLock;
    CFileSourcePin* m_pPin = nullptr;
    std::FILE* m_pFile = nullptr;
    LONGLONG m_FileLength = 0;
    WCHAR* m_pFileName = nullptr;
};
