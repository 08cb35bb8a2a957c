#pragma once
// A recursive lock: the Win32 critical section of either face.

#include "DirectShowSdk.h"

class CCritSec {
public:
    // A thread that finds the lock held spins a little before it sleeps:
    // the locks of the data path are held for far less than a sleep and a
    // wake cost.
    static constexpr DWORD kSpinCount = 100;

    CCritSec() { InitializeCriticalSectionAndSpinCount(&m_CritSec, kSpinCount); }
    ~CCritSec() { DeleteCriticalSection(&m_CritSec); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { EnterCriticalSection(&m_CritSec); }
    void Unlock() { LeaveCriticalSection(&m_CritSec); }

private:
    CRITICAL_SECTION m_CritSec;
};
