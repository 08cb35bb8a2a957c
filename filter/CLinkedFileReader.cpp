/*
 * Serves byte ranges of one local file through a queue and through direct reads. Request checks
 * the range, appends an entry, reads into the sample and marks the entry done; WaitForNext removes
 * entries from the front once they are done. SyncReadAligned shares the range check and the read
 * but bypasses the queue, and SyncRead goes straight to the file. The queue and the flush flag are
 * shared under RequestLock, and the Changed event tells waiters to look at them again.
 */
#include "CLinkedFileReader.h"

#include <exception>
#include <new>

#include "CAutoLock.h"
#include "CMemAllocator.h"
#include "ReferenceTime.h"
#include "WidePath.h"

CLinkedFileReader::CLinkedFileReader() : CUnknown(NAME("Linked file reader"), nullptr) {
    // Manual-reset, so one signal can wake several waiters. A constructor cannot return a failure;
    // Open checks the handle instead.
    Changed = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CLinkedFileReader::~CLinkedFileReader() {
    if (Changed != nullptr) {
        CloseHandle(Changed);
    }
}

HRESULT CLinkedFileReader::Open(LPCWSTR path, IAsyncReader** reader) {
    if (reader == nullptr) {
        return E_POINTER;
    }
    *reader = nullptr;
    if (path == nullptr) {
        return E_POINTER;
    }
    std::filesystem::path name;
    if (!PathFromWide(path, &name)) {
        return E_FAIL;
    }
    CLinkedFileReader* opened = new (std::nothrow) CLinkedFileReader();
    if (opened == nullptr || opened->Changed == nullptr) {
        delete opened;
        return E_OUTOFMEMORY;
    }
    if (!opened->File.Open(name)) {
        delete opened;
        return E_FAIL;
    }
    // The object starts with a count of zero, and this adds the caller's reference. It comes last
    // so that the failure paths above can simply delete the object.
    opened->NonDelegatingAddRef();
    *reader = static_cast<IAsyncReader*>(opened);
    return S_OK;
}

STDMETHODIMP CLinkedFileReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IAsyncReader) {
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CLinkedFileReader::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                                 IMemAllocator** ppActual) {
    return AgreeReaderAllocator(pPreferred, pProps, ppActual);
}

// Turns sample times into bytes by dividing by UNITS (10,000,000): times 40,960,000,000 to
// 81,920,000,000 give position 4096 and length 4096.
HRESULT CLinkedFileReader::RangeOf(IMediaSample* sample, LONGLONG* position, LONG* length) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) {
        return hr;
    }
    // A start alone (VFW_S_NO_STOP_TIME) names no range.
    if (hr != S_OK) {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    // Equal times pass as an empty range. The bound by GetSize, itself a LONG, also ensures that
    // the length fits the cast below.
    if (start < 0 || stop < start || (stop - start) / UNITS > sample->GetSize()) {
        return E_INVALIDARG;
    }
    *position = start / UNITS;
    *length = static_cast<LONG>((stop - start) / UNITS);
    return S_OK;
}

HRESULT CLinkedFileReader::ReadInto(IMediaSample* sample, LONGLONG position, LONG length) {
    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr)) {
        return hr;
    }
    const LONG read = File.ReadAt(position, length, buffer);
    if (read < 0) {
        sample->SetActualDataLength(0);
        return E_FAIL;
    }
    sample->SetActualDataLength(read);
    if (read == length) {
        return S_OK;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Fetches the start again because only the stop moves. If 4096 bytes are asked for at 8192 and
    // 1000 exist, the stop becomes 9192 × UNITS.
    sample->GetTime(&start, &stop);
    stop = start + static_cast<REFERENCE_TIME>(read) * UNITS;
    sample->SetTime(&start, &stop);
    return S_FALSE;
}

