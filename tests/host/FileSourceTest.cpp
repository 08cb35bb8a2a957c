// The file source's IAsyncReader, reading in Request or on the source's own
// thread: requests complete in order, and a flush cancels them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CAMEvent.h"
#include "CFileSource.h"
#include "CMemAllocator.h"
#include "ComPtr.h"
#include "ReferenceTime.h"

namespace QuorTest {
namespace {

// Drives a file source through IAsyncReader, once with its reading thread off and once with it on.
// SetUp writes a patterned file, loads it into the source and commits a small pool of samples. A
// test asks SampleFor for a sample whose times name a byte range, hands it to Request and takes it
// back from WaitForNext. Because a byte's value follows from its position, HoldsFileBytes can
// check a read without a second copy of the file. The pool has four samples, so a test that holds
// four and asks for a fifth blocks in GetBuffer.
constexpr DWORD watchdogMilliseconds = 20000;  // long enough never to be reached unless a wait hangs
constexpr LONG bufferSize = 4096;
constexpr LONG bufferCount = 4;
constexpr LONGLONG fileSize = 10000;
// 0xEE is 238, while PatternAt yields 0 to 198, so a byte that was read cannot be mistaken for one
// that was not.
constexpr BYTE untouched = 0xEE;  // not a byte of the file's pattern below

// A period of 199 shares no factor with the 4096-byte buffers, so data from the wrong offset shows
// at once: a shift of one buffer changes each value by 4096 % 199 = 116 places in the cycle.
BYTE PatternAt(LONGLONG position) { return static_cast<BYTE>(position % 199); }

// Ownership is mixed: Reader and Allocator are ComPtrs, but Source is a raw pointer whose one
// reference SetUp takes and TearDown gives back.
class FileSourceReader : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // A file per test: ctest runs the cases as parallel processes.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name contains a slash, as in SyncReadAndLength/OnAThread, which
        // would otherwise name a directory that does not exist.
        std::replace(test.begin(), test.end(), '/', '-');
        path = std::string(QUOR_TEST_SCRATCH_DIR) + "/" + test + ".bin";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (LONGLONG position = 0; position < fileSize; ++position) {
            std::fputc(PatternAt(position), file);
        }
        std::fclose(file);
        HRESULT hr = S_OK;
        Source = new CFileSource(nullptr, &hr);
        Source->NonDelegatingAddRef();
        // Set before Load and the first request, so that one mode covers all reads of a test.
        Source->SetReadingThread(GetParam() ? TRUE : FALSE);
        // Widens char by char, which yields correct UTF-16 for an ASCII path; the scratch
        // directory's name has to keep to that.
        std::u16string name(path.begin(), path.end());
        ASSERT_EQ(Source->Load(reinterpret_cast<LPCOLESTR>(name.c_str()), nullptr), S_OK);
        ASSERT_EQ(Source->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(Reader.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(CreateMemoryAllocator(Allocator.GetAddressOf()), S_OK);
        // In order: count, size, alignment, prefix. Commit has to follow SetProperties, since
        // GetBuffer fails on an allocator that is not committed.
        ALLOCATOR_PROPERTIES request = {bufferCount, bufferSize, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        ASSERT_EQ(Allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(Allocator->Commit(), S_OK);
    }
    void TearDown() override {
        Reader.Reset();
        // Null when SetUp stopped at a failed assertion before creating the allocator.
        if (Allocator) {
            Allocator->Decommit();
        }
        Allocator.Reset();
        Source->NonDelegatingRelease();
        // Comes after the source's release, because some platforms refuse to remove a file that is
        // still open.
        std::remove(path.c_str());
    }
    // A sample for bytes [position, position + length), filled with `untouched`.
    ComPtr<IMediaSample> SampleFor(LONGLONG position, LONG length) {
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(Allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, 0), S_OK);
        // IAsyncReader takes byte positions as sample times, one second per byte. SampleFor(5000,
        // 1000) thus sets 50,000,000,000 to 60,000,000,000 in 100 ns units.
        REFERENCE_TIME start = position * UNITS;
        REFERENCE_TIME stop = (position + length) * UNITS;
        sample->SetTime(&start, &stop);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The pool reuses its buffers, so bytes left by an earlier read could pass for a new one.
        // The fill covers the full buffer, as Untouched checks the full buffer too.
        std::fill(data, data + sample->GetSize(), untouched);
        return sample;
    }
    // Whether the sample holds the file's bytes from `position` for its actual length.
    static bool HoldsFileBytes(IMediaSample* sample, LONGLONG position) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // An actual length of 0 gives true, so callers that expect data must check the length as
        // well.
        for (LONG index = 0; index < sample->GetActualDataLength(); ++index) {
            if (data[index] != PatternAt(position + index)) {
                return false;
            }
        }
        return true;
    }
    static bool Untouched(IMediaSample* sample) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        return std::all_of(data, data + sample->GetSize(), [](BYTE byte) { return byte == untouched; });
    }

