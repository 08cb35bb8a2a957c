#include "COutputQueue.h"

#include <new>

#include "CAutoLock.h"

namespace {
constexpr LONG semaphoreMaximum = 0x7FFFFFFF;
}

COutputQueue::COutputQueue(IPin* inputPin, HRESULT* result, BOOL autoQueue, BOOL queue, LONG batchSize, BOOL exactBatch,
                           LONG listSize, DWORD priority, bool flushingOptimisation)
    : m_pPin(inputPin),
      m_bBatchExact(exactBatch),
      m_lBatchSize(batchSize > 0 ? batchSize : 1),
      m_evFlushComplete(FALSE, result),
      m_bFlushingOpt(flushingOptimisation) {
    HRESULT hr = S_OK;
    if (m_pPin == nullptr) {
        hr = E_POINTER;
    } else {
        hr = m_pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
        if (FAILED(hr)) {
            m_pInputPin = nullptr;
        }
    }
    if (SUCCEEDED(hr)) {
        m_ppSamples = new (std::nothrow) IMediaSample*[m_lBatchSize];
        if (m_ppSamples == nullptr) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr)) {
        m_bQueued = autoQueue ? (m_pInputPin->ReceiveCanBlock() == S_OK ? TRUE : FALSE) : queue;
        if (m_bQueued) {
            // Room for the list size asked for and a batch beyond it; more is made when needed.
            m_lItemCapacity = (listSize > 0 ? listSize : DEFAULTCACHE) + m_lBatchSize;
            m_pItems = new (std::nothrow) Item[m_lItemCapacity];
            m_hSem = m_pItems != nullptr ? CreateSemaphore(nullptr, 0, semaphoreMaximum, nullptr) : nullptr;
            if (m_hSem == nullptr) {
                hr = E_OUTOFMEMORY;
            } else {
                m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, nullptr);
                if (m_hThread == nullptr) {
                    hr = E_OUTOFMEMORY;
                } else {
                    SetThreadPriority(m_hThread, static_cast<int>(priority));
                }
            }
        }
    }
    if (FAILED(hr) && result != nullptr) {
        *result = hr;
    }
}

COutputQueue::~COutputQueue() {
    if (m_hThread != nullptr) {
        {
            CAutoLock lock(this);
            m_bTerminate = TRUE;
            m_hr = S_FALSE;
        }
        ReleaseSemaphore(m_hSem, 1, nullptr);
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    // A wake handed to us after the thread's last look: the others must not sleep on.
    WakeFollowers();
    {
        CAutoLock lock(this);
        FreeQueued();
    }
    if (m_hSem != nullptr) {
        CloseHandle(m_hSem);
    }
    delete[] m_pItems;
    delete[] m_ppSamples;
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
    }
}

DWORD WINAPI COutputQueue::InitialThreadProc(LPVOID parameter) { return static_cast<COutputQueue*>(parameter)->ThreadProc(); }

bool COutputQueue::PushItem(const Item& item) {
    if (m_lItemCount == m_lItemCapacity) {
        const LONG capacity = m_lItemCapacity > 0 ? 2 * m_lItemCapacity : DEFAULTCACHE;
        auto* items = new (std::nothrow) Item[capacity];
        if (items == nullptr) {
            return false;
        }
        for (LONG index = 0; index < m_lItemCount; ++index) {
            items[index] = m_pItems[(m_lFirstItem + index) % m_lItemCapacity];
        }
        delete[] m_pItems;
        m_pItems = items;
        m_lItemCapacity = capacity;
        m_lFirstItem = 0;
    }
    m_pItems[(m_lFirstItem + m_lItemCount) % m_lItemCapacity] = item;
    ++m_lItemCount;
    return true;
}

bool COutputQueue::PopItem(Item* item) {
    if (m_lItemCount == 0) {
        return false;
    }
    *item = m_pItems[m_lFirstItem];
    m_lFirstItem = (m_lFirstItem + 1) % m_lItemCapacity;
    --m_lItemCount;
    return true;
}

