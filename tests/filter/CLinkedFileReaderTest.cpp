// The reader of a linked segment's file: what opens, reads at any position
// cut at the end of the file, requests ahead handed back in order with their
// cookies, a flush that hands back what is outstanding and then a null
// sample, the allocator it agrees, and CPullPin reading through it as it
// reads the input pin's reader, also while a seek flushes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CAMEvent.h"
#include "CAutoLock.h"
#include "CBaseAllocator.h"
#include "CLinkedFileReader.h"
#include "CMemAllocator.h"
#include "CPullPin.h"
#include "ComPtr.h"
#include "ReferenceTime.h"

namespace QuorTest {
namespace {

constexpr LONG kPieceSize = 4096;                          // the samples of the direct tests
constexpr LONGLONG kFileSize = 5 * kPieceSize + 1000;      // a short last piece
constexpr BYTE kUntouched = 0xEE;                          // not a byte of PatternAt (it counts to 250)
constexpr DWORD kWatchdogMilliseconds = 20000;             // bounds every wait
// Microsoft's HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), by its documented value.
constexpr HRESULT kPastTheEnd = static_cast<HRESULT>(0x80070026UL);

BYTE PatternAt(LONGLONG position) { return static_cast<BYTE>(position % 251); }

std::u16string Wide(const std::string& path) { return std::u16string(path.begin(), path.end()); }

// A file of the pattern in the scratch folder, named after the running test.
std::string WritePatternFile(LONGLONG size, const std::string& suffix = ".bin") {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + suffix;
    for (char& character : name) {
        character = character == '/' ? '_' : character;
    }
    const std::string path = std::string(QUOR_TEST_SCRATCH_DIR) + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    for (LONGLONG position = 0; position < size; ++position) {
        std::fputc(PatternAt(position), file);
    }
    std::fclose(file);
    return path;
}

// Whether `bytes` hold the pattern from `position` for `count` bytes, then only kUntouched.
::testing::AssertionResult HoldsPattern(const BYTE* bytes, size_t size, LONGLONG position, LONG count) {
    for (size_t index = 0; index < size; ++index) {
        const BYTE expected = static_cast<LONG>(index) < count ? PatternAt(position + static_cast<LONGLONG>(index)) : kUntouched;
        if (bytes[index] != expected) {
            return ::testing::AssertionFailure() << "byte " << index << " is " << int(bytes[index]) << ", not " << int(expected);
        }
    }
    return ::testing::AssertionSuccess();
}

ComPtr<IAsyncReader> OpenReader(const std::string& path) {
    ComPtr<IAsyncReader> reader;
    const std::u16string name = Wide(path);
    EXPECT_EQ(CLinkedFileReader::Open(name.c_str(), reader.GetAddressOf()), S_OK);
    return reader;
}

TEST(CLinkedFileReaderTest, OpensRegularFilesOnly) {
    const std::string folder = std::string(QUOR_TEST_SCRATCH_DIR) + "/CLinkedFileReaderTest.folder.mkv";
    mkdir(folder.c_str(), 0755);
    const std::string fifo = std::string(QUOR_TEST_SCRATCH_DIR) + "/CLinkedFileReaderTest.fifo.mkv";
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);  // opening it for reading the usual way waits for a writer
    // Should an open wait for a writer, the watchdog comes as one and says so.
    std::atomic<bool> fifoOpenWaited{false};
    CAMEvent tableDone(TRUE);
    std::thread watchdog([&] {
        if (!tableDone.Wait(kWatchdogMilliseconds)) {
            fifoOpenWaited = true;
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
        }
    });
    const std::string empty = WritePatternFile(0, ".empty.mkv");
    std::u16string unpaired = Wide(std::string(QUOR_TEST_SCRATCH_DIR) + "/x");
    unpaired += char16_t(0xD800);  // half a surrogate pair names no UTF-8 file
    const struct {
        const char* Name;
        std::u16string Path;
        HRESULT Expected;
        LONGLONG Length;
    } cases[] = {
        {"a zero-length file opens", Wide(empty), S_OK, 0},
        {"a missing file", Wide(std::string(QUOR_TEST_SCRATCH_DIR) + "/no such file.mkv"), E_FAIL, 0},
        {"a folder named .mkv", Wide(folder), E_FAIL, 0},
        {"a FIFO, refused without waiting", Wide(fifo), E_FAIL, 0},
        {"an empty path", u"", E_FAIL, 0},
        {"a name with no UTF-8 form", unpaired, E_FAIL, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        IAsyncReader* reader = reinterpret_cast<IAsyncReader*>(1);
        ASSERT_EQ(CLinkedFileReader::Open(testCase.Path.c_str(), &reader), testCase.Expected);
        if (FAILED(testCase.Expected)) {
            EXPECT_EQ(reader, nullptr);
            continue;
        }
        LONGLONG total = -1;
        LONGLONG available = -1;
        EXPECT_EQ(reader->Length(&total, &available), S_OK);
        EXPECT_EQ(total, testCase.Length);
        EXPECT_EQ(available, testCase.Length);
        EXPECT_EQ(reader->Release(), 0u);
    }
    tableDone.Set();
    watchdog.join();
    EXPECT_FALSE(fifoOpenWaited);
    IAsyncReader* reader = nullptr;
    EXPECT_EQ(CLinkedFileReader::Open(nullptr, &reader), E_POINTER);
    EXPECT_EQ(CLinkedFileReader::Open(u"x", nullptr), E_POINTER);
    std::remove(fifo.c_str());
    std::remove(empty.c_str());
    rmdir(folder.c_str());
}

TEST(CLinkedFileReaderTest, SyncReadReadsAtThePositionCutAtTheEnd) {
    const std::string path = WritePatternFile(kFileSize);
    ComPtr<IAsyncReader> reader = OpenReader(path);
    ASSERT_TRUE(reader);
    LONGLONG total = 0;
    LONGLONG available = 0;
    ASSERT_EQ(reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, kFileSize);
    EXPECT_EQ(available, kFileSize);
    const struct {
        const char* Name;
        LONGLONG Position;
        LONG Length;
        HRESULT Expected;
        LONG Delivered;
    } cases[] = {
        {"the whole file", 0, static_cast<LONG>(kFileSize), S_OK, static_cast<LONG>(kFileSize)},
        {"inside", 12345, 100, S_OK, 100},
        {"up to the last byte", kFileSize - 10, 10, S_OK, 10},
        {"across the end: what exists", kFileSize - 10, 100, S_FALSE, 10},
        {"at the end", kFileSize, 1, S_FALSE, 0},
        {"far beyond the end", kFileSize * 1000, 1, S_FALSE, 0},
        {"the largest position", 0x7FFFFFFFFFFFFFFFLL, 100, S_FALSE, 0},
        {"nothing asked", 10, 0, S_OK, 0},
        {"a negative position", -1, 10, E_INVALIDARG, 0},
        {"a negative length", 0, -1, E_INVALIDARG, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        std::vector<BYTE> buffer(static_cast<size_t>(kFileSize) + 100, kUntouched);
        EXPECT_EQ(reader->SyncRead(testCase.Position, testCase.Length, buffer.data()), testCase.Expected);
        EXPECT_TRUE(HoldsPattern(buffer.data(), buffer.size(), testCase.Position, testCase.Delivered));
    }
    EXPECT_EQ(reader->SyncRead(0, 10, nullptr), E_POINTER);
    EXPECT_EQ(reader->SyncRead(0, 0, nullptr), S_OK);
    reader.Reset();
    std::remove(path.c_str());
}

// Samples of a committed standard allocator, for requests made by hand.
class RequestFixture : public ::testing::Test {
protected:
    static constexpr LONG kSamples = 6;

    void SetUp() override {
        Path = WritePatternFile(kFileSize);
        Reader = OpenReader(Path);
        ASSERT_TRUE(Reader);
        ALLOCATOR_PROPERTIES wanted = {kSamples, kPieceSize, 1, 0};
        ASSERT_EQ(Reader->RequestAllocator(nullptr, &wanted, Allocator.GetAddressOf()), S_OK);
        ASSERT_EQ(Allocator->Commit(), S_OK);
    }
    void TearDown() override {
        Allocator->Decommit();
        Allocator.Reset();
        Reader.Reset();
        std::remove(Path.c_str());
    }

    // A sample whose times ask for [start, stop) in bytes.
    IMediaSample* SampleFor(LONGLONG start, LONGLONG stop) {
        IMediaSample* sample = nullptr;
        EXPECT_EQ(Allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memset(data, kUntouched, static_cast<size_t>(sample->GetSize()));
        REFERENCE_TIME startTime = start * UNITS;
        REFERENCE_TIME stopTime = stop * UNITS;
        sample->SetTime(&startTime, &stopTime);
        return sample;
    }

    // Whether the sample holds the file's bytes from `start` for `count`
    // bytes, with an actual length and times that say so.
    ::testing::AssertionResult Holds(IMediaSample* sample, LONGLONG start, LONG count) {
        REFERENCE_TIME startTime = 0;
        REFERENCE_TIME stopTime = 0;
        sample->GetTime(&startTime, &stopTime);
        if (startTime != start * UNITS || stopTime != (start + count) * UNITS) {
            return ::testing::AssertionFailure() << "times " << startTime / UNITS << ".." << stopTime / UNITS;
        }
        if (sample->GetActualDataLength() != count) {
            return ::testing::AssertionFailure() << "actual length " << sample->GetActualDataLength();
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        return HoldsPattern(data, static_cast<size_t>(sample->GetSize()), start, count);
    }

    std::string Path;
    ComPtr<IAsyncReader> Reader;
    ComPtr<IMemAllocator> Allocator;
};

// CPullPin's pattern: several requests made before the first wait, each
// handed back once, in the order made, with its cookie.
TEST_F(RequestFixture, HandsBackRequestsInTheOrderMadeWithTheirCookies) {
    const struct {
        LONGLONG Start;
        LONGLONG Stop;
        DWORD_PTR Cookie;
        HRESULT Expected;
        LONG Delivered;
    } requests[] = {
        {0, kPieceSize, 11, S_OK, kPieceSize},
        {3 * kPieceSize, 4 * kPieceSize, 12, S_OK, kPieceSize},  // out of file order: positional
        {kPieceSize, kPieceSize + 10, 13, S_OK, 10},
        {5 * kPieceSize, 6 * kPieceSize, 14, S_FALSE, 1000},  // the last piece, short: the stop moves to the end
        {7, 7, 15, S_OK, 0},
    };
    std::vector<IMediaSample*> made;
    for (const auto& request : requests) {
        made.push_back(SampleFor(request.Start, request.Stop));
        ASSERT_EQ(Reader->Request(made.back(), request.Cookie), S_OK);
    }
    for (size_t index = 0; index < made.size(); ++index) {
        SCOPED_TRACE(index);
        IMediaSample* sample = nullptr;
        DWORD_PTR cookie = 0;
        EXPECT_EQ(Reader->WaitForNext(kWatchdogMilliseconds, &sample, &cookie), requests[index].Expected);
        ASSERT_EQ(sample, made[index]);
        EXPECT_EQ(cookie, requests[index].Cookie);
        EXPECT_TRUE(Holds(sample, requests[index].Start, requests[index].Delivered));
        sample->Release();
    }
    IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
    DWORD_PTR cookie = 1;
    EXPECT_EQ(Reader->WaitForNext(0, &sample, &cookie), VFW_E_TIMEOUT);  // nothing left
    EXPECT_EQ(sample, nullptr);
    EXPECT_EQ(cookie, 0u);
}

// A request refused is never handed back; SyncReadAligned checks the same
// range but reads what exists where Request refuses the end.
TEST_F(RequestFixture, RefusesRangesItCannotRead) {
    const LONGLONG tooLong = kPieceSize + 1;
    const struct {
        const char* Name;
        bool SetTimes;
        bool SetStop;
        LONGLONG Start;
        LONGLONG Stop;
        HRESULT Request;
        HRESULT SyncReadAligned;
    } cases[] = {
        {"no times", false, false, 0, 0, VFW_E_SAMPLE_TIME_NOT_SET, VFW_E_SAMPLE_TIME_NOT_SET},
        {"a start alone", true, false, 0, 0, VFW_E_SAMPLE_TIME_NOT_SET, VFW_E_SAMPLE_TIME_NOT_SET},
        {"a negative start", true, true, -1, 10, E_INVALIDARG, E_INVALIDARG},
        {"a stop before the start", true, true, 100, 50, E_INVALIDARG, E_INVALIDARG},
        {"more than the sample holds", true, true, 0, tooLong, E_INVALIDARG, E_INVALIDARG},
        {"a start at the end of the file", true, true, kFileSize, kFileSize + 10, kPastTheEnd, S_FALSE},
        {"a start past the end", true, true, kFileSize + 1, kFileSize + 10, kPastTheEnd, S_FALSE},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        IMediaSample* sample = nullptr;
        ASSERT_EQ(Allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        REFERENCE_TIME start = testCase.Start * UNITS;
        REFERENCE_TIME stop = testCase.Stop * UNITS;
        sample->SetTime(testCase.SetTimes ? &start : nullptr, testCase.SetStop ? &stop : nullptr);
        EXPECT_EQ(Reader->Request(sample, 1), testCase.Request);
        EXPECT_EQ(Reader->SyncReadAligned(sample), testCase.SyncReadAligned);
        if (testCase.SyncReadAligned == S_FALSE) {
            EXPECT_EQ(sample->GetActualDataLength(), 0);
        }
        sample->Release();
        IMediaSample* handedBack = nullptr;
        DWORD_PTR cookie = 0;
        EXPECT_EQ(Reader->WaitForNext(0, &handedBack, &cookie), VFW_E_TIMEOUT);
        EXPECT_EQ(handedBack, nullptr);
    }
    EXPECT_EQ(Reader->Request(nullptr, 1), E_POINTER);
    EXPECT_EQ(Reader->SyncReadAligned(nullptr), E_POINTER);
}

TEST_F(RequestFixture, SyncReadAlignedReadsTheSampleRangeCutAtTheEnd) {
    const struct {
        LONGLONG Start;
        LONGLONG Stop;
        HRESULT Expected;
        LONG Delivered;
    } cases[] = {
        {0, kPieceSize, S_OK, kPieceSize},
        {2 * kPieceSize + 3, 3 * kPieceSize, S_OK, kPieceSize - 3},
        {5 * kPieceSize, 6 * kPieceSize, S_FALSE, 1000},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Start);
        IMediaSample* sample = SampleFor(testCase.Start, testCase.Stop);
        EXPECT_EQ(Reader->SyncReadAligned(sample), testCase.Expected);
        EXPECT_TRUE(Holds(sample, testCase.Start, testCase.Delivered));
        sample->Release();
    }
}

// Microsoft's flush: requests are refused; WaitForNext hands back each one
// outstanding failed, in order, then a null sample as often as asked,
// without waiting; after EndFlush requests are read again.
TEST_F(RequestFixture, AFlushHandsBackWhatIsOutstandingThenANullSample) {
    std::vector<IMediaSample*> made;
    for (DWORD_PTR cookie = 1; cookie <= 3; ++cookie) {
        made.push_back(SampleFor(static_cast<LONGLONG>(cookie) * kPieceSize, static_cast<LONGLONG>(cookie + 1) * kPieceSize));
        ASSERT_EQ(Reader->Request(made.back(), cookie), S_OK);
    }
    ASSERT_EQ(Reader->BeginFlush(), S_OK);
    IMediaSample* refused = SampleFor(0, kPieceSize);
    EXPECT_EQ(Reader->Request(refused, 9), VFW_E_WRONG_STATE);
    for (size_t index = 0; index < made.size(); ++index) {
        IMediaSample* sample = nullptr;
        DWORD_PTR cookie = 0;
        EXPECT_EQ(Reader->WaitForNext(kWatchdogMilliseconds, &sample, &cookie), VFW_E_WRONG_STATE);
        EXPECT_EQ(sample, made[index]);
        EXPECT_EQ(cookie, index + 1);
        if (sample != nullptr) sample->Release();
    }
    for (int asked = 0; asked < 2; ++asked) {
        IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
        DWORD_PTR cookie = 0;
        EXPECT_EQ(Reader->WaitForNext(kWatchdogMilliseconds, &sample, &cookie), VFW_E_WRONG_STATE);  // not VFW_E_TIMEOUT
        EXPECT_EQ(sample, nullptr);
    }
    ASSERT_EQ(Reader->EndFlush(), S_OK);
    ASSERT_EQ(Reader->Request(refused, 10), S_OK);
    IMediaSample* sample = nullptr;
    DWORD_PTR cookie = 0;
    EXPECT_EQ(Reader->WaitForNext(kWatchdogMilliseconds, &sample, &cookie), S_OK);
    EXPECT_EQ(sample, refused);
    EXPECT_EQ(cookie, 10u);
    EXPECT_TRUE(Holds(refused, 0, kPieceSize));
    refused->Release();
}

// A waiter with nothing to collect is released by what another thread does:
// a flush (a null sample) or a request (that sample).
TEST_F(RequestFixture, AWaiterWakesForAFlushOrARequestOnAnotherThread) {
    for (const bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "flush" : "request");
        IMediaSample* made = SampleFor(0, kPieceSize);
        IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
        DWORD_PTR cookie = 0;
        HRESULT result = E_UNEXPECTED;
        CAMEvent waiting(TRUE);
        std::thread waiter([&] {
            waiting.Set();
            result = Reader->WaitForNext(kWatchdogMilliseconds, &sample, &cookie);
        });
        ASSERT_TRUE(waiting.Wait(kWatchdogMilliseconds));
        Sleep(20);  // most often the waiter is waiting by now; the outcome is the same if not
        if (flush) {
            Reader->BeginFlush();
        } else {
            EXPECT_EQ(Reader->Request(made, 5), S_OK);
        }
        waiter.join();
        Reader->EndFlush();
        EXPECT_EQ(result, flush ? VFW_E_WRONG_STATE : S_OK);
        EXPECT_EQ(sample, flush ? nullptr : made);
        made->Release();
    }
}

TEST_F(RequestFixture, TakesThePreferredAllocatorWhenItAgrees) {
    ComPtr<IMemAllocator> preferred;
    ASSERT_EQ(CreateMemoryAllocator(preferred.GetAddressOf()), S_OK);
    ComPtr<IMemAllocator> committed;  // an allocator in use refuses new properties
    ASSERT_EQ(CreateMemoryAllocator(committed.GetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES first = {2, 512, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    ASSERT_EQ(committed->SetProperties(&first, &actual), S_OK);
    ASSERT_EQ(committed->Commit(), S_OK);
    const struct {
        const char* Name;
        IMemAllocator* Preferred;
        LONG Align;
        HRESULT Expected;
        bool TakesPreferred;
    } cases[] = {
        {"the preferred one", preferred.Get(), 1, S_OK, true},
        {"an alignment of 0 is 1", preferred.Get(), 0, S_OK, true},
        {"none preferred: a standard one", nullptr, 1, S_OK, false},
        {"the preferred one refuses: a standard one", committed.Get(), 1, S_OK, false},
        {"no allocator takes an alignment of 3", preferred.Get(), 3, VFW_E_BADALIGN, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ALLOCATOR_PROPERTIES wanted = {3, 65536, testCase.Align, 0};
        ComPtr<IMemAllocator> agreed;
        ASSERT_EQ(Reader->RequestAllocator(testCase.Preferred, &wanted, agreed.GetAddressOf()), testCase.Expected);
        if (FAILED(testCase.Expected)) {
            EXPECT_FALSE(agreed);
            continue;
        }
        ASSERT_TRUE(agreed);
        EXPECT_EQ(agreed.Get() == testCase.Preferred, testCase.TakesPreferred);
        ALLOCATOR_PROPERTIES properties = {};
        agreed->GetProperties(&properties);
        EXPECT_EQ(properties.cBuffers, 3);
        EXPECT_EQ(properties.cbBuffer, 65536);
        EXPECT_EQ(properties.cbAlign, 1);
    }
    committed->Decommit();
}

// ------------------------------------------------------ under CPullPin

// Keeps what the worker receives after the last flush. With HoldFirst, the
// first Receive waits for a flush to begin, so that the pass is still
// reading, its requests outstanding, when the test seeks.
class CollectingPullPin : public CPullPin {
public:
    HRESULT Receive(IMediaSample* sample) override {
        std::pair<LONGLONG, std::vector<BYTE>> piece = PieceOf(sample);
        bool first = false;
        {
            CAutoLock lock(&Lock);
            if (Flushing) {
                return S_FALSE;
            }
            first = ++Received == 1;
            Pieces.push_back(std::move(piece));
        }
        if (first && HoldFirst) {
            FirstReceived.Set();
            return FlushBegun.Wait(kWatchdogMilliseconds) ? S_FALSE : E_ABORT;  // E_ABORT: the flush never came
        }
        return S_OK;
    }
    HRESULT EndOfStream() override {
        Ended.Set();
        return S_OK;
    }
    void OnError(HRESULT hr) override {
        Failure = hr;
        Ended.Set();
    }
    HRESULT BeginFlush() override {
        {
            CAutoLock lock(&Lock);
            Flushing = true;
            Pieces.clear();  // what came before the seek is not the test's
        }
        FlushBegun.Set();
        return S_OK;
    }
    HRESULT EndFlush() override {
        CAutoLock lock(&Lock);
        Flushing = false;
        return S_OK;
    }
    ~CollectingPullPin() override { Disconnect(); }

    // The bytes received, joined, and whether each piece began where the one before ended.
    std::vector<BYTE> Joined(LONGLONG from, bool* contiguous) {
        CAutoLock lock(&Lock);
        std::vector<BYTE> joined;
        *contiguous = true;
        LONGLONG next = from;
        for (const auto& piece : Pieces) {
            *contiguous = *contiguous && piece.first == next;
            next = piece.first + static_cast<LONGLONG>(piece.second.size());
            joined.insert(joined.end(), piece.second.begin(), piece.second.end());
        }
        return joined;
    }

    bool HoldFirst = false;
    CAMEvent Ended{TRUE};
    CAMEvent FirstReceived{TRUE};
    CAMEvent FlushBegun{TRUE};
    HRESULT Failure = S_OK;

private:
    // Where the sample's times say it starts, and its bytes.
    static std::pair<LONGLONG, std::vector<BYTE>> PieceOf(IMediaSample* sample) {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        BYTE* data = nullptr;
        if (FAILED(sample->GetTime(&start, &stop)) || FAILED(sample->GetPointer(&data))) return {-1, {}};
        return {start / UNITS, std::vector<BYTE>(data, data + sample->GetActualDataLength())};
    }

    CCritSec Lock;
    bool Flushing = false;
    size_t Received = 0;
    std::vector<std::pair<LONGLONG, std::vector<BYTE>>> Pieces;
};

class PullThroughLinkedReader : public ::testing::TestWithParam<BOOL> {
protected:
    // A file of `size` bytes, its reader, and the pin connected to it,
    // reading synchronously or ahead as the parameter says.
    void Connect(LONGLONG size) {
        Size = size;
        Path = WritePatternFile(size);
        Reader = OpenReader(Path);
        ASSERT_TRUE(Reader);
        ASSERT_EQ(Puller.Connect(Reader.Get(), nullptr, GetParam()), S_OK);
    }
    void TearDown() override {
        Puller.Inactive();
        // Every sample came back to the allocator, whatever ended the pass.
        ALLOCATOR_PROPERTIES properties = {};
        ASSERT_NE(Puller.GetAllocator(), nullptr);
        Puller.GetAllocator()->GetProperties(&properties);
        LONG free = -1;
        dynamic_cast<CBaseAllocator*>(Puller.GetAllocator())->GetFreeCount(&free);
        EXPECT_EQ(free, properties.cBuffers);
        Puller.Disconnect();
        Reader.Reset();
        std::remove(Path.c_str());
    }

    // The pass ended at the end of the file, and what came after the last
    // flush is the file's bytes from `from`, piece after piece.
    void ExpectReadToTheEndFrom(LONGLONG from) {
        ASSERT_TRUE(Puller.Ended.Wait(kWatchdogMilliseconds));
        EXPECT_EQ(Puller.Failure, S_OK);
        std::vector<BYTE> expected;
        for (LONGLONG position = from; position < Size; ++position) expected.push_back(PatternAt(position));
        bool contiguous = false;
        EXPECT_TRUE(Puller.Joined(from, &contiguous) == expected);
        EXPECT_TRUE(contiguous);
    }

    LONGLONG Size = 0;
    std::string Path;
    ComPtr<IAsyncReader> Reader;
    CollectingPullPin Puller;
};

TEST_P(PullThroughLinkedReader, ReadsTheWholeFileThenEndOfStream) {
    constexpr LONGLONG size = 20 * 65536 + 77;  // many of CPullPin's 64 KiB pieces and a short one
    Connect(size);
    REFERENCE_TIME duration = 0;
    ASSERT_EQ(Puller.Duration(&duration), S_OK);
    EXPECT_EQ(duration, size * UNITS);
    ASSERT_EQ(Puller.Active(), S_OK);
    ExpectReadToTheEndFrom(0);
}

// A seek while the worker holds a sample (and, reading ahead, has requests
// outstanding) flushes the reader: the worker collects what is outstanding,
// then reads on from the new place to the end.
TEST_P(PullThroughLinkedReader, ASeekWhileReadingFlushesAndRestartsThere) {
    constexpr LONGLONG size = 10 * 65536;
    constexpr LONGLONG newStart = 6 * 65536 + 5;
    Connect(size);
    Puller.HoldFirst = true;
    ASSERT_EQ(Puller.Active(), S_OK);
    ASSERT_TRUE(Puller.FirstReceived.Wait(kWatchdogMilliseconds));
    ASSERT_EQ(Puller.Seek(newStart * UNITS, size * UNITS), S_OK);
    ExpectReadToTheEndFrom(newStart);
}

INSTANTIATE_TEST_SUITE_P(SyncAndAsync, PullThroughLinkedReader, ::testing::Values(TRUE, FALSE),
                         [](const ::testing::TestParamInfo<BOOL>& info) {
                             return std::string(info.param ? "SyncReadAligned" : "RequestWaitForNext");
                         });

}  // namespace
}  // namespace QuorTest
