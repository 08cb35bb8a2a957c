// CSequentialAllocator: the window over the ring as the filter's data path
// drives it (deliver, consume, compaction at the ring end into the front
// samples or into the guard, the drop of a window past its limit), ring
// order in GetBuffer with and without reads ahead, commit and decommit, and
// the reader waiting for a sample that another thread still holds, and
// frames held in place downstream: where they may be, what they keep valid,
// and the reader wrapping early rather than waiting for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#include "CAutoLock.h"
#include "CMKVParser.h"
#include "CSequentialAllocator.h"
#include "ComPtr.h"

namespace QuorTest {
namespace {

// Bounds every wait of these tests; a test that reaches it fails instead of hanging.
constexpr auto watchdog = std::chrono::seconds(20);

constexpr LONG filterBufferCount = 4;
constexpr LONG filterBufferSize = 65536;

// The byte at a file position: distinct enough that a shifted, repeated or
// stale byte in the window shows.
BYTE FileByte(LONGLONG position) { return static_cast<BYTE>((position * 7 + position / 251) & 0xFF); }

// Exposes the count of callers waiting in GetBuffer, so that a test knows the
// reader is blocked before it acts.
class InspectableAllocator : public CSequentialAllocator {
public:
    explicit InspectableAllocator(HRESULT* result) : CSequentialAllocator(result) {}
    LONG WaitingCallers() {
        CAutoLock lock(this);
        return m_lWaiting;
    }
};

// One allocator as the input pin holds it, and the reader's side of the data
// path: take the next sample, fill it with the next file bytes, add it to
// the window, consume, release.
class Ring {
public:
    // `capacity`: the window capacity, which sets the guard.
    Ring(LONG count, LONG size, LONG prefix = 0, LONG capacity = 0)
        : Count(count), Size(size), Guard(capacity > 0 ? (capacity + size - 1) / size : 0) {
        HRESULT hr = S_OK;
        Allocator = new InspectableAllocator(&hr);
        Holder = ComPtr<IMemAllocator>(static_cast<IMemAllocator*>(Allocator));
        EXPECT_EQ(hr, S_OK);
        ALLOCATOR_PROPERTIES request = {count, size, 1, prefix};
        ALLOCATOR_PROPERTIES actual = {};
        EXPECT_EQ(Allocator->SetProperties(&request, &actual), S_OK);
        EXPECT_EQ(Allocator->SetWindowCapacity(capacity), S_OK);
    }

    // Commits; a fresh ring's window starts at the first sample handed out
    // (Base: behind the guard, if any), or `firstLap` samples after it.
    void Commit(LONG firstLap = 0) {
        ASSERT_EQ(Allocator->Commit(), S_OK);
        Base = Allocator->GetWindowStart() - static_cast<ptrdiff_t>(firstLap) * Size;
        ASSERT_NE(Allocator->SampleAt(Base), nullptr);
    }

    // The reader's next sample, without waiting: a sample that is not free
    // fails the test rather than hanging it.
    IMediaSample* Take() {
        IMediaSample* sample = nullptr;
        HRESULT hr = Allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT);
        EXPECT_EQ(hr, S_OK) << "the next ring sample is not free";
        return sample;
    }

    // Fills `length` file bytes into a taken sample and adds it to the window.
    HRESULT Fill(IMediaSample* sample, LONG length) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        for (LONG index = 0; index < length; ++index) {
            data[index] = FileByte(Received + index);
        }
        Received += length;
        EXPECT_EQ(sample->SetActualDataLength(length), S_OK);
        return Allocator->AddToWindow(sample);
    }

    HRESULT Consume(LONG count) {
        HRESULT hr = Allocator->Consume(count);
        if (hr == S_FALSE) {
            Parsed = Received;  // the window was dropped
        } else if (hr != E_INVALIDARG) {
            Parsed += count;  // also when the move to the ring start failed
        }
        return hr;
    }

    LONG IndexOf(IMediaSample* sample) const {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        return static_cast<LONG>((data - Base) / Size);
    }
    ptrdiff_t WindowOffset() const { return Allocator->GetWindowStart() - Base; }
    LONG FreeCount() const {
        LONG free = -1;
        Allocator->GetFreeCount(&free);
        return free;
    }
    // The handed-out samples holding at least one window byte (the guard's
    // bytes are held by no sample).
    LONG SamplesSpanned() const {
        LONG pending = Allocator->GetPendingBytes();
        ptrdiff_t offset = WindowOffset();
        if (pending == 0 || offset + pending <= 0) {
            return 0;
        }
        ptrdiff_t first = offset < 0 ? 0 : offset / Size;
        return static_cast<LONG>((offset + pending - 1) / Size - first + 1);
    }
    // True when the window holds exactly the file bytes not yet parsed.
    ::testing::AssertionResult WindowIsTheFile() const {
        LONG pending = Allocator->GetPendingBytes();
        if (Parsed + pending != Received) {
            return ::testing::AssertionFailure() << "pending " << pending << " after " << Parsed << " of "
                                                 << Received << " bytes";
        }
        const BYTE* window = Allocator->GetWindowStart();
        const BYTE* blockStart = Base - static_cast<ptrdiff_t>(Guard) * Size;
        if (pending > 0 && (window < blockStart || window + pending > blockStart + static_cast<ptrdiff_t>(Count) * Size)) {
            return ::testing::AssertionFailure() << "window outside the ring";
        }
        for (LONG index = 0; index < pending; ++index) {
            if (window[index] != FileByte(Parsed + index)) {
                return ::testing::AssertionFailure() << "window byte " << index << " is not file byte " << Parsed + index;
            }
        }
        return ::testing::AssertionSuccess();
    }

    LONG Count;
    LONG Size;
    LONG Guard;  // samples
    InspectableAllocator* Allocator = nullptr;
    ComPtr<IMemAllocator> Holder;
    BYTE* Base = nullptr;
    LONGLONG Received = 0;  // file bytes delivered
    LONGLONG Parsed = 0;  // file bytes consumed or dropped
};

