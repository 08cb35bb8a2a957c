/*
 * Runs a worker thread and passes it one request at a time through two auto-reset events.
 * CallWorker stores the parameter before signalling, and Reply stores the answer before signalling
 * back, so each side reads a finished value.
 */
#include "CAMThread.h"

#include "CAutoLock.h"

CAMThread::CAMThread(HRESULT* result) : m_EventSend(FALSE, result), m_EventComplete(FALSE, result) {}

// The derived part is already destroyed here, so a worker that uses it must have been closed
// earlier.
CAMThread::~CAMThread() { Close(); }

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID parameter) { return static_cast<CAMThread*>(parameter)->ThreadProc(); }

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists()) {
        return FALSE;
    }
    m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, nullptr);
    return ThreadExists();
}

DWORD CAMThread::CallWorker(DWORD request) {
    // Held until the reply arrives, so a second caller cannot overwrite the parameter. Close also
    // waits here for a call in progress.
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) {
        return static_cast<DWORD>(E_FAIL);
    }
    m_dwParam = request;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

void CAMThread::Close() {
    HANDLE thread = nullptr;
    {
        CAutoLock lock(&m_AccessLock);
        thread = m_hThread;
        m_hThread = nullptr;
    }
    // Waits outside the lock, so other callers fail at once instead of blocking. Nothing here
    // tells the worker to stop: unless ThreadProc returns by itself, this never ends.
    if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* request) {
    if (!m_EventSend.Check()) {
        return FALSE;
    }
    // Check consumed the auto-reset signal; the worker's GetRequest must still see it.
    m_EventSend.Set();
    if (request != nullptr) {
        *request = m_dwParam;
    }
    return TRUE;
}

void CAMThread::Reply(DWORD result) {
    m_dwReturnVal = result;
    m_EventComplete.Set();
}
