#pragma once
// Delivers samples, new segments and end of stream to a downstream input
// pin in order, on a thread of its own (or directly on the caller's thread
// when not queued). Samples are sent in batches of up to the batch size;
// SendAnyway, NewSegment and EOS send what is batched. A delivery refused
// (S_FALSE) or failed is kept and returned by later Receive calls until the
// next flush, and no end of stream goes downstream meanwhile: IMemInputPin's
// rule is to send nothing more, and an end of stream would make a refused
// stream look complete. A batch refused whole is tried a sample at a time.
// BeginFlush discards everything queued and passes the flush downstream.

#include <atomic>

#include "CAMEvent.h"
#include "CCritSec.h"

constexpr LONG DEFAULTCACHE = 10;

class COutputQueue : public CCritSec {
public:
    // `autoQueue`: queue only when the downstream pin says it can block.
    // `exactBatch`: wait for a full batch unless told otherwise; else send
    // whatever is there when the queue runs dry.
    COutputQueue(IPin* inputPin, HRESULT* result, BOOL autoQueue = TRUE, BOOL queue = TRUE, LONG batchSize = 1,
                 BOOL exactBatch = FALSE, LONG listSize = DEFAULTCACHE, DWORD priority = THREAD_PRIORITY_NORMAL,
                 bool flushingOptimisation = false);
    ~COutputQueue();  // ends the thread; queued samples are released
    COutputQueue(const COutputQueue&) = delete;
    COutputQueue& operator=(const COutputQueue&) = delete;

    // Takes over the caller's reference. S_FALSE while flushing, the kept
    // error after a failed delivery.
    HRESULT Receive(IMediaSample* sample);
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed);
    void EOS();
    void NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    void SendAnyway();
    // SendAnyway on each of `count` queues. Of their threads that sleep,
    // only the first is woken here, and it wakes the others as it wakes:
    // the caller (a parse thread sending every pin's batch) makes one
    // wake-up call, which costs it far more than queuing does, not one per
    // queue. The queues must outlive the call only.
    static void SendAnyway(COutputQueue* const* queues, LONG count);
    void BeginFlush();
    // Returns once everything queued before it has been discarded.
    void EndFlush();
    BOOL IsIdle();
    BOOL IsQueued() const { return m_bQueued; }
    // Signalled whenever the thread takes an item off the queue. With exact
    // batching a sample short of a full batch stays queued until the item
    // that lets it go arrives.
    void SetPopEvent(HANDLE event);

private:
    enum class ItemKind { Sample, SendAnyway, EndOfStream, NewSegment, Reset };
    struct Item {
        ItemKind kind;
        IMediaSample* sample;
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
        double rate;
    };

    static DWORD WINAPI InitialThreadProc(LPVOID parameter);
    DWORD ThreadProc();
    // Under the lock: appends an item; false when no memory. `wake` becomes
    // true when the thread sleeps and must now run: the caller wakes it
    // (WakeThread) once the lock is released, or the thread would wake only
    // to block on the lock the caller still holds.
    bool QueueItem(bool* wake, ItemKind kind, IMediaSample* sample = nullptr, REFERENCE_TIME start = 0,
                   REFERENCE_TIME stop = 0, double rate = 0);
    void WakeThread(bool wake);
    // Under the lock: queues a SendAnyway when anything is listed or
    // batched; `wake` as for QueueItem.
    void QueueSendAnyway(bool* wake);
    // Wakes the threads whose wakes were handed to this queue's thread.
    // Takes the lock.
    void WakeFollowers();
    // Under the lock: the listed items, first in first out, in one block
    // that grows when full, so that queuing a sample allocates nothing.
    bool PushItem(const Item& item);
    bool PopItem(Item* item);
    // Sends the batch downstream and releases it; records a failure.
    void DeliverBatch();
    // Each takes the lock.
    bool IsFlushing();
    bool IsRefused();  // a delivery was refused or failed since the last flush (or a flush is on)
    // Under the lock: releases every queued item and the batch.
    void FreeQueued();

    IPin* m_pPin;
    IMemInputPin* m_pInputPin = nullptr;
    BOOL m_bBatchExact;
    LONG m_lBatchSize;
    BOOL m_bQueued = FALSE;
    Item* m_pItems = nullptr;
    LONG m_lItemCapacity = 0;
    LONG m_lFirstItem = 0;
    LONG m_lItemCount = 0;
    IMediaSample** m_ppSamples = nullptr;
    LONG m_nBatched = 0;
    HANDLE m_hSem = nullptr;
    BOOL m_bThreadWaiting = FALSE;  // the thread sleeps until woken
    // Other queues' semaphores (duplicated handles, which outlive their
    // queues) that this thread releases as it wakes.
    static constexpr LONG kMostFollowers = 8;
    HANDLE m_hFollowers[kMostFollowers] = {};
    LONG m_lFollowerCount = 0;
    CAMEvent m_evFlushComplete;
    HANDLE m_hThread = nullptr;
    HANDLE m_hEventPop = nullptr;
    BOOL m_bFlushing = FALSE;
    BOOL m_bFlushed = TRUE;  // nothing delivered since the last flush
    bool m_bFlushingOpt;
    BOOL m_bTerminate = FALSE;
    std::atomic<BOOL> m_bDelivering{FALSE};
    HRESULT m_hr = S_OK;
};
