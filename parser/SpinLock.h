#pragma once
// A lock for records held only while a few fields are read or written: it
// spins rather than sleeps. Both faces' compilers have std::atomic, not
// every one has std::mutex (mingw-w64's win32 thread model).

#include <atomic>

class SpinLock {
public:
    void Lock() {
        while (Flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    void Unlock() { Flag.clear(std::memory_order_release); }

    // Holds the lock for its scope.
    class Guard {
    public:
        explicit Guard(SpinLock& lock) : Held(lock) { Held.Lock(); }
        ~Guard() { Held.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        SpinLock& Held;
    };

private:
    std::atomic_flag Flag = ATOMIC_FLAG_INIT;
};