STDMETHODIMP CLinkedFileReader::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    if (pSample == nullptr) {
        return E_POINTER;
    }
    LONGLONG position = 0;
    LONG length = 0;
    HRESULT hr = RangeOf(pSample, &position, &length);
    if (FAILED(hr)) {
        return hr;
    }
    // A range that starts inside the file but runs past its end is accepted, and ReadInto shortens
    // it.
    if (position >= File.Length()) {
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    }
    Pending* pending = nullptr;
    {
        CAutoLock lock(&RequestLock);
        if (Flushing) {
            return VFW_E_WRONG_STATE;
        }
        try {
            // Queued before the read, so the order is that of the calls, not of completion. The
            // entry cannot be removed while Done is false, which keeps the pointer taken below
            // valid after the lock is released.
            Requests.push_back(Pending{pSample, dwUser, S_OK, false});
        } catch (const std::exception&) {
            return E_OUTOFMEMORY;
        }
        // A deque keeps its elements in place as others come and go.
        pending = &Requests.back();
    }
    // Read outside the lock, so that a flush or a waiter on another thread
    // is never held up by the disk.
    hr = ReadInto(pSample, position, length);
    CAutoLock lock(&RequestLock);
    // A failed read is still reported as S_OK by Request; its result reaches the caller through
    // WaitForNext.
    pending->Result = hr;
    pending->Done = true;
    SetEvent(Changed);
    return S_OK;
}

STDMETHODIMP CLinkedFileReader::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
    if (ppSample == nullptr || pdwUser == nullptr) {
        return E_POINTER;
    }
    *ppSample = nullptr;
    *pdwUser = 0;
    const DWORD began = GetTickCount();
    for (;;) {
        {
            CAutoLock lock(&RequestLock);
            // Only the front is examined, so a finished request waits behind an older one still
            // being read.
            if (!Requests.empty() && Requests.front().Done) {
                const Pending oldest = Requests.front();
                Requests.pop_front();
                *ppSample = oldest.Sample;
                *pdwUser = oldest.User;
                // The sample goes back even during a flush, so its owner regains it; only the
                // result is overridden.
                return Flushing ? VFW_E_WRONG_STATE : oldest.Result;
            }
            // If a read is still in progress during a flush, the loop waits for it instead of
            // returning here.
            if (Requests.empty() && Flushing) {
                return VFW_E_WRONG_STATE;
            }
            // Under the lock, so that a completion after this look sets it again.
            ResetEvent(Changed);
        }
        DWORD wait = dwTimeout;
        if (dwTimeout != INFINITE) {
            // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32
            // ms. Recomputing it each round keeps repeated wake-ups from extending the timeout.
            const DWORD elapsed = GetTickCount() - began;
            wait = elapsed < dwTimeout ? dwTimeout - elapsed : 0;
        }
        if (WaitForSingleObject(Changed, wait) != WAIT_OBJECT_0) {
            return VFW_E_TIMEOUT;
        }
    }
}

STDMETHODIMP CLinkedFileReader::SyncReadAligned(IMediaSample* pSample) {
    if (pSample == nullptr) {
        return E_POINTER;
    }
    LONGLONG position = 0;
    LONG length = 0;
    const HRESULT hr = RangeOf(pSample, &position, &length);
    if (FAILED(hr)) {
        return hr;
    }
    // Neither the queue nor Flushing is consulted, so this also works during a flush.
    return ReadInto(pSample, position, length);
}

STDMETHODIMP CLinkedFileReader::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    if (pBuffer == nullptr && lLength > 0) {
        return E_POINTER;
    }
    if (llPosition < 0 || lLength < 0) {
        return E_INVALIDARG;
    }
    const LONG read = File.ReadAt(llPosition, lLength, pBuffer);
    if (read < 0) {
        return E_FAIL;
    }
    return read == lLength ? S_OK : S_FALSE;
}

STDMETHODIMP CLinkedFileReader::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    if (pTotal == nullptr || pAvailable == nullptr) {
        return E_POINTER;
    }
    *pTotal = File.Length();
    *pAvailable = *pTotal;
    return S_OK;
}

STDMETHODIMP CLinkedFileReader::BeginFlush() {
    CAutoLock lock(&RequestLock);
    Flushing = true;
    SetEvent(Changed);  // a waiter looks again and sees the flush
    return S_OK;
}

STDMETHODIMP CLinkedFileReader::EndFlush() {
    CAutoLock lock(&RequestLock);
    // No signal is needed, since ending a flush gives a waiter nothing new to collect.
    Flushing = false;
    return S_OK;
}