// Runs `body` on a thread of its own; if it is still running at the
// watchdog, the allocator is decommitted so that a blocked GetBuffer returns,
// and the test fails.
void RunBounded(IMemAllocator* allocator, const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(watchdog) != std::future_status::ready) {
        ADD_FAILURE() << "blocked past the watchdog";
        allocator->Decommit();
    }
    runner.join();
}

// Waits (bounded) until `allocator` has a caller blocked in GetBuffer.
bool WaitUntilBlocked(InspectableAllocator* allocator) {
    auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (allocator->WaitingCallers() == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

struct Step {
    LONG length;  // bytes the reader delivers in the next sample
    LONG consume;  // bytes the parser reports as used; -1: the whole window
    HRESULT addResult;
    HRESULT consumeResult;
};

struct WindowCase {
    const char* name;
    LONG count;
    LONG size;
    std::vector<Step> steps;
    ptrdiff_t windowOffset;
    LONG pending;
    LONG freeCount;  // after the reader released its own references; the guard's count as free
    LONG nextIndex;  // the ring index of the next sample handed out, from the first handed out
    LONG capacity = 0;  // the window capacity: 0, no guard
};

TEST(SequentialAllocatorTest, WindowAfterDeliveriesAndConsumes) {
    const LONG size = filterBufferSize;
    const WindowCase cases[] = {
        {"10 bytes left at the ring end move to the front",
         4, size, {{size, size, S_OK, S_OK}, {size, size, S_OK, S_OK}, {size, size, S_OK, S_OK}, {size, size - 10, S_OK, S_OK}},
         size - 10, 10, 3, 1},
        {"a parse that used nothing of more than half the ring drops the window",
         4, size, {{size, 0, S_OK, S_OK}, {size, 0, S_OK, S_OK}, {150000 - 2 * size, 0, S_OK, S_FALSE}},
         3 * size, 0, 4, 3},
        {"exactly half the ring may stay unread",
         4, size, {{size, 0, S_OK, S_OK}, {size, 0, S_OK, S_OK}},
         0, 2 * size, 2, 2},
        {"a short read consumed whole releases its sample, the window moves to the next boundary",
         4, size, {{size, size, S_OK, S_OK}, {1000, -1, S_OK, S_OK}},
         2 * size, 0, 4, 2},
        {"a short read in the last sample restarts the ring",
         4, size, {{size, -1, S_OK, S_OK}, {size, -1, S_OK, S_OK}, {size, -1, S_OK, S_OK}, {1000, -1, S_OK, S_OK}},
         0, 0, 4, 0},
        {"a sample of length 0 does not join the window",
         4, size, {{size, size, S_OK, S_OK}, {0, 0, S_FALSE, S_OK}},
         size, 0, 4, 2},
        {"data after a sample of length 0 would not continue the window",
         4, 1000, {{1000, 600, S_OK, S_OK}, {0, 0, S_FALSE, S_OK}, {1000, 0, E_UNEXPECTED, S_OK}},
         600, 400, 3, 3},
        {"a tail of two samples moves to the two front samples",
         4, 1000, {{1000, -1, S_OK, S_OK}, {1000, -1, S_OK, S_OK}, {1000, 400, S_OK, S_OK}, {1000, 100, S_OK, S_OK}},
         500, 1500, 2, 2},
        {"three samples: a tail of one sample is moved",
         3, 1000, {{1000, -1, S_OK, S_OK}, {1000, 500, S_OK, S_OK}, {1000, 500, S_OK, S_OK}},
         0, 1000, 2, 1},
        // Half of three samples in bytes would keep this tail of a sample and
        // a half; its front samples would be the tail's own.
        {"three samples: a tail of more than one sample is dropped",
         3, 1000, {{1000, -1, S_OK, S_OK}, {1000, 500, S_OK, S_OK}, {1000, 0, S_OK, S_FALSE}},
         0, 0, 3, 0},
        // A guard of two samples (capacity 1500) before four handed out.
        {"a guard: the tail moves into it, ending where the first handed-out sample begins",
         6, 1000, {{1000, -1, S_OK, S_OK}, {1000, -1, S_OK, S_OK}, {1000, -1, S_OK, S_OK}, {1000, 400, S_OK, S_OK}},
         -600, 600, 6, 0, 1500},
        {"a guard: a tail of the whole capacity fits",
         6, 1000, {{1000, -1, S_OK, S_OK}, {1000, -1, S_OK, S_OK}, {1000, 500, S_OK, S_OK}, {1000, 0, S_OK, S_OK}},
         -1500, 1500, 6, 0, 1500},
        {"a guard: a window longer than the capacity is dropped",
         6, 1000, {{1000, -1, S_OK, S_OK}, {1000, -1, S_OK, S_OK}, {1000, 400, S_OK, S_OK}, {1000, 0, S_OK, S_FALSE}},
         0, 0, 6, 0, 1500},
        {"a guard: the window goes on from the guard into the first handed-out sample",
         6, 1000, {{1000, -1, S_OK, S_OK}, {1000, -1, S_OK, S_OK}, {1000, -1, S_OK, S_OK}, {1000, 400, S_OK, S_OK},
                   {1000, 100, S_OK, S_OK}},
         -500, 1500, 5, 1, 1500},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(c.count, c.size, 0, c.capacity);
        ring.Commit();
        RunBounded(ring.Holder.Get(), [&] {
            for (const Step& step : c.steps) {
                IMediaSample* sample = ring.Take();
                ASSERT_NE(sample, nullptr);
                EXPECT_EQ(ring.Fill(sample, step.length), step.addResult);
                if (step.addResult == E_UNEXPECTED) {
                    ring.Received -= step.length;  // refused: these bytes are not in the window
                }
                LONG used = step.consume < 0 ? ring.Allocator->GetPendingBytes() : step.consume;
                EXPECT_EQ(ring.Consume(used), step.consumeResult);
                sample->Release();
            }
        });
        EXPECT_EQ(ring.WindowOffset(), c.windowOffset);
        EXPECT_EQ(ring.Allocator->GetPendingBytes(), c.pending);
        EXPECT_TRUE(ring.WindowIsTheFile());
        EXPECT_EQ(ring.FreeCount(), c.freeCount);
        IMediaSample* next = ring.Take();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(ring.IndexOf(next), c.nextIndex);
        next->Release();
        EXPECT_EQ(ring.Consume(ring.Allocator->GetPendingBytes()), S_OK);
        EXPECT_EQ(ring.FreeCount(), c.count);
    }
}

// A parser that uses irregular amounts: the window must always be the
// unparsed file bytes, hold exactly the samples it spans and stay within its
// limit, and the reader's next sample must always be free. With a guard the
// reader takes up to `ahead` samples before it delivers the oldest, as with
// requests outstanding, and the window wraps into the guard meanwhile.
TEST(SequentialAllocatorTest, LongReadsKeepTheWindowIntact) {
    struct Case {
        LONG count, size, stride;
        LONG capacity = 0;
        size_t ahead = 1;
        bool alwaysAhead = false;  // every top-up reaches `ahead` samples
    } cases[] = {{4, 1000, 337}, {4, 1000, 999}, {4, 1000, 1501}, {3, 1000, 613}, {5, 512, 97}, {2, 4096, 3001},
                 {filterBufferCount, filterBufferSize, 40009},
                 {6, 1000, 1501, 1500, 2}, {10, 1000, 999, 2500, 4}, {9, 512, 700, 1024, 3},
                 // The filter's ring, window limit and read-ahead depth.
                 {16, 256 * 1024, 300000, 1024 * 1024, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " x " << c.size << ", stride " << c.stride << ", capacity "
                                          << c.capacity << ", ahead " << c.ahead);
        Ring ring(c.count, c.size, 0, c.capacity);
        ring.Commit();
        const LONGLONG limit = c.capacity > 0 ? c.capacity : (c.count / 2) * c.size;
        std::deque<IMediaSample*> inFlight;
        RunBounded(ring.Holder.Get(), [&] {
            uint32_t state = static_cast<uint32_t>(c.stride);
            for (int read = 0; read < 60 && !::testing::Test::HasFailure(); ++read) {
                // Without anything in flight the next sample must be free;
                // beyond it, as many as are.
                while (inFlight.size() < c.ahead) {
                    IMediaSample* taken = nullptr;
                    if (ring.Allocator->GetBuffer(&taken, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) {
                        break;
                    }
                    inFlight.push_back(taken);
                }
                ASSERT_FALSE(inFlight.empty()) << "the next ring sample is not free";
                if (c.alwaysAhead) {
                    EXPECT_EQ(inFlight.size(), c.ahead) << "after read " << read;
                }
                IMediaSample* sample = inFlight.front();
                inFlight.pop_front();
                LONG length = read == 59 ? c.size / 3 : c.size;  // the file ends with a short read
                ASSERT_EQ(ring.Fill(sample, length), S_OK);
                // A parser uses whole elements: up to about a stride, never more than it has.
                state = state * 1103515245u + 12345u;
                LONG used = std::min<LONG>(ring.Allocator->GetPendingBytes(),
                                           static_cast<LONG>((state >> 8) % static_cast<uint32_t>(c.stride + 1)));
                HRESULT hr = ring.Consume(used);
                EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
                sample->Release();
                EXPECT_LE(ring.Allocator->GetPendingBytes(), limit);
                EXPECT_TRUE(ring.WindowIsTheFile()) << "after read " << read;
                EXPECT_EQ(ring.FreeCount(), c.count - ring.SamplesSpanned() - static_cast<LONG>(inFlight.size()))
                    << "after read " << read;
            }
        });
        for (IMediaSample* sample : inFlight) {
            sample->Release();  // requests ahead that a stop dropped
        }
        EXPECT_EQ(ring.Consume(ring.Allocator->GetPendingBytes()), S_OK);
        EXPECT_EQ(ring.FreeCount(), c.count);
    }
}

TEST(SequentialAllocatorTest, ConsumeAndAddToWindowRefuseWhatIsNotTheWindow) {
    Ring ring(4, 1000);
    ring.Commit();
    IMediaSample* sample = ring.Take();
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(ring.Fill(sample, 1000), S_OK);

    struct {
        LONG count;
        HRESULT result;
    } consumes[] = {{-1, E_INVALIDARG}, {1001, E_INVALIDARG}, {LONG{0x7FFFFFFF}, E_INVALIDARG}};
    for (const auto& c : consumes) {
        EXPECT_EQ(ring.Allocator->Consume(c.count), c.result) << c.count;
        EXPECT_EQ(ring.Allocator->GetPendingBytes(), 1000);
        EXPECT_EQ(ring.WindowOffset(), 0);
    }

    // A sample of another allocator, the same sample twice, and none.
    ComPtr<IMemAllocator> other;
    ASSERT_EQ(CreateMemoryAllocator(other.GetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES request = {1, 1000, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    ASSERT_EQ(other->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(other->Commit(), S_OK);
    IMediaSample* foreign = nullptr;
    ASSERT_EQ(other->GetBuffer(&foreign, nullptr, nullptr, 0), S_OK);
    foreign->SetActualDataLength(10);
    EXPECT_EQ(ring.Allocator->AddToWindow(foreign), E_INVALIDARG);
    EXPECT_EQ(ring.Allocator->AddToWindow(sample), E_UNEXPECTED);
    EXPECT_EQ(ring.Allocator->AddToWindow(nullptr), E_POINTER);
    EXPECT_EQ(ring.Allocator->GetPendingBytes(), 1000);
    foreign->Release();

    sample->Release();
    EXPECT_EQ(ring.FreeCount(), 3);  // the window's reference alone
    EXPECT_EQ(ring.Consume(1000), S_OK);
    EXPECT_EQ(ring.FreeCount(), 4);
}

TEST(SequentialAllocatorTest, SampleAtFindsTheSampleHoldingAnAddress) {
    Ring ring(4, 1000);
    ring.Commit();
    struct {
        ptrdiff_t offset;
        LONG index;  // -1: outside the ring
    } cases[] = {{-1, -1}, {0, 0}, {999, 0}, {1000, 1}, {2500, 2}, {3999, 3}, {4000, -1}};
    std::vector<IMediaSample*> samples;
    for (int index = 0; index < 4; ++index) {
        samples.push_back(ring.Take());
        ASSERT_NE(samples.back(), nullptr);
        EXPECT_EQ(ring.IndexOf(samples.back()), index);  // handed out in address order
    }
    for (const auto& c : cases) {
        // The address is formed as an integer: it may lie outside the ring.
        auto address = reinterpret_cast<const BYTE*>(reinterpret_cast<uintptr_t>(ring.Base) + c.offset);
        CMediaSample* found = ring.Allocator->SampleAt(address);
        if (c.index < 0) {
            EXPECT_EQ(found, nullptr) << c.offset;
        } else {
            EXPECT_EQ(static_cast<IMediaSample*>(found), samples[c.index]) << c.offset;
        }
    }
    for (IMediaSample* sample : samples) {
        sample->Release();
    }
}

TEST(SequentialAllocatorTest, CommitFailures) {
    struct {
        const char* name;
        LONG count, size, prefix;
        HRESULT result;
        LONG capacity = 0;
    } cases[] = {
        {"a table of 2^30 entries", CSequentialAllocator::MaximumSampleCount, 1, 0, E_OUTOFMEMORY},
        {"a prefix between the samples", 4, 1000, 16, E_INVALIDARG},
        {"no buffers", 0, 1000, 0, VFW_E_SIZENOTSET},
        {"the filter's ring", filterBufferCount, filterBufferSize, 0, S_OK},
        // A window of 1500 bytes spans up to three samples of 1000, and the
        // reader's next must be free: four beyond the guard of two.
        {"a guard leaving too few samples", 5, 1000, 0, E_INVALIDARG, 1500},
        {"a guard leaving a window and one more", 6, 1000, 0, S_OK, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(c.count, c.size, c.prefix, c.capacity);
        EXPECT_EQ(ring.Allocator->Commit(), c.result);
        IMediaSample* sample = reinterpret_cast<IMediaSample*>(&ring);  // must be cleared
        HRESULT expected = c.result == S_OK ? S_OK : VFW_E_NOT_COMMITTED;
        EXPECT_EQ(ring.Allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), expected);
        if (sample != nullptr) {
            EXPECT_EQ(c.result, S_OK);
            sample->Release();
        } else {
            EXPECT_EQ(ring.Allocator->SampleAt(ring.Allocator->GetWindowStart()), nullptr);
        }
    }
}

TEST(SequentialAllocatorTest, GetBufferOnlyWhileCommittedAndARecommitRestartsTheRing) {
    Ring ring(4, 1000);
    IMediaSample* sample = reinterpret_cast<IMediaSample*>(&ring);
    EXPECT_EQ(ring.Allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(sample, nullptr);
    EXPECT_EQ(ring.Allocator->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);

    ring.Commit();
    for (int read = 0; read < 2; ++read) {
        IMediaSample* taken = ring.Take();
        ASSERT_NE(taken, nullptr);
        ASSERT_EQ(ring.Fill(taken, 1000), S_OK);
        ring.Consume(300);
        taken->Release();
    }
    // Stop: the reader ends, the ring is decommitted, then the window dropped.
    EXPECT_EQ(ring.Allocator->Decommit(), S_OK);
    sample = reinterpret_cast<IMediaSample*>(&ring);
    EXPECT_EQ(ring.Allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(sample, nullptr);
    EXPECT_EQ(ring.Consume(ring.Allocator->GetPendingBytes()), S_OK);
    EXPECT_EQ(ring.FreeCount(), 4);

    ASSERT_EQ(ring.Allocator->Commit(), S_OK);
    EXPECT_EQ(ring.Allocator->GetWindowStart(), ring.Base);
    IMediaSample* first = ring.Take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ring.IndexOf(first), 0);
    first->Release();
}

// --- threads: the reader blocked in GetBuffer while others act ---

TEST(SequentialAllocatorTest, TheReaderWaitsForTheNextSampleWhileOthersAreFree) {
    struct {
        const char* name;
        bool decommit;  // else the next sample comes back
        HRESULT result;
    } cases[] = {{"release of the next sample", false, S_OK}, {"decommit", true, VFW_E_NOT_COMMITTED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(4, 1000);
        ring.Commit();
        std::vector<IMediaSample*> samples;
        for (int index = 0; index < 4; ++index) {
            samples.push_back(ring.Take());
            ASSERT_NE(samples.back(), nullptr);
        }
        for (int index = 1; index < 4; ++index) {
            samples[index]->Release();  // free, but the ring's next is sample 0
        }
        IMediaSample* refused = reinterpret_cast<IMediaSample*>(&ring);
        EXPECT_EQ(ring.Allocator->GetBuffer(&refused, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
        EXPECT_EQ(refused, nullptr);

        IMediaSample* taken = nullptr;
        std::atomic<HRESULT> result{E_FAIL};
        std::thread reader([&] { result = ring.Allocator->GetBuffer(&taken, nullptr, nullptr, 0); });
        bool blocked = WaitUntilBlocked(ring.Allocator);
        EXPECT_TRUE(blocked);
        if (c.decommit || !blocked) {
            ring.Allocator->Decommit();
        }
        samples[0]->Release();
        reader.join();
        EXPECT_EQ(result.load(), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(taken, samples[0]);  // not one of the free ones
        } else {
            EXPECT_EQ(taken, nullptr);
        }
        if (taken != nullptr) {
            taken->Release();
        }
        EXPECT_EQ(ring.FreeCount(), 4);
    }
}

// A front sample still held downstream when the tail must move: the move
// waits for it; a decommit ends the wait, and the front sample it had already
// taken comes back so that every sample is free again.
TEST(SequentialAllocatorTest, AFailedMoveGivesBackTheFrontSamplesItTook) {
    Ring ring(4, 1000);
    ring.Commit();
    IMediaSample* heldDownstream = nullptr;
    for (int read = 0; read < 3; ++read) {
        IMediaSample* sample = ring.Take();
        ASSERT_NE(sample, nullptr);
        ASSERT_EQ(ring.Fill(sample, 1000), S_OK);
        if (read == 1) {
            sample->AddRef();
            heldDownstream = sample;
        }
        ASSERT_EQ(ring.Consume(read < 2 ? 1000 : 400), S_OK);
        sample->Release();
    }
    IMediaSample* last = ring.Take();
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(ring.Fill(last, 1000), S_OK);

    std::atomic<HRESULT> consumed{E_FAIL};
    std::thread reader([&] { consumed = ring.Consume(100); });  // leaves 1500 bytes: needs samples 0 and 1
    bool blocked = WaitUntilBlocked(ring.Allocator);
    EXPECT_TRUE(blocked);
    ring.Allocator->Decommit();
    reader.join();
    EXPECT_EQ(consumed.load(), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(ring.Allocator->GetPendingBytes(), 1500);  // the tail stays at the ring end
    EXPECT_EQ(ring.WindowOffset(), 2500);
    EXPECT_TRUE(ring.WindowIsTheFile());

    last->Release();
    heldDownstream->Release();
    EXPECT_EQ(ring.Consume(ring.Allocator->GetPendingBytes()), S_OK);
    EXPECT_EQ(ring.FreeCount(), 4);
    ASSERT_EQ(ring.Allocator->Commit(), S_OK);
    EXPECT_EQ(ring.Allocator->GetWindowStart(), ring.Base);
}

// The reader on its own thread reads a whole file through the ring while a
// downstream thread holds every sample for a while, as output samples that
// point into the ring would; then a stop in the middle of a second pass.
TEST(SequentialAllocatorTest, AReaderThreadWithSamplesHeldDownstream) {
    Ring ring(filterBufferCount, 8192);
    ring.Commit();
    constexpr int reads = 400;
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<IMediaSample*> downstream;
    bool finished = false;

    std::thread consumer([&] {
        std::unique_lock<std::mutex> lock(queueLock);
        for (;;) {
            queued.wait(lock, [&] { return finished || !downstream.empty(); });
            if (downstream.empty()) {
                return;
            }
            IMediaSample* sample = downstream.front();
            downstream.pop_front();
            lock.unlock();
            sample->Release();
            lock.lock();
        }
    });

    std::atomic<int> completed{0};
    RunBounded(ring.Holder.Get(), [&] {
        uint32_t state = 7;
        for (int read = 0; read < reads; ++read) {
            IMediaSample* sample = nullptr;
            if (ring.Allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) {
                return;
            }
            if (ring.Fill(sample, ring.Size) != S_OK) {
                sample->Release();
                return;
            }
            state = state * 1103515245u + 12345u;
            LONG used = std::min<LONG>(ring.Allocator->GetPendingBytes(), static_cast<LONG>((state >> 8) % 12000));
            ring.Consume(used);
            if (!ring.WindowIsTheFile()) {
                sample->Release();
                return;
            }
            sample->AddRef();
            {
                std::lock_guard<std::mutex> lock(queueLock);
                downstream.push_back(sample);
            }
            queued.notify_one();
            sample->Release();
            ++completed;
        }
    });
    EXPECT_EQ(completed.load(), reads);
    EXPECT_TRUE(ring.WindowIsTheFile());

    // Downstream gives back what it still holds before the next part, which
    // needs the next sample in ring order free.
    {
        std::lock_guard<std::mutex> lock(queueLock);
        finished = true;
    }
    queued.notify_one();
    consumer.join();

    // Stop while the reader waits: the next sample after the ones it
    // cycles through is kept here; the decommit must end its wait.
    std::atomic<HRESULT> stopped{E_FAIL};
    IMediaSample* blocker = nullptr;
    ASSERT_EQ(ring.Allocator->GetBuffer(&blocker, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    std::thread reader([&] {
        for (;;) {
            IMediaSample* sample = nullptr;
            HRESULT hr = ring.Allocator->GetBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                stopped = hr;
                return;
            }
            sample->Release();  // a read of length 0; the ring comes round to the blocker
        }
    });
    EXPECT_TRUE(WaitUntilBlocked(ring.Allocator));
    ring.Allocator->Decommit();
    reader.join();
    EXPECT_EQ(stopped.load(), VFW_E_NOT_COMMITTED);
    if (blocker != nullptr) {
        blocker->Release();
    }
    EXPECT_EQ(ring.Consume(ring.Allocator->GetPendingBytes()), S_OK);
    EXPECT_EQ(ring.FreeCount(), ring.Count);
}

// Frames that downstream holds in place, by where they lie: only whole
// frames of the window, beyond the guard and the guard + 2 samples after it.
TEST(SequentialAllocatorTest, HoldFrameTakesOnlyFramesOfTheWindowBeyondTheReadersReserve) {
    constexpr LONG count = 16;
    constexpr LONG size = 1000;
    constexpr LONG capacity = 4000;  // a guard of 4: handed out 4 .. 15, held only in 10 .. 15
    Ring ring(count, size, 0, capacity);
    ring.Commit();
    EXPECT_EQ(ring.Allocator->GetFrameHoldLimit(), 0);  // until allowed
    ring.Allocator->AllowFrameHolds();
    // The window over handed-out samples 5 .. 8 (ring 9 .. 12), the first five consumed.
    std::vector<IMediaSample*> taken;
    for (int index = 0; index < 9; ++index) {
        taken.push_back(ring.Take());
        ASSERT_EQ(ring.Fill(taken.back(), size), S_OK);
        if (index < 5) {
            ASSERT_EQ(ring.Consume(size), S_OK);
        }
    }
    BYTE* windowStart = ring.Allocator->GetWindowStart();
    ASSERT_EQ(windowStart, ring.Base + 5 * size);
    EXPECT_EQ(ring.Allocator->GetFrameHoldLimit(), 6);
    struct Case {
        const char* name;
        ptrdiff_t offset;  // from the first handed-out sample
        LONG size;
        HRESULT result;
        LONG first, samples;  // ring indexes
    } cases[] = {
        {"in the reserve", 5 * size + 10, 100, S_FALSE, 0, 0},
        {"from the reserve beyond it", 6 * size - 10, 20, S_FALSE, 0, 0},
        {"beyond the reserve", 6 * size, 100, S_OK, 10, 1},
        {"across three samples", 6 * size + 500, 2 * size, S_OK, 10, 3},
        {"to the window end", 8 * size + 900, 100, S_OK, 12, 1},
        {"past the window end", 8 * size + 901, 100, S_FALSE, 0, 0},
        {"before the window", 4 * size, 10, S_FALSE, 0, 0},
        {"in the guard", -10, 5, S_FALSE, 0, 0},
        {"of no bytes", 6 * size, 0, E_INVALIDARG, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LONG first = -1;
        LONG samples = -1;
        EXPECT_EQ(ring.Allocator->HoldFrame(ring.Base + c.offset, c.size, &first, &samples), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(samples, c.samples);
        if (c.result == S_OK) {
            EXPECT_EQ(ring.Allocator->GetFrameHeldSamples(), c.samples);
            ring.Allocator->ReleaseFrame(first, samples);
        }
        EXPECT_EQ(ring.Allocator->GetFrameHeldSamples(), 0);
    }
    LONG first = 0;
    EXPECT_EQ(ring.Allocator->HoldFrame(windowStart, 1, nullptr, &first), E_POINTER);

    // A held sample outlives the window and the reader's reference: it goes
    // back to the reader only with the frame's release.
    LONG held = 0;
    LONG heldCount = 0;
    ASSERT_EQ(ring.Allocator->HoldFrame(ring.Base + 7 * size, size, &held, &heldCount), S_OK);
    for (IMediaSample* sample : taken) {
        sample->Release();
    }
    ASSERT_EQ(ring.Consume(ring.Allocator->GetPendingBytes()), S_OK);
    EXPECT_EQ(ring.FreeCount(), count - 1);
    ring.Allocator->ReleaseFrame(held, heldCount);
    EXPECT_EQ(ring.FreeCount(), count);

    // Without a guard no frame is held.
    Ring plain(4, size);
    plain.Allocator->AllowFrameHolds();
    plain.Commit();
    IMediaSample* sample = plain.Take();
    ASSERT_EQ(plain.Fill(sample, size), S_OK);
    EXPECT_EQ(plain.Allocator->HoldFrame(plain.Allocator->GetWindowStart(), 10, &held, &heldCount), S_FALSE);
    EXPECT_EQ(plain.Allocator->GetFrameHoldLimit(), 0);
    sample->Release();
    plain.Consume(plain.Allocator->GetPendingBytes());
}

// A reader that meets a frame kept for ever where it can neither go on past
// it nor at a lap start, because frames still on their way downstream hold
// the lap start, is told to wait (AM_GBF_NOWAIT) instead of reading into the
// reserve, whose frames are copied: given back, the lap starts past the
// reserve; kept, a reader that may wait takes the reserve at once.
TEST(SequentialAllocatorTest, AnEarlyWrapWaitsForFramesInTheWayOfTheLapStart) {
    constexpr LONG count = 20;
    constexpr LONG size = 1000;
    constexpr LONG reserve = 4 + 2;  // the guard + 2 samples after it: ring 4 .. 9; laps start at 10
    struct Case {
        const char* name;
        bool givenBack;
        LONG lapStart;  // the ring sample the lap after the kept frame starts at
    } cases[] = {{"given back", true, 10}, {"kept", false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(count, size, 0, 4000);
        ring.Allocator->AllowFrameHolds();
        ring.Commit(reserve);
        LONG kept = -1, keptCount = 0, queued = -1, queuedCount = 0;
        // Reads from the reader's next sample to ring sample `end` (excluded),
        // every byte consumed, and holds a frame in ring sample `holdAt`.
        auto readTo = [&](LONG end, LONG holdAt, LONG* first, LONG* samples) {
            for (LONG index = -1; index + 1 != end;) {
                IMediaSample* sample = ring.Take();
                ASSERT_NE(sample, nullptr);
                index = ring.IndexOf(sample) + ring.Guard;
                ASSERT_EQ(ring.Fill(sample, size), S_OK);
                if (index == holdAt) {
                    ASSERT_EQ(ring.Allocator->HoldFrame(ring.Allocator->GetWindowStart(), 100, first, samples), S_OK);
                }
                ASSERT_EQ(ring.Consume(size), S_OK);
                sample->Release();
            }
        };
        RunBounded(ring.Holder.Get(), [&] {
            readTo(count, 17, &kept, &keptCount);  // lap 1: 10 .. 19
            readTo(17, 12, &queued, &queuedCount);  // lap 2: 10 .. 16
            IMediaSample* sample = nullptr;
            EXPECT_EQ(ring.Allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
            EXPECT_TRUE(ring.Allocator->WrapAwaitsFrames());
            if (c.givenBack) {
                ring.Allocator->ReleaseFrame(queued, queuedCount);
                EXPECT_FALSE(ring.Allocator->WrapAwaitsFrames());
                ASSERT_EQ(ring.Allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
            } else {
                ASSERT_EQ(ring.Allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
                ring.Allocator->ReleaseFrame(queued, queuedCount);
            }
            EXPECT_EQ(ring.IndexOf(sample) + ring.Guard, c.lapStart);
            ASSERT_EQ(ring.Fill(sample, size), S_OK);
            ASSERT_EQ(ring.Consume(size), S_OK);
            sample->Release();
            ASSERT_TRUE(ring.WindowIsTheFile());
        });
        ring.Allocator->ReleaseFrame(kept, keptCount);
        EXPECT_EQ(ring.Allocator->GetFrameHeldSamples(), 0);
        EXPECT_EQ(ring.FreeCount(), count);
    }
}

// The parse thread waits for frames to come back when they hold all they
// may: a release since the count it read ends the wait at once, one during
// the wait ends it then, and a wait for nothing is not repeated for the same
// count (frames kept for ever cost one wait), until a release comes. A frame
// refused for the limit says so; one refused for where it lies does not.
TEST(SequentialAllocatorTest, FramesAtTheHoldLimitAreWaitedForOnceWhenNoneComesBack) {
    constexpr LONG count = 20;
    constexpr LONG size = 1000;
    Ring ring(count, size, 0, 4000);  // a guard of 4; frames held in 10 .. 19, at most 8
    ring.Commit();
    ring.Allocator->AllowFrameHolds();
    ASSERT_EQ(ring.Allocator->GetFrameHoldLimit(), 8);
    std::vector<IMediaSample*> taken;
    for (int index = 0; index < 16; ++index) {
        taken.push_back(ring.Take());
        ASSERT_EQ(ring.Fill(taken.back(), size), S_OK);
        if (index < 5) {
            ASSERT_EQ(ring.Consume(size), S_OK);
        }
    }
    std::vector<std::pair<LONG, LONG>> held;
    for (LONG index = 6; index < 14; ++index) {
        LONG first = 0, samples = 0;
        ASSERT_EQ(ring.Allocator->HoldFrame(ring.Base + index * size, 10, &first, &samples), S_OK);
        held.emplace_back(first, samples);
    }
    bool atLimit = false;
    LONG first = 0, samples = 0;
    EXPECT_EQ(ring.Allocator->HoldFrame(ring.Base + 14 * size, 10, &first, &samples, &atLimit), S_FALSE);
    EXPECT_TRUE(atLimit);
    EXPECT_EQ(ring.Allocator->HoldFrame(ring.Base + 5 * size, 10, &first, &samples, &atLimit), S_FALSE);
    EXPECT_FALSE(atLimit);  // in the reserve

    LONGLONG releases = ring.Allocator->GetFrameReleases();
    ring.Allocator->ReleaseFrame(held.back().first, held.back().second);
    held.pop_back();
    EXPECT_EQ(ring.Allocator->WaitForFrameRelease(releases, 0), S_OK);
    releases = ring.Allocator->GetFrameReleases();
    // A look (no time) that finds nothing is not a wait for nothing: the wait after it waits.
    EXPECT_EQ(ring.Allocator->WaitForFrameRelease(releases, 0), S_FALSE);
    std::thread downstream([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ring.Allocator->ReleaseFrame(held.back().first, held.back().second);
    });
    EXPECT_EQ(ring.Allocator->WaitForFrameRelease(releases, 20000), S_OK);
    downstream.join();
    held.pop_back();
    releases = ring.Allocator->GetFrameReleases();
    EXPECT_EQ(ring.Allocator->WaitForFrameRelease(releases, 10), S_FALSE);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ring.Allocator->WaitForFrameRelease(releases, 60000), S_FALSE);
    EXPECT_LT(std::chrono::steady_clock::now() - started, watchdog) << "the same wait for nothing again";
    ring.Allocator->ReleaseFrame(held.back().first, held.back().second);
    held.pop_back();
    EXPECT_EQ(ring.Allocator->WaitForFrameRelease(releases, 0), S_OK);

    for (const auto& frame : held) ring.Allocator->ReleaseFrame(frame.first, frame.second);
    for (IMediaSample* sample : taken) sample->Release();
    EXPECT_EQ(ring.Consume(ring.Allocator->GetPendingBytes()), S_OK);
    EXPECT_EQ(ring.FreeCount(), count);
}

// The parser's buffer requirements are what the ring needs for the window
// the parser may leave: the ring commits with a guard of that window and the
// reserve beyond it (a full window and the reader's next two samples), a
// first lap starts past the reserve, a full window left at the ring end is
// kept (moved to end where the next lap starts), and frames may hold half the handed-out
// samples, all of which the lap finds beyond the reserve.
TEST(SequentialAllocatorTest, TheParsersBufferRequirementsHoldAFullWindowTheReserveAndHalfTheRingForFrames) {
    CMKVParser parser(nullptr, nullptr);
    int32_t size = 0, count = 0;
    ASSERT_EQ(parser.GetBufferRequirements(&size, &count), S_OK);
    const LONG window = CMKVParser::kInputWindowLimit;
    Ring ring(count, size, 0, window);
    ring.Allocator->AllowFrameHolds();
    const LONG reserve = ring.Guard + 2;
    ring.Commit(reserve);
    // The guard is exactly the window's samples, before the first handed out.
    const BYTE* blockStart = ring.Base - static_cast<ptrdiff_t>(ring.Guard) * size;
    EXPECT_NE(ring.Allocator->SampleAt(blockStart), nullptr);
    EXPECT_EQ(ring.Allocator->SampleAt(blockStart - 1), nullptr);
    EXPECT_GE(static_cast<LONGLONG>(ring.Guard) * size, window);
    std::vector<std::pair<LONG, LONG>> held;
    RunBounded(ring.Holder.Get(), [&] {
        for (LONG index = reserve; index < count - ring.Guard; ++index) {
            IMediaSample* sample = ring.Take();
            ASSERT_NE(sample, nullptr);
            ASSERT_EQ(ring.IndexOf(sample), index);
            ASSERT_EQ(ring.Fill(sample, size), S_OK);
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            LONG first = 0, samples = 0;
            if (ring.Allocator->HoldFrame(data, 1, &first, &samples) == S_OK) held.emplace_back(first, samples);
            const LONG pending = ring.Allocator->GetPendingBytes();
            EXPECT_EQ(ring.Consume(pending > window ? pending - window : 0), S_OK);
            sample->Release();
        }
    });
    // The next lap starts past the reserve too; the tail ends where it begins.
    EXPECT_EQ(ring.WindowOffset(), static_cast<ptrdiff_t>(reserve) * size - window);
    EXPECT_EQ(ring.Allocator->GetPendingBytes(), window);
    EXPECT_TRUE(ring.WindowIsTheFile());
    EXPECT_EQ(static_cast<LONG>(held.size()), (count - ring.Guard) / 2);
    for (const auto& frame : held) ring.Allocator->ReleaseFrame(frame.first, frame.second);
    EXPECT_EQ(ring.Consume(ring.Allocator->GetPendingBytes()), S_OK);
    EXPECT_EQ(ring.FreeCount(), count);
}

// The data path with frames held downstream for a while or for ever: the
// reader always finds its next sample free (it wraps early before a held
// one), the window stays the file's bytes in order, and every held frame
// keeps its bytes until released. While downstream releases at once, laps
// after the ring end skip the reserve, so that only frames of the tails
// moved into it are refused; also with one frame kept for ever, which the
// reader reads past (at the 25th read early in a lap, at the 40th late in one)
// and says it wraps early before.
TEST(SequentialAllocatorTest, FramesHeldDownstreamNeitherStallTheReaderNorChange) {
    struct Case {
        const char* name;
        size_t keep;  // frames downstream holds at once; the oldest goes when one more comes
        LONG stride;
        bool allowedAtCommit = false;  // the first lap starts at the first holdable sample
        bool reserveSkipped = false;  // no reserve sample is handed out, frames are refused only there
        int keptForEverAt = -1;  // the read whose first frame held in place is kept to the end
        LONG count = 16;
    } cases[] = {{"released at once", 0, 3001}, {"a few held", 3, 1501}, {"many held", 40, 700},
                 {"all held", SIZE_MAX, 2500}, {"all held, long frames", SIZE_MAX, 3999},
                 {"released at once, first lap past the reserve", 0, 3001, true, true},
                 {"released at once, short frames", 0, 300, true, true},
                 {"all held, first lap past the reserve", SIZE_MAX, 2500, true},
                 {"released at once, one kept for ever early in a lap", 0, 700, true, true, 25, 32},
                 {"released at once, one kept for ever late in a lap", 0, 700, true, true, 40, 32},
                 {"a few held, one kept for ever", 3, 1501, true, false, 25, 32}};
    constexpr LONG size = 1000;
    constexpr LONG capacity = 4000;
    constexpr size_t ahead = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG count = c.count;
        Ring ring(count, size, 0, capacity);
        constexpr LONG reserve = 4 + 2;  // the guard + 2 samples after the guard
        if (c.allowedAtCommit) {
            ring.Allocator->AllowFrameHolds();
            ring.Commit(reserve);
            EXPECT_EQ(ring.WindowOffset(), reserve * size);
        } else {
            ring.Commit();
            ring.Allocator->AllowFrameHolds();
        }
        struct Held {
            const BYTE* data;
            LONG size;
            LONGLONG filePosition;
            LONG first, samples;
        };
        std::deque<Held> downstream;
        std::vector<Held> keptForEver;
        auto release = [&](const Held& frame) {
            for (LONG index = 0; index < frame.size; ++index) {
                if (frame.data[index] != FileByte(frame.filePosition + index)) {
                    ADD_FAILURE() << "held frame at " << frame.filePosition << " changed at byte " << index;
                    break;
                }
            }
            ring.Allocator->ReleaseFrame(frame.first, frame.samples);
        };
        std::deque<IMediaSample*> inFlight;
        int heldInPlace = 0;
        int refused = 0;
        RunBounded(ring.Holder.Get(), [&] {
            uint32_t state = static_cast<uint32_t>(c.stride);
            for (int read = 0; read < 200 && !::testing::Test::HasFailure(); ++read) {
                while (inFlight.size() < ahead) {
                    IMediaSample* taken = nullptr;
                    HRESULT hr = ring.Allocator->GetBuffer(&taken, nullptr, nullptr, AM_GBF_NOWAIT);
                    // As the reader does, with nothing in flight: one that may
                    // wait, here only answered at once (the watchdog would see).
                    if (hr == VFW_E_TIMEOUT && inFlight.empty()) {
                        hr = ring.Allocator->GetBuffer(&taken, nullptr, nullptr, 0);
                    }
                    if (hr != S_OK) {
                        break;
                    }
                    if (c.reserveSkipped) {
                        EXPECT_GE(ring.IndexOf(taken), reserve) << "read " << read;
                    }
                    inFlight.push_back(taken);
                }
                ASSERT_FALSE(inFlight.empty()) << "the reader would wait, after read " << read;
                IMediaSample* sample = inFlight.front();
                inFlight.pop_front();
                ASSERT_EQ(ring.Fill(sample, size), S_OK) << "after read " << read;
                // Whole frames of up to a stride, each held where it lies if the ring lets it.
                for (;;) {
                    state = state * 1103515245u + 12345u;
                    const LONG frame = 1 + static_cast<LONG>((state >> 8) % static_cast<uint32_t>(c.stride));
                    if (frame > ring.Allocator->GetPendingBytes()) {
                        break;
                    }
                    Held held = {ring.Allocator->GetWindowStart(), frame, ring.Parsed, 0, 0};
                    if (ring.Allocator->HoldFrame(held.data, frame, &held.first, &held.samples) == S_OK) {
                        ++heldInPlace;
                        if (read >= c.keptForEverAt && c.keptForEverAt >= 0 && keptForEver.empty()) {
                            keptForEver.push_back(held);
                        } else {
                            downstream.push_back(held);
                        }
                        if (downstream.size() > c.keep) {
                            release(downstream.front());
                            downstream.pop_front();
                        }
                    } else {
                        ++refused;
                        if (c.reserveSkipped) {
                            EXPECT_LT(held.data, ring.Base + static_cast<ptrdiff_t>(reserve) * size)
                                << "refused at file byte " << held.filePosition;
                        }
                    }
                    EXPECT_LE(ring.Allocator->GetFrameHeldSamples(), ring.Allocator->GetFrameHoldLimit());
                    HRESULT hr = ring.Consume(frame);
                    ASSERT_TRUE(hr == S_OK) << std::hex << hr << " after read " << read;
                }
                sample->Release();
                ASSERT_TRUE(ring.WindowIsTheFile()) << "after read " << read;
            }
        });
        EXPECT_GT(heldInPlace, 0);  // in place where the ring allows, copied (here: skipped) elsewhere
        if (c.reserveSkipped) {
            EXPECT_GT(refused, 0);  // the tails moved into the reserve
        }
        EXPECT_EQ(keptForEver.size(), c.keptForEverAt >= 0 ? 1u : 0u);
        // The reader meets a frame kept for ever in every lap, and wraps
        // early before it; frames released at once never stop it.
        if (c.keptForEverAt >= 0) {
            EXPECT_TRUE(ring.Allocator->WrapsEarly());
        } else if (c.keep == 0) {
            EXPECT_FALSE(ring.Allocator->WrapsEarly());
        }
        for (const Held& frame : downstream) {
            release(frame);
        }
        for (const Held& frame : keptForEver) {
            release(frame);
        }
        for (IMediaSample* sample : inFlight) {
            sample->Release();
        }
        EXPECT_EQ(ring.Consume(ring.Allocator->GetPendingBytes()), S_OK);
        EXPECT_EQ(ring.Allocator->GetFrameHeldSamples(), 0);
        EXPECT_EQ(ring.FreeCount(), count);
    }
}

}  // namespace
}  // namespace QuorTest
