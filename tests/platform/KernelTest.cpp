// The Linux face's Win32 services; the same tests hold for Windows' own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CAMEvent.h"
#include "CAMThread.h"
#include "DirectShowSdk.h"

namespace QuorTest {
namespace {

// Checks semaphores, events, waits on several objects, duplicated handles, thread exit codes,
// interlocked counters and CAMThread's exchange of requests and replies. Many checks wait with a
// time-out of 0 to read a state without blocking. Such a wait still takes a semaphore's count or
// resets an auto-reset event when it succeeds, so the order of the lines within a test matters.
TEST(KernelTest, SemaphoreCountsAndRefusesToPassItsMaximum) {
    HANDLE semaphore = CreateSemaphore(nullptr, 1, 2, nullptr);
    ASSERT_NE(semaphore, nullptr);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    // The count before the release, which has now gone from 1 to 2.
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));  // would be 3 of 2
    // Exactly two waits succeed: the refused release added nothing.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    CloseHandle(semaphore);
}

TEST(KernelTest, AutoResetEventWakesOneWaitManualResetStays) {
    CAMEvent automatic(FALSE);
    CAMEvent manual(TRUE);
    automatic.Set();
    manual.Set();
    // A successful Check uses up the auto-reset event's signal, so the second one fails; the
    // manual-reset event stays set until Reset.
    EXPECT_TRUE(automatic.Check());
    EXPECT_FALSE(automatic.Check());
    EXPECT_TRUE(manual.Check());
    EXPECT_TRUE(manual.Check());
    manual.Reset();
    EXPECT_FALSE(manual.Check());
}

TEST(KernelTest, WaitAllTakesEveryObjectOrNone) {
    HANDLE first = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    HANDLE second = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[2] = {first, second};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);  // the failed wait-all left it signalled
    // The single wait above reset this event, so it has to be set again before both can be taken.
    SetEvent(first);
    SetEvent(second);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    // The wait for both reset both events, so waiting for either finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(second);
    // The result carries the index of the object that ended the wait: 1, for second.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    CloseHandle(first);
    CloseHandle(second);
}

// Waiters come and go (short time-outs) while another thread releases: a
// waiter woken after its waker let go of the objects' lock may already have
// left, and no count may be lost or taken twice.
TEST(KernelTest, SemaphoreCountsSurviveWaitersLeavingWhileWoken) {
    constexpr LONG kReleases = 20000;
    constexpr int kWaiters = 4;
    // The maximum equals the number of releases, so none is refused even if no waiter has taken a
    // count yet.
    HANDLE semaphore = CreateSemaphore(nullptr, 0, kReleases, nullptr);
    ASSERT_NE(semaphore, nullptr);
    std::atomic<LONG> taken{0};
    std::vector<std::thread> waiters;
    for (int index = 0; index < kWaiters; ++index) {
        waiters.emplace_back([&]() {
            // The short time-out lets a waiter look at the total again and leave once the others
            // have taken the last counts. A lost count would keep this loop running.
            while (taken.load() < kReleases) {
                if (WaitForSingleObject(semaphore, 1) == WAIT_OBJECT_0) ++taken;
            }
        });
    }
    for (LONG release = 0; release < kReleases; ++release) ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(taken.load(), kReleases);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    CloseHandle(semaphore);
}

// A queue hands another's semaphore to a thread that may outlive it: the
// duplicate must keep the object, and its count, after the original is closed.
TEST(KernelTest, ADuplicateHandleKeepsTheObjectAfterTheOriginalIsClosed) {
    HANDLE semaphore = CreateSemaphore(nullptr, 0, 4, nullptr);
    ASSERT_NE(semaphore, nullptr);
    HANDLE duplicate = nullptr;
    // With DUPLICATE_SAME_ACCESS the access argument, 0 here, is ignored.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), semaphore, GetCurrentProcess(), &duplicate, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    ASSERT_NE(duplicate, nullptr);
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    CloseHandle(semaphore);
    EXPECT_TRUE(ReleaseSemaphore(duplicate, 1, nullptr));
    // One count came through the original and one through the duplicate; both are found here, so
    // the two handles name one object.
    EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_TIMEOUT);
    CloseHandle(duplicate);
}

DWORD WINAPI ReturnParameter(LPVOID parameter) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)); }

TEST(KernelTest, ThreadHandleIsSignalledWithTheExitCode) {
    HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(uintptr_t{42}), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // A thread handle is signalled when the thread ends; before that, GetExitCodeThread would
    // report STILL_ACTIVE instead of 42.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 42u);
    CloseHandle(thread);
}

TEST(KernelTest, InterlockedCountersReturnTheNewValue) {
    LONG volatile counter = 5;
    EXPECT_EQ(InterlockedIncrement(&counter), 6);
    EXPECT_EQ(InterlockedDecrement(&counter), 5);
    // Unlike the increment and decrement, the exchanges return the value from before the call.
    EXPECT_EQ(InterlockedExchange(&counter, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&counter, 1, 8), 9);  // no match: unchanged
    EXPECT_EQ(InterlockedCompareExchange(&counter, 1, 9), 9);
    EXPECT_EQ(counter, 1);
}

// Doubles each request; 0 ends the thread.
class DoublingThread : public CAMThread {
public:
    DWORD ThreadProc() override {
        for (;;) {
            DWORD request = GetRequest();
            // The reply goes out before the test for 0, as CallWorker blocks until it is answered,
            // for the last request too.
            Reply(request * 2);
            if (request == 0) {
                return 0;
            }
        }
    }
};

TEST(CAMThreadTest, CallWorkerReturnsTheReplyAndNeedsAThread) {
    DoublingThread thread;
    // No thread exists yet, so the call fails at once instead of waiting for a reply.
    EXPECT_EQ(thread.CallWorker(3), static_cast<DWORD>(E_FAIL));
    ASSERT_TRUE(thread.Create());
    EXPECT_FALSE(thread.Create());
    EXPECT_EQ(thread.CallWorker(21), 42u);
    // Request 0 makes ThreadProc return; Close waits for the thread and would not come back
    // without it.
    EXPECT_EQ(thread.CallWorker(0), 0u);
    thread.Close();
    EXPECT_FALSE(thread.ThreadExists());
}

}  // namespace
}  // namespace QuorTest
