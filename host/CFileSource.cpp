/*
 * Serves the bytes of one file to a downstream reader through a filter with a single output pin.
 * Load opens the file, and both the synchronous reads and the requested ones end in
 * CFileSource::ReadAt. A request stays in m_Requests from Request until WaitForNext hands it back,
 * and its state says how far the read has got. The list, the states and the flush and exit flags
 * are guarded by m_RequestLock; the two semaphores only wake threads, which then decide by the
 * list and the flags. The choice made with SetReadingThread has to be settled before the first
 * request.
 */
#include "CFileSource.h"

#include <new>

#include "CAutoLock.h"
#include "CMemAllocator.h"
#include "ReferenceTime.h"
#include "WidePath.h"
#include "WideString.h"

namespace {

// The largest LONG, so that ReleaseSemaphore does not fail on a full count. Counts can pile up,
// because WaitForNext hands out a request that is already done without taking the count of its
// completion.
constexpr LONG semaphoreMaximum = 0x7FFFFFFF;

// {3A1D9E7C-0F4B-4C55-9D1E-6B2A8F0C7E41}: the host's file source, not registered anywhere.
constexpr CLSID CLSID_QuorHostFileSource = {0x3A1D9E7C, 0x0F4B, 0x4C55, {0x9D, 0x1E, 0x6B, 0x2A, 0x8F, 0x0C, 0x7E, 0x41}};

}  // namespace

CFileSourcePin::CFileSourcePin(CFileSource* filter, CCritSec* lock, HRESULT* result)
    : CBasePin(NAME("File source output"), filter, lock, result, QUOR_WIDE("Output"), PINDIR_OUTPUT), m_pSource(filter) {
    // Both counts start at 0, so the reading thread and a waiter sleep until something is
    // released.
    m_hQueued = CreateSemaphore(nullptr, 0, semaphoreMaximum, nullptr);
    m_hCompleted = CreateSemaphore(nullptr, 0, semaphoreMaximum, nullptr);
    if ((m_hQueued == nullptr || m_hCompleted == nullptr) && result != nullptr) {
        *result = E_OUTOFMEMORY;
    }
}

CFileSourcePin::~CFileSourcePin() {
    // The flag is set under the lock before the count is released, so the thread woken by that
    // count finds it. The wait has to end before the list and the handles go, since the thread may
    // still be storing the result of a read in its request.
    if (m_hReadThread != nullptr) {
        {
            CAutoLock lock(&m_RequestLock);
            m_bExit = TRUE;
        }
        ReleaseSemaphore(m_hQueued, 1, nullptr);
        WaitForSingleObject(m_hReadThread, INFINITE);
        CloseHandle(m_hReadThread);
    }
    while (Pending* pending = m_Requests.RemoveHead()) {
        delete pending;
    }
    if (m_hQueued != nullptr) {
        CloseHandle(m_hQueued);
    }
    if (m_hCompleted != nullptr) {
        CloseHandle(m_hCompleted);
    }
}

DWORD WINAPI CFileSourcePin::InitialReadProc(LPVOID parameter) {
    return static_cast<CFileSourcePin*>(parameter)->ReadProc();
}

HRESULT CFileSourcePin::StartReading() {
    if (m_hReadThread != nullptr) {
        return S_OK;
    }
    // The new thread sleeps at first: Request, which holds the lock here, adds its entry and only
    // then releases a count.
    m_hReadThread = CreateThread(nullptr, 0, InitialReadProc, this, 0, nullptr);
    return m_hReadThread != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Passes over requests that are done but not yet collected. The first Queued one from the head is
// the oldest, which keeps the reads in request order.
CFileSourcePin::Pending* CFileSourcePin::NextQueued() const {
    for (POSITION position = m_Requests.GetHeadPosition(); position != nullptr;) {
        Pending* pending = m_Requests.GetNext(position);
        if (pending->State == RequestState::Queued) {
            return pending;
        }
    }
    return nullptr;
}

DWORD CFileSourcePin::ReadProc() {
    for (;;) {
        WaitForSingleObject(m_hQueued, INFINITE);
        Pending* pending = nullptr;
        {
            CAutoLock lock(&m_RequestLock);
            // The exit flag is looked at before the queue, so requests still queued stay in the
            // list for the destructor to delete.
            if (m_bExit) {
                return 0;
            }
            pending = NextQueued();
            // During a flush WaitForNext may take a queued request whose count is still here. The
            // thread then finds nothing to read and sleeps again.
            if (pending == nullptr) {
                continue;
            }
            if (m_bFlushing) {
                pending->State = RequestState::Done;  // cancelled unread
                pending->Result = VFW_E_WRONG_STATE;
                ReleaseSemaphore(m_hCompleted, 1, nullptr);
                continue;
            }
            // Marks the request as taken. WaitForNext removes Done requests and, in a flush,
            // Queued ones, but not one in this state, so the pointer stays valid while the lock is
            // released for the read.
            pending->State = RequestState::Reading;
        }
        // Read outside the lock, so that Request, WaitForNext and BeginFlush never wait for the disk.
        HRESULT hr = SyncReadAligned(pending->Sample);
        CAutoLock lock(&m_RequestLock);
        pending->State = RequestState::Done;
        pending->Result = hr;
        ReleaseSemaphore(m_hCompleted, 1, nullptr);
    }
}

STDMETHODIMP CFileSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IAsyncReader) {
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFileSourcePin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) {
        return E_POINTER;
    }
    return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

