// Win32 kernel objects over the standard library. Every waitable object
// keeps its state under one process-wide mutex, which makes
// WaitForMultipleObjects exact (wait-all takes all objects at once). A
// waiting thread registers its own condition variable with each object it
// waits on, and a change wakes only the threads waiting on that object:
// waking every waiter of the process on every change made each sample of a
// playing graph wake all of its threads.

#include "Kernel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// Locks held for a few hundred nanoseconds are worth trying again for a
// while before sleeping: a thread put to sleep on a lock must be woken by
// its holder, a system call that costs far more than the wait (microseconds
// in a virtual machine). The unlocking thread only makes that call when a
// waiter sleeps.
template <typename Lock>
void LockSpinning(Lock& lock, DWORD spinCount) {
    for (DWORD attempt = 0; attempt < spinCount; ++attempt) {
        if (lock.try_lock()) {
            return;
        }
        YieldProcessor();
    }
    lock.lock();
}

// A critical section's lock, alone in its cache line: two sections made one
// after the other would otherwise share one, and two threads each taking
// only its own would still pass the line between them at every turn.
struct alignas(64) SectionLock {
    std::recursive_mutex Lock;
};

// How often a thread tries the kernel lock before it sleeps on it: every
// event, semaphore and wait of the process passes through it.
constexpr DWORD kKernelLockSpins = 100;

// Never destroyed: a finished thread may still be unlocking them while the
// process exits.
std::mutex& KernelMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::unique_lock<std::mutex> LockKernel() {
    LockSpinning(KernelMutex(), kKernelLockSpins);
    return std::unique_lock<std::mutex>(KernelMutex(), std::adopt_lock);
}

enum class ObjectKind { Event, Semaphore, Thread };

// State of a waitable object; guarded by KernelMutex().
struct KernelObject {
    explicit KernelObject(ObjectKind objectKind) : kind(objectKind) {}

    ObjectKind kind;
    LONG references = 1;  // the handle; a running thread holds one more
    bool manualReset = false;
    bool signalled = false;
    LONG count = 0;  // semaphore
    LONG maximum = 0;
    DWORD exitCode = 0;  // thread
    int priority = THREAD_PRIORITY_NORMAL;
    // The threads waiting on the object, each by its own condition variable;
    // shared, so that a waker may still hold one its waiter has left.
    std::vector<std::shared_ptr<std::condition_variable>> waiters;

    bool IsSignalled() const { return kind == ObjectKind::Semaphore ? count > 0 : signalled; }
    // What a successful wait takes away.
    void Acquire() {
        if (kind == ObjectKind::Semaphore) {
            --count;
        } else if (kind == ObjectKind::Event && !manualReset) {
            signalled = false;
        }
    }
    // Under the kernel lock: notes the waiters to wake; WakeNoted wakes them.
    void NotifyWaiters();
};

// The waiters noted under the kernel lock by this thread.
thread_local std::vector<std::shared_ptr<std::condition_variable>> notedWaiters;

void KernelObject::NotifyWaiters() { notedWaiters.insert(notedWaiters.end(), waiters.begin(), waiters.end()); }

// Once the kernel lock is released: a thread woken while its waker still
// held the lock would at once block on it again.
void WakeNoted() {
    for (const std::shared_ptr<std::condition_variable>& waiter : notedWaiters) {
        waiter->notify_one();
    }
    notedWaiters.clear();
}

KernelObject* ObjectOf(HANDLE handle) { return static_cast<KernelObject*>(handle); }

// Drops one reference under the kernel lock; true when it was the last.
bool DropReference(KernelObject* object) { return --object->references == 0; }

struct ThreadStart {
    KernelObject* object;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
};

DWORD NextThreadId() {
    static std::atomic<DWORD> next{1};
    return next.fetch_add(1);
}

thread_local DWORD currentThreadId = 0;

void RunThread(ThreadStart start, DWORD threadId) {
    currentThreadId = threadId;
    DWORD exitCode = start.start(start.parameter);
    bool last = false;
    {
        auto lock = LockKernel();
        start.object->exitCode = exitCode;
        start.object->signalled = true;
        start.object->NotifyWaiters();
        last = DropReference(start.object);
    }
    WakeNoted();
    if (last) {
        delete start.object;
    }
}

// Waits until `ready` holds under the kernel lock, or the time-out passes,
// woken by changes of the `count` objects only.
template <typename Predicate>
bool WaitUntil(std::unique_lock<std::mutex>& lock, const HANDLE* handles, DWORD count, DWORD milliseconds,
               Predicate ready) {
    // A poll (time-out 0) never sleeps: readers poll for requests between reads.
    if (ready() || milliseconds == 0) {
        return ready();
    }
    // The thread's own, kept for all its waits: a waker that still holds it
    // after the wait ended only makes a later wait look again, as every
    // wait checks what it waits for.
    thread_local const std::shared_ptr<std::condition_variable> changed = std::make_shared<std::condition_variable>();
    for (DWORD index = 0; index < count; ++index) {
        ObjectOf(handles[index])->waiters.push_back(changed);
    }
    bool result = true;
    if (milliseconds == INFINITE) {
        changed->wait(lock, ready);
    } else {
        result = changed->wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    }
    for (DWORD index = 0; index < count; ++index) {
        std::vector<std::shared_ptr<std::condition_variable>>& waiters = ObjectOf(handles[index])->waiters;
        for (auto waiter = waiters.begin(); waiter != waiters.end(); ++waiter) {
            if (*waiter == changed) {
                waiters.erase(waiter);
                break;  // once per listing: a handle given twice is listed twice
            }
        }
    }
    return result;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSectionAndSpinCount(section, 0); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    section->Lock = new SectionLock;
    section->SpinCount = spinCount;
    return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<SectionLock*>(section->Lock);
    section->Lock = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    LockSpinning(static_cast<SectionLock*>(section->Lock)->Lock, section->SpinCount);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) { static_cast<SectionLock*>(section->Lock)->Lock.unlock(); }

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
    auto* object = new (std::nothrow) KernelObject(ObjectKind::Event);
    if (object != nullptr) {
        object->manualReset = manualReset != FALSE;
        object->signalled = initialState != FALSE;
    }
    return object;
}