bool COutputQueue::QueueItem(bool* wake, ItemKind kind, IMediaSample* sample, REFERENCE_TIME start,
                             REFERENCE_TIME stop, double rate) {
    if (!PushItem(Item{kind, sample, start, stop, rate})) {
        return false;
    }
    // A sample short of a full batch waits for the item that lets it go (the
    // batch's last sample, or any other item): waking the thread for it
    // would only have the thread put it aside. A thread that is awake takes
    // everything listed before it sleeps again.
    if (m_bThreadWaiting &&
        (kind != ItemKind::Sample || !m_bBatchExact || m_nBatched + m_lItemCount >= m_lBatchSize)) {
        m_bThreadWaiting = FALSE;
        *wake = true;
    }
    return true;
}

void COutputQueue::WakeThread(bool wake) {
    if (wake) {
        ReleaseSemaphore(m_hSem, 1, nullptr);
    }
}

void COutputQueue::FreeQueued() {
    Item item = {};
    while (PopItem(&item)) {
        if (item.sample != nullptr) {
            item.sample->Release();
        }
        // A flush waits for its marker: the discard must not swallow it.
        if (item.kind == ItemKind::Reset) {
            m_evFlushComplete.Set();
        }
    }
    // The thread owns the batch while it delivers it.
    if (!m_bDelivering) {
        for (LONG index = 0; index < m_nBatched; ++index) {
            m_ppSamples[index]->Release();
        }
        m_nBatched = 0;
    }
}

bool COutputQueue::IsFlushing() {
    CAutoLock lock(this);
    return m_bFlushing != FALSE;
}

bool COutputQueue::IsRefused() {
    CAutoLock lock(this);
    return m_hr != S_OK;
}

void COutputQueue::DeliverBatch() {
    LONG count = 0;
    {
        CAutoLock lock(this);
        count = m_nBatched;
        if (count == 0) {
            return;
        }
        if (m_hr != S_OK) {
            FreeQueued();
            return;
        }
        m_bDelivering = TRUE;
    }
    LONG processed = 0;
    HRESULT hr = m_pInputPin->ReceiveMultiple(m_ppSamples, count, &processed);
    // A pin may refuse a batch it takes a sample at a time (Wine's Sample
    // Grabber before a renderer answers S_FALSE with none processed): the
    // rest goes one by one, and only a sample refused on its own is a refusal.
    if (hr != S_OK && count > 1 && processed >= 0 && processed < count && !IsFlushing()) {
        for (LONG index = processed; index < count; ++index) {
            hr = m_pInputPin->Receive(m_ppSamples[index]);
            if (hr != S_OK) {
                break;
            }
        }
    }
    // Without the lock: each release may give ring memory back and wake the
    // reader, and the parse thread meanwhile queues more. The batch stays
    // ours while delivering: a flush leaves it alone.
    for (LONG index = 0; index < count; ++index) {
        m_ppSamples[index]->Release();
    }
    CAutoLock lock(this);
    m_nBatched = 0;
    m_bDelivering = FALSE;
    m_bFlushed = FALSE;
    if (hr != S_OK && m_hr == S_OK && !m_bFlushing) {
        m_hr = hr;
    }
}

