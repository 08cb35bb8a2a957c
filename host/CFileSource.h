#pragma once
// A file source filter: one output pin "Output" offering MEDIATYPE_Stream
// and IAsyncReader over the file named by IFileSourceFilter::Load. Request
// reads at once, on the caller's thread, or (SetReadingThread) queues the
// read for a thread of the pin's own, which reads in request order while
// the caller goes on, as an overlapped reader does; WaitForNext hands the
// completed requests out in that order. Reads are positional (ReadOnlyFile),
// so that SyncRead and SyncReadAligned from any thread share no file position.

#include "CBaseFilter.h"
#include "CBasePin.h"
#include "CGenericList.h"
#include "ReadOnlyFile.h"

class CFileSource;

class CFileSourcePin : public CBasePin, public IAsyncReader {
public:
    CFileSourcePin(CFileSource* filter, CCritSec* lock, HRESULT* result);
    ~CFileSourcePin() override;  // ends the reading thread; requests still queued are dropped

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // MEDIATYPE_Stream of any subtype.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override;

    // The preferred allocator if it takes the properties, else a standard
    // one; alignment raised to at least 1 byte.
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) override;
    // Reads the byte range the sample's times give (bytes × UNITS) at once,
    // or queues the read for the source's thread. VFW_E_WRONG_STATE while
    // flushing; the GetTime failure for a sample without times. The sample
    // is not referenced: the caller keeps it until WaitForNext hands it back.
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    // The oldest request once read: S_OK, S_FALSE for a short read at the end
    // of the file, E_FAIL on an I/O error. While flushing it does not wait for
    // the disk: each sample not yet handed back comes with VFW_E_WRONG_STATE
    // (those still queued unread; only a read already in progress is let
    // finish first), then a null sample with VFW_E_WRONG_STATE.
    // VFW_E_TIMEOUT when nothing was completed in time.
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    // S_FALSE (and a shorter actual length) at the end of the file.
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    // IPin and IAsyncReader share these slots; an output pin is never asked
    // to flush as a pin, so they are the reader's: queued and later requests
    // fail with VFW_E_WRONG_STATE until EndFlush, and WaitForNext waits for
    // nothing but a read already in progress.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // See CFileSource::SetReadingThread.
    void SetReadingThread(BOOL readingThread) { m_bReadingThread = readingThread; }

private:
    enum class RequestState { Queued, Reading, Done };
    struct Pending {
        IMediaSample* Sample;
        DWORD_PTR User;
        HRESULT Result;
        RequestState State;
    };

    static DWORD WINAPI InitialReadProc(LPVOID parameter);
    // The reading thread: takes the queued requests in order until told to exit.
    DWORD ReadProc();
    // Under m_RequestLock: starts the reading thread if it is not running.
    HRESULT StartReading();
    // Under m_RequestLock: the oldest request not yet taken by the reading thread.
    Pending* NextQueued() const;

    CFileSource* m_pSource;
    CCritSec m_RequestLock;
    // Every request not yet handed back, oldest first: those done, at most
    // one being read, then those queued (one thread reads them in order).
    CGenericList<Pending> m_Requests;
    // Semaphores: one count per request (and for the exit) for the reading
    // thread; one per completion and per flush for a waiter. A count left
    // over only makes its thread look once more.
    HANDLE m_hQueued = nullptr;
    HANDLE m_hCompleted = nullptr;
    HANDLE m_hReadThread = nullptr;
    BOOL m_bExit = FALSE;
    BOOL m_bFlushing = FALSE;
    BOOL m_bReadingThread = FALSE;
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

    // Opens the file; E_FAIL when it cannot be opened or is not a regular
    // file, E_OUTOFMEMORY, VFW_E_ALREADY_CONNECTED once loaded.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    // A task-allocated copy of the name; E_FAIL before Load.
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // Reads up to `length` bytes at `position`, from any thread; the count
    // read, or -1 on an I/O error.
    LONG ReadAt(LONGLONG position, LONG length, BYTE* buffer);
    LONGLONG FileLength() const { return m_File.Length(); }
    // Whether Request leaves the read to a thread of the source's own, before
    // any request. Off by default: on a file in the page cache, handing each
    // read to a thread and its completion back cost more processor time than
    // reading beside the parse saved, and the system reads ahead from disk anyway.
    void SetReadingThread(BOOL readingThread) { m_pPin->SetReadingThread(readingThread); }

private:
    CCritSec m_Lock;
    CFileSourcePin* m_pPin = nullptr;
    ReadOnlyFile m_File;
    WCHAR* m_pFileName = nullptr;
};