// One type is offered, at position 0; GetCurFile reports the same one.
HRESULT CFileSourcePin::GetMediaType(int position, CMediaType* pMediaType) {
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Stream);
    pMediaType->SetSubtype(&GUID_NULL);
    return S_OK;
}

STDMETHODIMP CFileSourcePin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                              IMemAllocator** ppActual) {
    return AgreeReaderAllocator(pPreferred, pProps, ppActual);
}

STDMETHODIMP CFileSourcePin::SyncReadAligned(IMediaSample* pSample) {
    if (pSample == nullptr) {
        return E_POINTER;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    HRESULT hr = pSample->GetTime(&start, &stop);
    if (FAILED(hr)) {
        return hr;
    }
    // The sample's times are byte positions multiplied by UNITS: times of 4096 × UNITS and 12288 ×
    // UNITS give position 4096 and 8192 bytes wanted.
    LONGLONG position = start / UNITS;
    LONGLONG wanted = (stop - start) / UNITS;
    // The upper bound keeps the read within the sample's buffer and also makes the cast to LONG
    // below lossless.
    if (position < 0 || wanted < 0 || wanted > pSample->GetSize()) {
        return E_INVALIDARG;
    }
    BYTE* buffer = nullptr;
    pSample->GetPointer(&buffer);
    LONG read = m_pSource->ReadAt(position, static_cast<LONG>(wanted), buffer);
    if (read < 0) {
        return E_FAIL;
    }
    pSample->SetActualDataLength(read);
    return read == wanted ? S_OK : S_FALSE;
}

// The times are checked before anything is listed, so a sample without them fails here and does
// not reach WaitForNext. A failed read is not reported here: its result is kept in the request and
// comes out of WaitForNext.
STDMETHODIMP CFileSourcePin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    if (pSample == nullptr) {
        return E_POINTER;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    HRESULT hr = pSample->GetTime(&start, &stop);
    if (FAILED(hr)) {
        return hr;
    }
    Pending* pending = nullptr;
    {
        CAutoLock lock(&m_RequestLock);
        if (m_bFlushing) {
            return VFW_E_WRONG_STATE;
        }
        if (m_bReadingThread) {
            hr = StartReading();
            if (FAILED(hr)) {
                return hr;
            }
        }
        // A read done on this thread is listed as Reading from the start. Were it Queued,
        // WaitForNext could hand it back and delete it during a flush while the code below still
        // writes to it.
        const RequestState state = m_bReadingThread ? RequestState::Queued : RequestState::Reading;
        pending = new (std::nothrow) Pending{pSample, dwUser, S_OK, state};
        if (pending == nullptr || m_Requests.AddTail(pending) == nullptr) {
            delete pending;
            return E_OUTOFMEMORY;
        }
        if (m_bReadingThread) {
            ReleaseSemaphore(m_hQueued, 1, nullptr);
            return S_OK;
        }
    }
    // Read here, outside the lock, as the reading thread would: a flush
    // meanwhile waits for this read as for the thread's.
    hr = SyncReadAligned(pSample);
    CAutoLock lock(&m_RequestLock);
    pending->State = RequestState::Done;
    pending->Result = hr;
    ReleaseSemaphore(m_hCompleted, 1, nullptr);
    return S_OK;
}

STDMETHODIMP CFileSourcePin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
    if (ppSample == nullptr || pdwUser == nullptr) {
        return E_POINTER;
    }
    *ppSample = nullptr;
    *pdwUser = 0;
    // The list is looked at before each wait, so a finished request is returned even with a
    // time-out of 0. Only the head counts: a later request that is done first waits for its turn.
    for (;;) {
        {
            CAutoLock lock(&m_RequestLock);
            Pending* oldest = m_Requests.GetHead();
            if (oldest == nullptr && m_bFlushing) {
                return VFW_E_WRONG_STATE;
            }
            // While flushing, what is still queued comes back unread.
            if (oldest != nullptr && (oldest->State == RequestState::Done ||
                                      (m_bFlushing && oldest->State == RequestState::Queued))) {
                m_Requests.RemoveHead();
                *ppSample = oldest->Sample;
                *pdwUser = oldest->User;
                // In a flush even a finished read is reported as VFW_E_WRONG_STATE, and its own
                // result is dropped.
                HRESULT result = m_bFlushing ? VFW_E_WRONG_STATE : oldest->Result;
                delete oldest;
                return result;
            }
        }
        // Nothing completed yet; while flushing only a read in progress is waited for.
        if (WaitForSingleObject(m_hCompleted, dwTimeout) != WAIT_OBJECT_0) {
            return VFW_E_TIMEOUT;
        }
    }
}

