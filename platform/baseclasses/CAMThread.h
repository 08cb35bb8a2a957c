#pragma once
// A worker thread that takes one request at a time from its owner:
// CallWorker sends a request and blocks until the worker calls Reply.

#include "CAMEvent.h"
#include "CCritSec.h"

class CAMThread {
public:
    explicit CAMThread(HRESULT* result = nullptr);
    virtual ~CAMThread();  // waits for the thread (Close)
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // The worker's body; its return value becomes the thread's exit code.
    virtual DWORD ThreadProc() = 0;

    // Starts the worker; FALSE when it already runs or cannot be started.
    BOOL Create();
    // Sends `request` and waits for the worker's Reply; E_FAIL without a worker.
    DWORD CallWorker(DWORD request);
    // Waits for the worker to return and forgets it.
    void Close();
    BOOL ThreadExists() const { return m_hThread != nullptr ? TRUE : FALSE; }

    // Worker side: wait for the next request.
    DWORD GetRequest();
    // Worker side: TRUE (and the request) when one is waiting; does not wait.
    BOOL CheckRequest(DWORD* request);
    // Worker side: ends the owner's CallWorker with `result`.
    void Reply(DWORD result);
    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam; }

    // Serialises callers of CallWorker; the worker takes it for nothing.
    CCritSec m_AccessLock;
    // For the worker's own data.
    CCritSec m_WorkerLock;

private:
    static DWORD WINAPI InitialThreadProc(LPVOID parameter);

    CAMEvent m_EventSend;
    CAMEvent m_EventComplete;
    DWORD m_dwParam = 0;
    DWORD m_dwReturnVal = 0;
    HANDLE m_hThread = nullptr;
};
