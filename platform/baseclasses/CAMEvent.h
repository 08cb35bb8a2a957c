#pragma once
// A Win32 event owned by an object: auto-reset unless asked otherwise.

#include "DirectShowSdk.h"

class CAMEvent {
public:
    // Reports E_OUTOFMEMORY through `result` when the event cannot be made.
    explicit CAMEvent(BOOL manualReset = FALSE, HRESULT* result = nullptr);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    void Reset() { ResetEvent(m_hEvent); }
    // TRUE when the event was signalled within `timeout` milliseconds.
    BOOL Wait(DWORD timeout = INFINITE) { return WaitForSingleObject(m_hEvent, timeout) == WAIT_OBJECT_0 ? TRUE : FALSE; }
    // Waits not at all; for an auto-reset event a TRUE also resets it.
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent;
};