    std::string path;
    CFileSource* Source = nullptr;
    ComPtr<IAsyncReader> Reader;
    ComPtr<IMemAllocator> Allocator;
};

TEST_P(FileSourceReader, RequestsCompleteInTheOrderMadeWithTheirOwnBytesAndCookies) {
    struct Case {
        LONGLONG Position;
        LONG Length;
        HRESULT Expected;
        LONG ActualLength;
    };
    const Case cases[] = {
        {5000, 1000, S_OK, 1000},
        {0, 4096, S_OK, 4096},
        {9000, 2000, S_FALSE, 1000},  // runs past the end: short
        {fileSize, 100, S_FALSE, 0},  // starts at the end
    };
    ComPtr<IMediaSample> samples[bufferCount];
    // The four requests are queued before the first wait, and their positions are not ascending,
    // so returning them sorted by position would fail. Cookies start at 100 to differ from the
    // zero that `user` starts with.
    for (size_t index = 0; index < std::size(cases); ++index) {
        samples[index] = SampleFor(cases[index].Position, cases[index].Length);
        ASSERT_EQ(Reader->Request(samples[index].Get(), 100 + index), S_OK);
    }
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(index);
        IMediaSample* done = nullptr;
        DWORD_PTR user = 0;
        EXPECT_EQ(Reader->WaitForNext(watchdogMilliseconds, &done, &user), cases[index].Expected);
        EXPECT_EQ(done, samples[index].Get());
        EXPECT_EQ(user, 100 + index);
        EXPECT_EQ(done->GetActualDataLength(), cases[index].ActualLength);
        EXPECT_TRUE(HoldsFileBytes(done, cases[index].Position));
    }
    IMediaSample* none = nullptr;
    DWORD_PTR user = 0;
    // A timeout of 0 polls: the queue must be empty now, so no request came back twice.
    EXPECT_EQ(Reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);
    EXPECT_EQ(none, nullptr);
}

TEST_P(FileSourceReader, ASampleWithoutTimesIsRefusedAtRequest) {
    ComPtr<IMediaSample> sample;
    // Taken straight from the allocator, because SampleFor would set the times that name the range
    // to read.
    ASSERT_EQ(Allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, 0), S_OK);
    EXPECT_TRUE(FAILED(Reader->Request(sample.Get(), 0)));
    IMediaSample* none = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(Reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);  // nothing was queued
}

TEST_P(FileSourceReader, AWaiterWakesForARequestFromAnotherThreadAndForAFlush) {
    ComPtr<IMediaSample> sample = SampleFor(300, 50);
    HRESULT firstResult = E_UNEXPECTED;
    IMediaSample* firstSample = nullptr;
    HRESULT secondResult = E_UNEXPECTED;
    IMediaSample* secondSample = nullptr;
    CAMEvent firstDone(TRUE);
    std::thread waiter([&] {
        DWORD_PTR user = 0;
        firstResult = Reader->WaitForNext(watchdogMilliseconds, &firstSample, &user);
        firstDone.Set();
        secondResult = Reader->WaitForNext(watchdogMilliseconds, &secondSample, &user);
    });
    // The waiter may or may not have reached WaitForNext by now; either order has to deliver the
    // sample.
    ASSERT_EQ(Reader->Request(sample.Get(), 0), S_OK);
    // The flush must not start before the first wait has returned, or it could cancel that request
    // and firstResult would not be S_OK.
    ASSERT_TRUE(firstDone.Wait(watchdogMilliseconds));
    Reader->BeginFlush();  // the second wait is on an empty queue: the flush alone ends it
    // Joining before EndFlush keeps the flush in force until the second wait has seen it;
    // otherwise a late waiter would sit on an empty queue until the watchdog. The join also makes
    // the waiter's plain variables readable here.
    waiter.join();
    Reader->EndFlush();
    EXPECT_EQ(firstResult, S_OK);
    EXPECT_EQ(firstSample, sample.Get());
    EXPECT_TRUE(HoldsFileBytes(sample.Get(), 300));
    EXPECT_EQ(secondResult, VFW_E_WRONG_STATE);
    EXPECT_EQ(secondSample, nullptr);
}