STDMETHODIMP CFileSourcePin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    // A null buffer is accepted when the length is 0.
    if (pBuffer == nullptr && lLength > 0) {
        return E_POINTER;
    }
    if (llPosition < 0 || lLength < 0) {
        return E_INVALIDARG;
    }
    LONG read = m_pSource->ReadAt(llPosition, lLength, pBuffer);
    if (read < 0) {
        return E_FAIL;
    }
    return read == lLength ? S_OK : S_FALSE;
}

STDMETHODIMP CFileSourcePin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    if (pTotal == nullptr || pAvailable == nullptr) {
        return E_POINTER;
    }
    *pTotal = m_pSource->FileLength();
    *pAvailable = *pTotal;
    return S_OK;
}

STDMETHODIMP CFileSourcePin::BeginFlush() {
    CAutoLock lock(&m_RequestLock);
    // No read is cancelled here. The flag makes Request refuse, and both WaitForNext and the
    // reading thread give up what is still queued.
    m_bFlushing = TRUE;
    ReleaseSemaphore(m_hCompleted, 1, nullptr);  // wakes a waiter to see the flush
    return S_OK;
}

STDMETHODIMP CFileSourcePin::EndFlush() {
    CAutoLock lock(&m_RequestLock);
    // A request that is still queued now has its count left in m_hQueued, so the thread reads it
    // as usual.
    m_bFlushing = FALSE;
    return S_OK;
}

CFileSource::CFileSource(LPUNKNOWN outer, HRESULT* result)
    : CBaseFilter(NAME("Quor host file source"), outer, &m_Lock, CLSID_QuorHostFileSource, result) {
    m_pPin = new (std::nothrow) CFileSourcePin(this, &m_Lock, result);
    if (m_pPin == nullptr && result != nullptr) {
        *result = E_OUTOFMEMORY;
    }
}

CFileSource::~CFileSource() {
    // The pin goes first: its destructor waits for the reading thread, which reads through m_File.
    // Members such as m_File are destroyed after this body.
    delete m_pPin;
    delete[] m_pFileName;
}

CUnknown* WINAPI CFileSource::CreateInstance(LPUNKNOWN outer, HRESULT* result) {
    return new (std::nothrow) CFileSource(outer, result);
}

STDMETHODIMP CFileSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IFileSourceFilter) {
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CFileSource::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

STDMETHODIMP CFileSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    if (pszFileName == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(&m_Lock);
    if (m_File.IsOpen()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    size_t nameLength = WideLength(pszFileName) + 1;
    // Allocated before the file is opened, so that running out of memory leaves it closed and Load
    // can be called again.
    WCHAR* name = new (std::nothrow) WCHAR[nameLength];
    if (name == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::filesystem::path path;
    if (!PathFromWide(pszFileName, &path) || !m_File.Open(path)) {
        delete[] name;
        return E_FAIL;
    }
    WideCopy(name, nameLength, pszFileName);
    // Set only once the file is open; until then GetCurFile answers E_FAIL.
    m_pFileName = name;
    return S_OK;
}

STDMETHODIMP CFileSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (ppszFileName == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(&m_Lock);
    *ppszFileName = nullptr;
    if (m_pFileName == nullptr) {
        return E_FAIL;
    }
    *ppszFileName = WideDuplicateTask(m_pFileName);
    if (*ppszFileName == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The type reported is the pin's own offer. The one passed to Load is ignored.
    if (pmt != nullptr) {
        CMediaType type;
        m_pPin->GetMediaType(0, &type);
        return CopyMediaType(pmt, &type);
    }
    return S_OK;
}

LONG CFileSource::ReadAt(LONGLONG position, LONG length, BYTE* buffer) { return m_File.ReadAt(position, length, buffer); }