DWORD COutputQueue::ThreadProc() {
    for (;;) {
        // Everything listed, under one hold of the lock: the samples up to a
        // full batch, or up to the first other item, which is taken too.
        Item control = {};
        bool haveControl = false;
        bool deliver = false;
        bool sleep = false;
        HANDLE popEvent = nullptr;
        {
            CAutoLock lock(this);
            if (m_bTerminate) {
                return 0;
            }
            if (m_lItemCount == 0) {
                m_bThreadWaiting = TRUE;
                sleep = true;
            } else {
                popEvent = m_hEventPop;
                Item item = {};
                bool batchFull = false;
                while (!batchFull && PopItem(&item)) {
                    if (item.kind != ItemKind::Sample) {
                        control = item;
                        haveControl = true;
                        break;
                    }
                    if (m_hr == S_OK) {
                        m_ppSamples[m_nBatched++] = item.sample;
                    } else {
                        item.sample->Release();
                    }
                    batchFull = m_nBatched >= m_lBatchSize;
                }
                deliver = batchFull || (!haveControl && !m_bBatchExact && m_nBatched > 0);
            }
        }
        if (sleep) {
            // One wake per sleep: the lister wakes the thread only after
            // it said it sleeps, and a count left by the destructor only
            // brings it back to see the end. The queues whose wakes came
            // with ours are woken first: they wait for nobody else.
            WaitForSingleObject(m_hSem, INFINITE);
            WakeFollowers();
            continue;
        }
        if (popEvent != nullptr) {
            SetEvent(popEvent);
        }
        if (deliver) {
            DeliverBatch();
        }
        if (!haveControl) {
            continue;
        }
        switch (control.kind) {
            case ItemKind::Sample:
                break;
            case ItemKind::SendAnyway:
                DeliverBatch();
                break;
            case ItemKind::EndOfStream:
                DeliverBatch();
                if (!IsRefused()) {
                    m_pPin->EndOfStream();
                }
                break;
            case ItemKind::NewSegment:
                DeliverBatch();
                m_pPin->NewSegment(control.start, control.stop, control.rate);
                break;
            case ItemKind::Reset: {
                CAutoLock lock(this);
                FreeQueued();
                m_evFlushComplete.Set();
                break;
            }
        }
    }
}

HRESULT COutputQueue::Receive(IMediaSample* sample) {
    LONG processed = 0;
    return ReceiveMultiple(&sample, 1, &processed);
}

HRESULT COutputQueue::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (samples == nullptr || processed == nullptr) {
        return E_POINTER;
    }
    *processed = 0;
    if (!m_bQueued) {
        // The batch is the caller's to add to and deliver, but a flush on
        // another thread frees it: each addition under the lock.
        for (LONG index = 0; index < count; ++index) {
            bool full = false;
            {
                CAutoLock lock(this);
                if (m_hr != S_OK) {
                    samples[index]->Release();
                    continue;
                }
                m_ppSamples[m_nBatched++] = samples[index];
                ++*processed;
                full = m_nBatched == m_lBatchSize || (!m_bBatchExact && index == count - 1);
            }
            if (full) {
                DeliverBatch();
            }
        }
        CAutoLock lock(this);
        return m_hr;
    }
    bool wake = false;
    HRESULT hr = S_OK;
    {
        CAutoLock lock(this);
        if (m_hr != S_OK) {
            for (LONG index = 0; index < count; ++index) {
                samples[index]->Release();
            }
            return m_hr;
        }
        for (LONG index = 0; index < count; ++index) {
            if (!QueueItem(&wake, ItemKind::Sample, samples[index])) {
                for (; index < count; ++index) {
                    samples[index]->Release();
                }
                hr = E_OUTOFMEMORY;
                break;
            }
            ++*processed;
        }
    }
    WakeThread(wake);
    return hr;
}

void COutputQueue::EOS() {
    bool wake = false;
    {
        CAutoLock lock(this);
        // An end of stream sent while flushing ends the data being flushed.
        // Queued, it could reach downstream before the flush does (the thread
        // may take it before BeginFlush has been passed on), ending the
        // stream that follows the flush.
        if (m_bFlushing) {
            return;
        }
        if (m_bQueued) {
            QueueItem(&wake, ItemKind::EndOfStream);
        }
    }
    if (m_bQueued) {
        WakeThread(wake);
        return;
    }
    DeliverBatch();
    if (!IsRefused()) {
        m_pPin->EndOfStream();
    }
}

void COutputQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!m_bQueued) {
        DeliverBatch();
        m_pPin->NewSegment(start, stop, rate);
        return;
    }
    bool wake = false;
    {
        CAutoLock lock(this);
        QueueItem(&wake, ItemKind::NewSegment, nullptr, start, stop, rate);
    }
    WakeThread(wake);
}

void COutputQueue::QueueSendAnyway(bool* wake) {
    // Nothing listed and nothing put aside: nothing to send.
    if (m_lItemCount != 0 || m_nBatched != 0) {
        QueueItem(wake, ItemKind::SendAnyway);
    }
}

