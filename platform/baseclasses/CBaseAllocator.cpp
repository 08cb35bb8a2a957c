/*
 * Lends samples from a free list and takes them back, with the allocator's own lock guarding the
 * list, the counts and the commit state. GetBuffer takes a sample or sleeps on the semaphore;
 * ReleaseBuffer returns it and wakes the sleepers. Decommit frees the memory at once when all
 * samples are home, and otherwise leaves that to the ReleaseBuffer that brings back the last one.
 */
#include "CBaseAllocator.h"

#include "CAutoLock.h"

namespace {
constexpr LONG semaphoreMaximum = 0x7FFFFFFF;
}

// Adds at the head, so the sample returned last is handed out first.
void CBaseAllocator::CSampleList::Add(CMediaSample* sample) {
    sample->m_pNext = m_List;
    m_List = sample;
    ++m_nOnList;
}

CMediaSample* CBaseAllocator::CSampleList::RemoveHead() {
    CMediaSample* sample = m_List;
    if (sample != nullptr) {
        m_List = sample->m_pNext;
        sample->m_pNext = nullptr;
        --m_nOnList;
    }
    return sample;
}

void CBaseAllocator::CSampleList::Remove(CMediaSample* sample) {
    // Walks the links rather than the samples, so the head needs no special case. A sample not on
    // the list changes nothing.
    for (CMediaSample** link = &m_List; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link == sample) {
            *link = sample->m_pNext;
            sample->m_pNext = nullptr;
            --m_nOnList;
            return;
        }
    }
}

CBaseAllocator::CBaseAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* result, BOOL, BOOL releaseCallback)
    : CUnknown(name, outer, result), m_fEnableReleaseCallback(releaseCallback) {
    // Starts at zero: the semaphore counts wake-ups, not free samples.
    m_hSem = CreateSemaphore(nullptr, 0, semaphoreMaximum, nullptr);
    if (m_hSem == nullptr && result != nullptr) {
        *result = E_OUTOFMEMORY;
    }
}

CBaseAllocator::~CBaseAllocator() {
    if (m_pNotify != nullptr) {
        m_pNotify->Release();
    }
    if (m_hSem != nullptr) {
        CloseHandle(m_hSem);
    }
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IMemAllocator || (m_fEnableReleaseCallback && riid == IID_IMemAllocatorCallbackTemp)) {
        return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == nullptr || pActual == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(this);
    if (m_bCommitted) {
        return VFW_E_ALREADY_COMMITTED;
    }
    // Fewer free than allocated means samples are still out, for instance after a Decommit that is
    // waiting for them.
    if (m_lAllocated != m_lFree.GetCount()) {
        return VFW_E_BUFFERS_OUTSTANDING;
    }
    *pActual = *pRequest;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(this);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
    CAutoLock lock(this);
    if (m_bCommitted) {
        return S_OK;
    }
    // A decommit still waiting for samples is simply cancelled.
    if (m_bDecommitInProgress) {
        // The samples were never freed, so they serve again without Alloc.
        m_bDecommitInProgress = FALSE;
        m_bCommitted = TRUE;
        return S_OK;
    }
    HRESULT hr = Alloc();
    if (FAILED(hr)) {
        return hr;
    }
    m_bCommitted = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    CAutoLock lock(this);
    if (!m_bCommitted) {
        return S_OK;
    }
    m_bCommitted = FALSE;
    // With 4 allocated and 3 free, one is still in use and freeing must wait.
    if (m_lFree.GetCount() < m_lAllocated) {
        m_bDecommitInProgress = TRUE;
    } else {
        Free();
    }
    // Sleepers wake, find the allocator not committed and return VFW_E_NOT_COMMITTED.
    NotifySample();
    return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) {
        return VFW_E_SIZENOTSET;
    }
    if (!m_bChanged && m_lAllocated > 0) {
        return S_FALSE;
    }
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
    if (ppBuffer == nullptr) {
        return E_POINTER;
    }
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    for (;;) {
        {
            // The lock covers only the look at the list. Sleeping with it held would keep
            // ReleaseBuffer from ever returning a sample.
            CAutoLock lock(this);
            if (!m_bCommitted) {
                return VFW_E_NOT_COMMITTED;
            }
            sample = m_lFree.RemoveHead();
            if (sample != nullptr) {
                break;
            }
            if (dwFlags & AM_GBF_NOWAIT) {
                return VFW_E_TIMEOUT;
            }
            // Counted before the lock is dropped, so a release that comes before the wait still
            // leaves a semaphore count for this caller.
            ++m_lWaiting;
        }
        WaitForSingleObject(m_hSem, INFINITE);
    }
    // The sample is off the list and has no other user, so its count is set outright.
    SetSampleReferenceCount(sample, 1);
    AddRef();  // the sample's hold on the allocator, dropped in ReleaseBuffer
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == nullptr) {
        return E_POINTER;
    }
    IMemAllocatorNotifyCallbackTemp* notify = nullptr;
    {
        CAutoLock lock(this);
        m_lFree.Add(static_cast<CMediaSample*>(pBuffer));
        NotifySample();
        // Checked after the sample is back on the list, so the last one to return triggers the
        // Free that Decommit put off.
        if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
            Free();
            m_bDecommitInProgress = FALSE;
        }
        // The extra reference keeps the callback alive if SetNotify replaces it meanwhile. It is
        // called outside the lock, so it can block or call back without holding up other threads.
        notify = m_pNotify;
        if (notify != nullptr) {
            notify->AddRef();
        }
    }
    if (notify != nullptr) {
        notify->NotifyRelease();
        notify->Release();
    }
    // Comes last and outside the lock, since the lock is part of the object that may go away.
    Release();  // may delete the allocator and its samples
    return S_OK;
}

// Wakes all sleepers even for one sample. With 3 waiting, the semaphore rises by 3; one caller
// gets the sample, and the others count themselves again and sleep.
void CBaseAllocator::NotifySample() {
    if (m_lWaiting != 0) {
        ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
        m_lWaiting = 0;
    }
}

STDMETHODIMP CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) {
    CAutoLock lock(this);
    // The new reference is taken before the old one is dropped, so setting the same object again
    // cannot destroy it. Null just clears the callback.
    if (pNotify != nullptr) {
        pNotify->AddRef();
    }
    if (m_pNotify != nullptr) {
        m_pNotify->Release();
    }
    m_pNotify = pNotify;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetFreeCount(LONG* plBuffersFree) {
    if (plBuffersFree == nullptr) {
        return E_POINTER;
    }
    // Buffers not yet allocated count as free: 4 requested and none allocated gives 4, while 4
    // allocated with 3 on the list gives 3.
    CAutoLock lock(this);
    *plBuffersFree = m_lCount - m_lAllocated + m_lFree.GetCount();
    return S_OK;
}
