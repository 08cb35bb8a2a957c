#pragma once
// The allocator protocol without memory of its own: properties, commit and
// decommit, a free list of samples, callers waiting for a free sample on a
// semaphore. Derived classes create the samples (Alloc) and free them (Free).
// Every sample handed out holds a reference on the allocator until it comes
// back, so an allocator outlives its outstanding samples.

#include "CCritSec.h"
#include "CMediaSample.h"
#include "CUnknown.h"

class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp, public CCritSec {
public:
    // `useSemaphore` FALSE is not supported: waiting callers always use one.
    // `releaseCallback` exposes IMemAllocatorCallbackTemp.
    CBaseAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* result, BOOL useSemaphore = TRUE, BOOL releaseCallback = FALSE);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // VFW_E_ALREADY_COMMITTED while committed, VFW_E_BUFFERS_OUTSTANDING while samples are out.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // Allocates (Alloc) on the first commit or after the properties changed.
    STDMETHODIMP Commit() override;
    // Wakes every waiting caller; the samples are freed once all are back.
    STDMETHODIMP Decommit() override;
    // Waits for a free sample unless AM_GBF_NOWAIT (then VFW_E_TIMEOUT);
    // VFW_E_NOT_COMMITTED when not committed, also after a wait.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    // Called by a sample's last Release: back on the free list, waiters woken.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;
    STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) override;
    STDMETHODIMP GetFreeCount(LONG* plBuffersFree) override;

protected:
    // Samples linked through their m_pNext.
    class CSampleList {
    public:
        CMediaSample* Head() const { return m_List; }
        static CMediaSample* Next(CMediaSample* sample) { return sample->m_pNext; }
        int GetCount() const { return m_nOnList; }
        void Add(CMediaSample* sample);
        CMediaSample* RemoveHead();
        void Remove(CMediaSample* sample);

    private:
        CMediaSample* m_List = nullptr;
        int m_nOnList = 0;
    };

    // Checks that properties were set (VFW_E_SIZENOTSET); S_FALSE when the
    // samples of an earlier Alloc still fit the properties.
    virtual HRESULT Alloc();
    virtual void Free() = 0;

    // Wakes every caller waiting in GetBuffer; under the allocator's lock.
    void NotifySample();
    static void SetSampleReferenceCount(CMediaSample* sample, LONG count) { sample->m_cRef = count; }

    CSampleList m_lFree;
    HANDLE m_hSem = nullptr;
    LONG m_lWaiting = 0;
    LONG m_lCount = 0;
    LONG m_lAllocated = 0;
    LONG m_lSize = 0;
    LONG m_lAlignment = 0;
    LONG m_lPrefix = 0;
    BOOL m_bChanged = FALSE;
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;
    IMemAllocatorNotifyCallbackTemp* m_pNotify = nullptr;
    BOOL m_fEnableReleaseCallback;
};
