#pragma once
// The IAsyncReader of a file the filter opens itself, read-only, for a
// segment another file links to: the same reader interface as the input
// pin's, so that CPullPin and MSInputStream read it as they read the
// upstream filter's. No thread of its own: each Request is read at once on
// the caller's thread, and WaitForNext hands the requests back in the order
// they were made. Reads are positional (ReadOnlyFile).
//
// Threads: every method may be called from any thread at any time (the
// reader thread requesting while the graph thread flushes, or reads
// synchronously for the header). Reads run outside the lock that guards the
// requests, so BeginFlush and WaitForNext never wait for the disk, only
// WaitForNext for a read another thread has in progress.

#include <deque>

#include "CCritSec.h"
#include "CUnknown.h"
#include "ReadOnlyFile.h"

class CLinkedFileReader : public CUnknown, public IAsyncReader {
public:
    // Opens `path` (the face's WCHAR path, as SourceFileName holds it) and
    // hands out the reader with one reference. E_POINTER for a null argument;
    // E_FAIL when the file does not exist, cannot be opened for reading, is
    // not a regular file or its name has no form on this system;
    // E_OUTOFMEMORY. *reader is null on failure.
    static HRESULT Open(LPCWSTR path, IAsyncReader** reader);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The preferred allocator if it takes the properties, else a standard
    // memory allocator; the alignment raised to at least 1 byte (a file reads
    // at any byte). The properties' failure when neither takes them.
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) override;
    // Reads the byte range the sample's times give (bytes × UNITS) into it
    // at once. The sample is not referenced: the caller keeps it until
    // WaitForNext hands it back. Refused, and not handed back: E_POINTER;
    // VFW_E_SAMPLE_TIME_NOT_SET without both times; E_INVALIDARG for a
    // negative or reversed range or one larger than the sample;
    // HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) for a start at or past the end of
    // the file; VFW_E_WRONG_STATE while flushing; E_OUTOFMEMORY.
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    // The oldest request not yet handed back, with its cookie: S_OK; S_FALSE
    // for a short read at the end of the file, its stop time then moved to
    // the end of what was read (Microsoft's rounding down of a stop past the
    // end); E_FAIL when the system failed the read. While flushing, each one
    // comes back with VFW_E_WRONG_STATE, then a null sample with
    // VFW_E_WRONG_STATE. With nothing to hand back, it waits up to
    // `dwTimeout` ms for a Request or a flush on another thread, then
    // VFW_E_TIMEOUT with a null sample. E_POINTER for a null argument.
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    // The sample's range read now, as a Request is; S_FALSE (and a shorter
    // actual length and stop time) at the end of the file, 0 bytes at or
    // beyond it. The failures of Request but the end and the flush.
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    // S_OK with every byte, S_FALSE when the file ends first (the buffer
    // holds what exists); E_INVALIDARG for a negative position or length,
    // E_POINTER for a null buffer and a length above 0, E_FAIL when the
    // system failed the read.
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    // The file's length taken when it was opened, as both; E_POINTER.
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    // From BeginFlush until EndFlush, requests are refused and WaitForNext
    // hands back what is outstanding failed, then a null sample (Microsoft's
    // IAsyncReader flush). Requests not collected by EndFlush come back
    // after it with their own results.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    CLinkedFileReader();
    ~CLinkedFileReader() override;

    struct Pending {
        IMediaSample* Sample;
        DWORD_PTR User;
        HRESULT Result;
        bool Done;  // false while a Request on some thread is still reading it
    };

    // Checks the sample's range; its start and length in bytes.
    static HRESULT RangeOf(IMediaSample* sample, LONGLONG* position, LONG* length);
    // Reads the range RangeOf gave into the sample, cut at the end of the
    // file; the sample's length and stop time say what was read.
    HRESULT ReadInto(IMediaSample* sample, LONGLONG position, LONG length);

    ReadOnlyFile File;
    CCritSec RequestLock;
    // Every request not yet handed back, oldest first (under RequestLock).
    std::deque<Pending> Requests;
    bool Flushing = false;  // under RequestLock
    // Set when a request completes or a flush begins; reset under
    // RequestLock by a waiter that found nothing to hand back.
    HANDLE Changed = nullptr;
};