// A flush right behind the requests, while the source's thread reads them:
// requests are refused until EndFlush, and every sample comes back, in
// order, each either untouched or holding its own bytes whole (the result
// is the flush's), then a null sample at once; reading resumes after EndFlush.
TEST_P(FileSourceReader, AFlushGivesEveryRequestBackAndRefusesNewOnesUntilEndFlush) {
    // Holds the fourth buffer throughout, leaving three for a round. The round's samples must be
    // released when its scope ends, or the next SampleFor would block.
    ComPtr<IMediaSample> late = SampleFor(9000, 100);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        ComPtr<IMediaSample> samples[bufferCount - 1];
        for (LONG index = 0; index < bufferCount - 1; ++index) {
            samples[index] = SampleFor(index * 2000, 2000);
            ASSERT_EQ(Reader->Request(samples[index].Get(), static_cast<DWORD_PTR>(index)), S_OK);
        }
        ASSERT_EQ(Reader->BeginFlush(), S_OK);
        EXPECT_EQ(Reader->Request(late.Get(), 3), VFW_E_WRONG_STATE);
        for (LONG index = 0; index < bufferCount - 1; ++index) {
            IMediaSample* done = nullptr;
            DWORD_PTR user = 99;
            EXPECT_EQ(Reader->WaitForNext(watchdogMilliseconds, &done, &user), VFW_E_WRONG_STATE);
            ASSERT_EQ(done, samples[index].Get());
            EXPECT_EQ(user, static_cast<DWORD_PTR>(index));
            // A partly filled buffer is neither whole nor untouched, so a read torn by the flush
            // fails here.
            const bool whole = done->GetActualDataLength() == 2000 && HoldsFileBytes(done, index * 2000);
            EXPECT_TRUE(Untouched(done) || whole);
        }
        IMediaSample* none = nullptr;
        DWORD_PTR user = 0;
        EXPECT_EQ(Reader->WaitForNext(watchdogMilliseconds, &none, &user), VFW_E_WRONG_STATE);
        EXPECT_EQ(none, nullptr);
        ASSERT_EQ(Reader->EndFlush(), S_OK);
    }
    ASSERT_EQ(Reader->Request(late.Get(), 3), S_OK);
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(Reader->WaitForNext(watchdogMilliseconds, &done, &user), S_OK);
    EXPECT_EQ(done, late.Get());
    EXPECT_EQ(user, 3u);
    EXPECT_TRUE(HoldsFileBytes(late.Get(), 9000));
}

// Reads at their own positions share no file position: threads reading at
// once each get their own bytes.
TEST_P(FileSourceReader, SyncReadsFromSeveralThreadsGetTheirOwnBytes) {
    constexpr int kThreads = 4;
    constexpr LONG kLength = 97;
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int thread = 0; thread < kThreads; ++thread) {
        readers.emplace_back([&, thread] {
            BYTE buffer[kLength];
            for (int read = 0; read < 2000; ++read) {
                // The modulus is 9903, so a read starts at 9902 at the latest and ends within the
                // 10000 bytes; S_OK is therefore the one right result. Thread 1 starts at 2417,
                // for example.
                const LONGLONG position = (thread * 2417 + read * 131) % (fileSize - kLength);
                if (Reader->SyncRead(position, kLength, buffer) != S_OK) {
                    ++wrong;
                    continue;
                }
                for (LONG index = 0; index < kLength; ++index) {
                    if (buffer[index] != PatternAt(position + index)) {
                        ++wrong;
                        break;
                    }
                }
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_P(FileSourceReader, SyncReadAndLength) {
    LONGLONG total = 0;
    LONGLONG available = 0;
    ASSERT_EQ(Reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, fileSize);
    EXPECT_EQ(available, fileSize);
    BYTE buffer[64];
    ASSERT_EQ(Reader->SyncRead(1000, 64, buffer), S_OK);
    for (LONG index = 0; index < 64; ++index) {
        ASSERT_EQ(buffer[index], PatternAt(1000 + index)) << index;
    }
    // Ten bytes are left at 9990, so asking for 64 is a short read, not an error.
    EXPECT_EQ(Reader->SyncRead(fileSize - 10, 64, buffer), S_FALSE);
    EXPECT_EQ(Reader->SyncRead(-1, 64, buffer), E_INVALIDARG);
}

// Reads at once in Request, and on the source's own thread.
INSTANTIATE_TEST_SUITE_P(InRequestAndOnAThread, FileSourceReader, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OnAThread" : "InRequest"; });

}  // namespace
}  // namespace QuorTest