BOOL SetEvent(HANDLE event) {
    if (event == nullptr || ObjectOf(event)->kind != ObjectKind::Event) {
        return FALSE;
    }
    {
        auto lock = LockKernel();
        ObjectOf(event)->signalled = true;
        ObjectOf(event)->NotifyWaiters();
    }
    WakeNoted();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    if (event == nullptr || ObjectOf(event)->kind != ObjectKind::Event) {
        return FALSE;
    }
    auto lock = LockKernel();
    ObjectOf(event)->signalled = false;
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        return nullptr;
    }
    auto* object = new (std::nothrow) KernelObject(ObjectKind::Semaphore);
    if (object != nullptr) {
        object->count = initialCount;
        object->maximum = maximumCount;
    }
    return object;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    if (semaphore == nullptr || ObjectOf(semaphore)->kind != ObjectKind::Semaphore || releaseCount <= 0) {
        return FALSE;
    }
    {
        auto lock = LockKernel();
        KernelObject* object = ObjectOf(semaphore);
        if (releaseCount > object->maximum - object->count) {
            return FALSE;
        }
        if (previousCount != nullptr) {
            *previousCount = object->count;
        }
        object->count += releaseCount;
        object->NotifyWaiters();
    }
    WakeNoted();
    return TRUE;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    LPDWORD threadId) {
    if (start == nullptr) {
        return nullptr;
    }
    auto* object = new (std::nothrow) KernelObject(ObjectKind::Thread);
    if (object == nullptr) {
        return nullptr;
    }
    object->references = 2;  // the handle and the running thread
    DWORD id = NextThreadId();
    try {
        std::thread(RunThread, ThreadStart{object, start, parameter}, id).detach();
    } catch (...) {
        delete object;
        return nullptr;
    }
    if (threadId != nullptr) {
        *threadId = id;
    }
    return object;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    if (thread == nullptr || ObjectOf(thread)->kind != ObjectKind::Thread || exitCode == nullptr) {
        return FALSE;
    }
    auto lock = LockKernel();
    constexpr DWORD stillActive = 259;  // STILL_ACTIVE
    *exitCode = ObjectOf(thread)->signalled ? ObjectOf(thread)->exitCode : stillActive;
    return TRUE;
}

// Priorities are recorded, not applied: Linux gives ordinary threads one level.
BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (thread == nullptr || ObjectOf(thread)->kind != ObjectKind::Thread) {
        return FALSE;
    }
    auto lock = LockKernel();
    ObjectOf(thread)->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    auto lock = LockKernel();
    return thread == nullptr ? THREAD_PRIORITY_NORMAL : ObjectOf(thread)->priority;
}

DWORD GetCurrentThreadId() {
    if (currentThreadId == 0) {
        currentThreadId = NextThreadId();
    }
    return currentThreadId;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) { return WaitForMultipleObjects(1, &handle, FALSE, milliseconds); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        return WAIT_FAILED;
    }
    for (DWORD index = 0; index < count; ++index) {
        if (handles[index] == nullptr) {
            return WAIT_FAILED;
        }
    }
    DWORD chosen = WAIT_TIMEOUT;
    auto ready = [&]() {
        if (waitAll) {
            for (DWORD index = 0; index < count; ++index) {
                if (!ObjectOf(handles[index])->IsSignalled()) {
                    return false;
                }
            }
            chosen = 0;
            return true;
        }
        for (DWORD index = 0; index < count; ++index) {
            if (ObjectOf(handles[index])->IsSignalled()) {
                chosen = index;
                return true;
            }
        }
        return false;
    };
    auto lock = LockKernel();
    if (!WaitUntil(lock, handles, count, milliseconds, ready)) {
        return WAIT_TIMEOUT;
    }
    if (waitAll) {
        for (DWORD index = 0; index < count; ++index) {
            ObjectOf(handles[index])->Acquire();
        }
    } else {
        ObjectOf(handles[chosen])->Acquire();
    }
    return WAIT_OBJECT_0 + chosen;
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr) {
        return FALSE;
    }
    bool last = false;
    {
        auto lock = LockKernel();
        last = DropReference(ObjectOf(handle));
    }
    if (last) {
        delete ObjectOf(handle);
    }
    return TRUE;
}

HANDLE GetCurrentProcess() {
    // Win32's pseudo-handle: (HANDLE)-1, never a kernel object of ours.
    return reinterpret_cast<HANDLE>(~uintptr_t{0});
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle, DWORD,
                     BOOL, DWORD options) {
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess() || sourceHandle == nullptr ||
        sourceHandle == GetCurrentProcess() || targetHandle == nullptr) {
        return FALSE;
    }
    // A handle is its object, so the duplicate is the same pointer with one
    // more reference; closing the source gives that one back.
    if ((options & DUPLICATE_CLOSE_SOURCE) == 0) {
        auto lock = LockKernel();
        ++ObjectOf(sourceHandle)->references;
    }
    *targetHandle = sourceHandle;
    return TRUE;
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

DWORD GetTickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedExchange(LONG volatile* target, LONG value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
