// CMemAllocator and CMediaSample: properties, commit and decommit, a block
// on large pages, waiting for buffers, sample times and flags.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "CMediaType.h"
#include "CMemAllocator.h"
#include "ComPtr.h"

namespace QuorTest {
namespace {

// Exercises the memory allocator and its samples. Properties come first, Commit makes GetBuffer
// usable, Release hands a sample back, and Decommit turns further requests away. The allocator
// made here is configured but not committed, so a case must call Commit before it can get a
// buffer. Asking for a single buffer makes the next GetBuffer return the same sample, which the
// waiting and the reset cases rely on.
ComPtr<IMemAllocator> MakeAllocator(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
    ComPtr<IMemAllocator> allocator;
    // ASSERT_EQ returns without a value and so cannot stand in a function that returns a pointer;
    // a failure here is recorded and the code runs on.
    EXPECT_EQ(CreateMemoryAllocator(allocator.GetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES request = {count, size, align, prefix};
    ALLOCATOR_PROPERTIES actual = {};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    return allocator;
}

// Alignments 0 and 12 are not powers of two and are refused; the other rows show that size and
// prefix are rounded together.
TEST(MemAllocatorTest, SetPropertiesRoundsTheSizeAndChecksTheAlignment) {
    struct Case {
        LONG size, align, prefix;
        HRESULT result;
        // 1000 at alignment 16 takes 63 units, hence 1008. The refused rows carry 0, which is not
        // compared.
        LONG actualSize;
    } cases[] = {
        {1000, 1, 0, S_OK, 1000},
        {1000, 16, 0, S_OK, 1008},
        {1000, 16, 8, S_OK, 1000},  // size + prefix rounded: 1008 - 8
        {1000, 0, 0, VFW_E_BADALIGN, 0},
        {1000, 12, 0, VFW_E_BADALIGN, 0},
    };
    for (const Case& c : cases) {
        // A new allocator for each row, so that no properties carry over from the row before.
        ComPtr<IMemAllocator> allocator;
        ASSERT_EQ(CreateMemoryAllocator(allocator.GetAddressOf()), S_OK);
        ALLOCATOR_PROPERTIES request = {2, c.size, c.align, c.prefix};
        ALLOCATOR_PROPERTIES actual = {};
        EXPECT_EQ(allocator->SetProperties(&request, &actual), c.result) << c.size << "/" << c.align;
        if (c.result == S_OK) {
            EXPECT_EQ(actual.cbBuffer, c.actualSize);
        }
    }
}

TEST(MemAllocatorTest, BuffersOnlyWhileCommittedAndSamplesAreContiguousAndAligned) {
    // 100 bytes at alignment 64 round up to 128, the size each sample reports below.
    ComPtr<IMemAllocator> allocator = MakeAllocator(3, 100, 64);
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(sample, nullptr);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* samples[3] = {};
    // A reference to the array element, so that GetBuffer's result lands in the array and can be
    // released later.
    for (IMediaSample*& taken : samples) {
        ASSERT_EQ(allocator->GetBuffer(&taken, nullptr, nullptr, 0), S_OK);
        BYTE* data = nullptr;
        taken->GetPointer(&data);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
        EXPECT_EQ(taken->GetSize(), 128);
    }
    // All three buffers are out and no other thread returns one: without AM_GBF_NOWAIT this call
    // would block for good.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    ALLOCATOR_PROPERTIES request = {3, 100, 64, 0};
    ALLOCATOR_PROPERTIES actual = {};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
    allocator->Decommit();
    // Decommit does not take back samples still held, so the refusal changes its reason: no longer
    // committed, but buffers outstanding.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    for (IMediaSample* taken : samples) {
        taken->Release();
    }
    // With the last sample back, the same request is accepted.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
}

// An allocator whose block asks for large pages (as the input ring's does).
class LargePageAllocator : public CMemAllocator {
public:
    // Setting the flag in the constructor puts it in place before a caller can set properties or
    // commit.
    explicit LargePageAllocator(HRESULT* result) : CMemAllocator(NAME("Large-page allocator"), nullptr, result) {
        m_bLargePages = true;
    }
};

TEST(MemAllocatorTest, ABlockOnLargePagesIsLaidOutAsAnyOther) {
    // Below the large page, exactly whole ones, beyond them by a part, and an
    // alignment larger than a large page: every sample aligned, at the
    // stride after the one before, and writable to its end and its prefix
    // (under ASan a block rounded short would show here).
    struct Case {
        // Against large pages of 2 MiB, the rows ask for 1 MiB, 8 MiB, a little over 3 MiB, and
        // two strides of 4 MiB.
        LONG count, size, align, prefix;
    } cases[] = {
        {4, 256 * 1024, 1, 0},
        {32, 256 * 1024, 1, 0},
        {3, 1024 * 1024 + 100, 4096, 16},
        {2, 2 * 1024 * 1024, 4 * 1024 * 1024, 0},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        ComPtr<IMemAllocator> allocator(static_cast<IMemAllocator*>(new LargePageAllocator(&hr)));
        ASSERT_EQ(hr, S_OK);
        ALLOCATOR_PROPERTIES request = {c.count, c.size, c.align, c.prefix};
        ALLOCATOR_PROPERTIES actual = {};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        // Prefix and buffer together make the stride. In the third row 1048676 + 16 rounds up to
        // 1052672, so cbBuffer is 1052656.
        const ptrdiff_t stride = actual.cbBuffer + actual.cbPrefix;
        std::vector<IMediaSample*> samples(static_cast<size_t>(c.count));
        BYTE* previous = nullptr;
        for (IMediaSample*& taken : samples) {
            ASSERT_EQ(allocator->GetBuffer(&taken, nullptr, nullptr, AM_GBF_NOWAIT), S_OK) << c.size;
            BYTE* data = nullptr;
            taken->GetPointer(&data);
            // The alignment holds for the start of the prefix, not for the data pointer behind it.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(data - c.prefix) % static_cast<uintptr_t>(c.align), 0u) << c.size;
            if (previous != nullptr) {
                // Buffers may be handed out in rising or falling address order, so only the
                // distance between neighbours counts.
                EXPECT_EQ(std::abs(data - previous), stride) << c.size;
            }
            previous = data;
            // Starting at the prefix, one stride of bytes ends exactly at the last byte of this
            // sample's buffer.
            std::memset(data - c.prefix, 0x5A, static_cast<size_t>(stride));
        }
        for (IMediaSample* taken : samples) {
            taken->Release();
        }
        allocator->Decommit();
    }
}

TEST(MemAllocatorTest, AWaitingGetBufferWakesOnReleaseAndOnDecommit) {
    ComPtr<IMemAllocator> allocator = MakeAllocator(1, 16);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    // E_FAIL is neither of the results expected below, so a call that stored nothing would be
    // noticed.
    std::atomic<HRESULT> waited{E_FAIL};
    IMediaSample* woken = nullptr;
    // The thread may reach GetBuffer before or after the Release below. Both orders must give
    // S_OK: it either wakes or finds the buffer free.
    std::thread waiter([&] { waited = allocator->GetBuffer(&woken, nullptr, nullptr, 0); });
    held->Release();
    waiter.join();
    EXPECT_EQ(waited.load(), S_OK);
    EXPECT_EQ(woken, held);  // the one buffer came back

    // The only buffer is still held through woken, so this call cannot succeed. Whether it is
    // already waiting at the Decommit or starts after it, the result is VFW_E_NOT_COMMITTED.
    std::thread second([&] { waited = allocator->GetBuffer(&held, nullptr, nullptr, 0); });
    allocator->Decommit();
    second.join();
    EXPECT_EQ(waited.load(), VFW_E_NOT_COMMITTED);
    woken->Release();
}

TEST(MemAllocatorTest, ASampleHoldsItsAllocatorUntilReleased) {
    // Declared outside the block, so that the sample outlives the test's own pointer to the
    // allocator.
    IMediaSample* sample = nullptr;
    {
        ComPtr<IMemAllocator> allocator = MakeAllocator(1, 16);
        ASSERT_EQ(allocator->Commit(), S_OK);
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        allocator->Decommit();
    }
    // The allocator lives on for the sample; under ASan a premature free would show here.
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    data[0] = 1;
    sample->Release();
}

TEST(MediaSampleTest, TimesAsSetAndRead) {
    ComPtr<IMemAllocator> allocator = MakeAllocator(1, 16);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME setStart = 1000;
    REFERENCE_TIME setStop = 2000;
    sample->SetTime(&setStart, &setStop);
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(stop, 2000);
    // Without a stop time GetTime still succeeds, with its own success code, and reports the start
    // plus one: 1000 gives 1001.
    sample->SetTime(&setStart, nullptr);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(stop, 1001);
    // A null start clears both times, and the sample is back in its initial state.
    sample->SetTime(nullptr, nullptr);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    // Media times are kept apart from the stream times and have an error code of their own.
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    // The buffer holds 16 bytes: 17 is refused, exactly 16 is accepted.
    EXPECT_EQ(sample->SetActualDataLength(17), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(16), S_OK);
    sample->Release();
}

TEST(MediaSampleTest, FlagsAndTypeAreClearedWhenTheSampleComesBack) {
    ComPtr<IMemAllocator> allocator = MakeAllocator(1, 16);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // Pairs of member pointers let one loop set and read the three flags.
    struct Flag {
        HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
        HRESULT (STDMETHODCALLTYPE IMediaSample::*is)();
    } flags[] = {{&IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint},
                 {&IMediaSample::SetPreroll, &IMediaSample::IsPreroll},
                 {&IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity}};
    for (const Flag& flag : flags) {
        // S_FALSE and S_OK are both success codes, so the exact value has to be compared;
        // SUCCEEDED would not tell a clear flag from a set one.
        EXPECT_EQ((sample->*flag.is)(), S_FALSE);
        (sample->*flag.set)(TRUE);
        EXPECT_EQ((sample->*flag.is)(), S_OK);
    }
    CMediaType type(&MEDIATYPE_Audio);
    BYTE format[3] = {1, 2, 3};
    type.SetFormat(format, sizeof(format));
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    // GetMediaType allocates a copy that belongs to the caller, hence the DeleteMediaType below.
    AM_MEDIA_TYPE* copy = nullptr;
    ASSERT_EQ(sample->GetMediaType(&copy), S_OK);
    EXPECT_TRUE(CMediaType(*copy) == type);
    DeleteMediaType(copy);
    sample->Release();

    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);  // the same buffer again
    for (const Flag& flag : flags) {
        EXPECT_EQ((sample->*flag.is)(), S_FALSE);
    }
    EXPECT_EQ(sample->GetMediaType(&copy), S_FALSE);
    // copy still held the address of the deleted type, so null here shows that GetMediaType
    // overwrites it even when there is no type.
    EXPECT_EQ(copy, nullptr);
    sample->Release();
}

TEST(CoCreateInstanceTest, OnlyTheMemoryAllocatorIsKnown) {
    IMemAllocator* allocator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               reinterpret_cast<void**>(&allocator)),
              S_OK);
    ASSERT_NE(allocator, nullptr);
    allocator->Release();
    // Nothing is released for this one, as the failed call creates no object.
    void* other = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &other), REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace QuorTest