void COutputQueue::SendAnyway() {
    if (!m_bQueued) {
        DeliverBatch();
        return;
    }
    bool wake = false;
    {
        CAutoLock lock(this);
        QueueSendAnyway(&wake);
    }
    WakeThread(wake);
}

void COutputQueue::SendAnyway(COutputQueue* const* queues, LONG count) {
    COutputQueue* leader = nullptr;
    for (LONG index = 0; index < count; ++index) {
        COutputQueue* queue = queues[index];
        if (queue == nullptr) {
            continue;
        }
        if (!queue->m_bQueued) {
            queue->DeliverBatch();
            continue;
        }
        bool wake = false;
        {
            CAutoLock lock(queue);
            queue->QueueSendAnyway(&wake);
        }
        if (!wake) {
            continue;
        }
        if (leader == nullptr) {
            leader = queue;  // woken last, once it holds the others' wakes
            continue;
        }
        // The leader's thread sleeps until we wake it, so it finds this
        // handle when it does. A duplicate: the follower may be gone by then.
        HANDLE follower = nullptr;
        bool handed = false;
        if (DuplicateHandle(GetCurrentProcess(), queue->m_hSem, GetCurrentProcess(), &follower, 0, FALSE,
                            DUPLICATE_SAME_ACCESS)) {
            CAutoLock lock(leader);
            if (leader->m_lFollowerCount < kMostFollowers) {
                leader->m_hFollowers[leader->m_lFollowerCount++] = follower;
                handed = true;
            }
        }
        if (!handed) {
            if (follower != nullptr) {
                CloseHandle(follower);
            }
            queue->WakeThread(true);
        }
    }
    if (leader != nullptr) {
        leader->WakeThread(true);
    }
}

void COutputQueue::WakeFollowers() {
    HANDLE followers[kMostFollowers] = {};
    LONG count = 0;
    {
        CAutoLock lock(this);
        count = m_lFollowerCount;
        for (LONG index = 0; index < count; ++index) {
            followers[index] = m_hFollowers[index];
        }
        m_lFollowerCount = 0;
    }
    for (LONG index = 0; index < count; ++index) {
        ReleaseSemaphore(followers[index], 1, nullptr);
        CloseHandle(followers[index]);
    }
}

void COutputQueue::BeginFlush() {
    bool passOn = true;
    {
        CAutoLock lock(this);
        m_bFlushing = TRUE;
        // From here Receive releases new samples, so nothing more is queued between the discard
        // and EndFlush.
        m_hr = S_FALSE;
        FreeQueued();
        // Nothing went downstream since the last flush: nothing to flush there.
        passOn = !(m_bFlushingOpt && m_bFlushed);
    }
    if (passOn) {
        // Called without the lock, so a delivery that this flush unblocks can take it to finish.
        m_pPin->BeginFlush();
    }
}

void COutputQueue::EndFlush() {
    if (m_bQueued) {
        bool queued = false;
        bool wake = false;
        {
            CAutoLock lock(this);
            m_evFlushComplete.Reset();
            queued = QueueItem(&wake, ItemKind::Reset);
        }
        WakeThread(wake);
        if (queued) {
            m_evFlushComplete.Wait();
        }
    }
    bool passOn = true;
    {
        CAutoLock lock(this);
        FreeQueued();
        passOn = !(m_bFlushingOpt && m_bFlushed);
        m_bFlushed = TRUE;
        m_bFlushing = FALSE;
        m_hr = S_OK;
    }
    if (passOn) {
        m_pPin->EndFlush();
    }
}

BOOL COutputQueue::IsIdle() {
    CAutoLock lock(this);
    return (m_lItemCount == 0 && m_nBatched == 0 && !m_bDelivering) ? TRUE : FALSE;
}

// The handle stays the caller's and is not closed here; null turns the signal off. The lock keeps
// it from changing while the thread signals it.
void COutputQueue::SetPopEvent(HANDLE event) {
    CAutoLock lock(this);
    m_hEventPop = event;
}
