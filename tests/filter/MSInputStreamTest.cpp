// The byte source over IAsyncReader: reads at the stream's position, cut
// only at the length taken when it was made, never a partial count from the
// reader; lengths unknown, failing or growing; the source name.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "CFileSource.h"
#include "ComPtr.h"
#include "FakeAsyncReader.h"
#include "MSInputStream.h"

namespace QuorTest {
namespace {

constexpr int64_t kSourceSize = 1000;
constexpr uint8_t kUntouched = 0xEE;  // not a byte of PatternAt
constexpr uint32_t kBufferSize = 2000;
// The smallest int64_t stands for "no seek" because -1 is itself a position the cases seek to.
constexpr int64_t kNoSeek = std::numeric_limits<int64_t>::min();

// Yields 0 to 198. The period of 199 is no divisor of the round offsets used here, so bytes from a
// wrong place show up: position 100 gives 100, but position 300 gives 101.
uint8_t PatternAt(int64_t position) { return static_cast<uint8_t>(position % 199); }

std::vector<uint8_t> PatternBytes(int64_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int64_t position = 0; position < size; ++position) bytes[static_cast<size_t>(position)] = PatternAt(position);
    return bytes;
}

// Whether `buffer` holds the source's bytes from `position` for `count`
// bytes and nothing was written after them.
::testing::AssertionResult HoldsSourceBytes(const std::vector<uint8_t>& buffer, int64_t position, uint32_t count) {
    // Walks the whole buffer, not just `count` bytes, so a write past the delivered part fails
    // too. With a count of 0 PatternAt is not called, which lets callers pass a start of -1.
    for (uint32_t index = 0; index < buffer.size(); ++index) {
        const uint8_t expected = index < count ? PatternAt(position + index) : kUntouched;
        if (buffer[index] != expected) {
            return ::testing::AssertionFailure() << "byte " << index << " is " << int(buffer[index]) << ", not "
                                                 << int(expected);
        }
    }
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------------ over the file source

struct ReadStep {
    int64_t SeekTo;  // kNoSeek: read on from where the last step left off
    uint32_t Count;
    // What Read must return, and how many bytes of the buffer must have changed.
    uint32_t Delivered;
    int64_t PositionAfter;
};

// The steps share one stream, so each starts at the position the one before left behind.
struct ReadCase {
    const char* Name;
    std::vector<ReadStep> Steps;
};

// Runs the stream against a real file of kSourceSize pattern bytes, opened through CFileSource and
// its output pin.
class MSInputStreamOverFileSource : public ::testing::Test {
protected:
    void SetUp() override {
        // A file per test: ctest runs the cases as parallel processes.
        Path = std::string(QUOR_TEST_SCRATCH_DIR) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
        std::FILE* file = std::fopen(Path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::vector<uint8_t> bytes = PatternBytes(kSourceSize);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        HRESULT hr = S_OK;
        Source = new CFileSource(nullptr, &hr);
        // The fixture's own reference, given back in TearDown.
        Source->NonDelegatingAddRef();
        const std::u16string name(Path.begin(), Path.end());
        ASSERT_EQ(Source->Load(name.c_str(), nullptr), S_OK);
        ASSERT_EQ(Source->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(Reader.GetAddressOf())),
                  S_OK);
    }
    void TearDown() override {
        // The pin's interface is let go before the source, and the file is deleted once neither is
        // in use.
        Reader.Reset();
        Source->NonDelegatingRelease();
        std::remove(Path.c_str());
    }

    std::string Path;
    // A raw pointer that carries the one reference taken in SetUp.
    CFileSource* Source = nullptr;
    ComPtr<IAsyncReader> Reader;
};

TEST_F(MSInputStreamOverFileSource, ReadsAtThePositionAndStopsAtTheEnd) {
    // In the second case, reads of 300 and 300 reach 600. The third asks for 500, but only 400
    // remain, so it delivers 400 and stops at 1000.
    const ReadCase cases[] = {
        {"the whole file, then nothing", {{kNoSeek, 1000, 1000, 1000}, {kNoSeek, 1, 0, 1000}}},
        {"consecutive reads continue, the last is cut at the end",
         {{kNoSeek, 300, 300, 300}, {kNoSeek, 300, 300, 600}, {kNoSeek, 500, 400, 1000}}},
        {"10 bytes before the end: 10 of 100, then nothing", {{990, 100, 10, 1000}, {kNoSeek, 100, 0, 1000}}},
        {"zero bytes leave the position", {{10, 0, 0, 10}}},
        {"at the end", {{1000, 1, 0, 1000}}},
        {"beyond the end", {{5000, 10, 0, 5000}}},
        {"before the start", {{-1, 10, 0, -1}}},
        {"a seek back reads again", {{kNoSeek, 100, 100, 100}, {50, 10, 10, 60}}},
    };
    for (const ReadCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // A new stream for each case, so the position starts at 0 again.
        MSInputStream stream(Reader.Get(), nullptr);
        EXPECT_EQ(stream.GetLength(), kSourceSize);
        for (const ReadStep& step : testCase.Steps) {
            if (step.SeekTo != kNoSeek) {
                // Seek accepts positions outside the file, 5000 and -1 among them. It is the
                // following Read that delivers nothing and leaves the position where it was.
                EXPECT_EQ(stream.Seek(step.SeekTo), 0);
            }
            // Taken before Read moves the position, since the delivered bytes are checked from
            // here.
            const int64_t start = stream.GetPosition();
            // Twice the largest Count in the cases, so bytes written beyond the request land in
            // the buffer and are noticed.
            std::vector<uint8_t> buffer(kBufferSize, kUntouched);
            EXPECT_EQ(stream.Read(buffer.data(), step.Count), step.Delivered);
            EXPECT_EQ(stream.GetPosition(), step.PositionAfter);
            EXPECT_TRUE(HoldsSourceBytes(buffer, start, step.Delivered));
        }
    }
}

TEST_F(MSInputStreamOverFileSource, NamesTheFileTheSourceReports) {
    LPOLESTR reported = nullptr;
    ASSERT_EQ(Source->GetCurFile(&reported, nullptr), S_OK);
    MSInputStream stream(Reader.Get(), reported);
    // Freed before the name is asked for: the stream must have made its own copy. By COM's rules
    // the string from GetCurFile belongs to the caller.
    CoTaskMemFree(reported);
    char16_t name[MAX_PATH];
    stream.GetSourceName(name);
    EXPECT_EQ(std::u16string(name), std::u16string(Path.begin(), Path.end()));
}

// ------------------------------------------------------ over the fake reader

class MSInputStreamOverFakeReader : public ::testing::Test {
protected:
    // Built anew for each test, with no references and an empty read log.
    FakeAsyncReader Reader{PatternBytes(kSourceSize)};
};

// One way for a read to fall short. Start is both the seek target and the position expected after
// the failed read.
struct ShortReadCase {
    const char* Name;
    FakeAsyncReader::ReadMode Mode;
    HRESULT Result;  // for FixedResult
    HRESULT LengthResult;
    int64_t Start;
};

// The bytes the reader copied before its answer are not counted, and the
// position stays so that the next read starts there again.
TEST_F(MSInputStreamOverFakeReader, ReportsNothingWhenTheReaderDeliversLessThanAsked) {
    // In the first case the range 950 to 1050 crosses the end at 1000, and with no known length
    // the stream asks for all 100 bytes. The reader copies 50 and answers S_FALSE. The last case
    // uses a success code other than S_OK, so a check with SUCCEEDED would wrongly count its
    // bytes.
    const ShortReadCase cases[] = {
        {"length unknown: the read across the end is not cut and comes back short",
         FakeAsyncReader::ReadMode::Honest, S_OK, E_FAIL, 950},
        {"S_FALSE after copying every byte", FakeAsyncReader::ReadMode::FixedResult, S_FALSE, S_OK, 0},
        {"a failure after copying", FakeAsyncReader::ReadMode::FixedResult, E_FAIL, S_OK, 0},
        {"a DirectShow failure", FakeAsyncReader::ReadMode::FixedResult, VFW_E_WRONG_STATE, S_OK, 0},
        {"a success code that says nothing of the count", FakeAsyncReader::ReadMode::FixedResult,
         static_cast<HRESULT>(2), S_OK, 0},
    };
    constexpr uint32_t kCount = 100;
    constexpr uint32_t kRetryCount = 10;
    for (const ShortReadCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        FakeAsyncReader reader(PatternBytes(kSourceSize));
        // Set before the stream is made, because the length that cuts reads is taken at that
        // moment.
        reader.LengthResult = testCase.LengthResult;
        reader.Mode = testCase.Mode;
        reader.ForcedResult = testCase.Result;
        MSInputStream stream(&reader, nullptr);
        stream.Seek(testCase.Start);
        // Not filled with kUntouched: the reader may leave copied bytes here, and just the
        // reported count matters.
        std::vector<uint8_t> buffer(kCount);
        EXPECT_EQ(stream.Read(buffer.data(), kCount), 0u);
        EXPECT_EQ(stream.GetPosition(), testCase.Start);
        // One request for the full count, so the stream neither cut it nor tried again by itself.
        ASSERT_EQ(reader.SyncReads.size(), 1u);
        EXPECT_EQ(reader.SyncReads[0].Position, testCase.Start);
        EXPECT_EQ(reader.SyncReads[0].Length, static_cast<LONG>(kCount));

        // The same stream must recover. Ten bytes exist at each Start, even at 950, so an honest
        // reader now answers S_OK.
        reader.Mode = FakeAsyncReader::ReadMode::Honest;
        std::vector<uint8_t> retry(kRetryCount, kUntouched);
        EXPECT_EQ(stream.Read(retry.data(), kRetryCount), kRetryCount);
        EXPECT_TRUE(HoldsSourceBytes(retry, testCase.Start, kRetryCount));
    }
}

// One answer from Length and the request size that follows from it.
struct LengthCase {
    const char* Name;
    HRESULT LengthResult;
    LONGLONG Available;
    LONG ExpectedRequest;  // what a read of 100 bytes at 990 asks the reader for
};

TEST_F(MSInputStreamOverFakeReader, CutsReadsAtTheAvailableLengthTakenWhenMade) {
    // A known length leaves the available bytes minus 990: 1000 allows 10, and 995 allows 5
    // although the total is still 1000. Where the length counts as unknown, the 100 bytes are
    // asked for uncut. VFW_S_ESTIMATED is a success code other than S_OK and must still be
    // accepted.
    const LengthCase cases[] = {
        {"known", S_OK, 1000, 10},
        {"an estimate is still a length", VFW_S_ESTIMATED, 1000, 10},
        {"0 is unknown", S_OK, 0, 100},
        {"a failure is unknown, whatever it wrote", E_FAIL, 1000, 100},
        {"a negative length is unknown", S_OK, -5, 100},
        {"the total is not the available length", S_OK, 995, 5},
    };
    for (const LengthCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        FakeAsyncReader reader(PatternBytes(kSourceSize));
        reader.LengthResult = testCase.LengthResult;
        reader.AvailableLength = testCase.Available;
        MSInputStream stream(&reader, nullptr);
        stream.Seek(990);
        std::vector<uint8_t> buffer(100);
        // The return value is not looked at: in the uncut cases the reader comes back short, and
        // what matters here is the request it logged.
        stream.Read(buffer.data(), 100);
        ASSERT_EQ(reader.SyncReads.size(), 1u);
        EXPECT_EQ(reader.SyncReads[0].Position, 990);
        EXPECT_EQ(reader.SyncReads[0].Length, testCase.ExpectedRequest);
    }
}

TEST_F(MSInputStreamOverFakeReader, GetLengthAsksAnewWhileReadsKeepTheFirstLength) {
    Reader.AvailableLength = 500;  // a file still being written
    MSInputStream stream(&Reader, nullptr);
    EXPECT_EQ(stream.GetLength(), 500);
    Reader.AvailableLength = 1000;
    EXPECT_EQ(stream.GetLength(), 1000);

    std::vector<uint8_t> buffer(100, kUntouched);
    // The read would reach 550. It is cut at the first length, 500, and gives 50 bytes, although
    // GetLength already says 1000 and the reader holds them.
    stream.Seek(450);
    EXPECT_EQ(stream.Read(buffer.data(), 100), 50u);
    EXPECT_TRUE(HoldsSourceBytes(buffer, 450, 50));
    // At the first length nothing is read, nor asked for.
    EXPECT_EQ(stream.Read(buffer.data(), 100), 0u);
    EXPECT_EQ(Reader.SyncReads.size(), 1u);

    Reader.AvailableLength = -1;
    EXPECT_EQ(stream.GetLength(), 0);
    Reader.AvailableLength = 1000;
    // The reader still writes 1000 here, so the 0 shows that the result is checked before the
    // value.
    Reader.LengthResult = E_FAIL;
    EXPECT_EQ(stream.GetLength(), 0);
}

// The stream takes a reference around a read and gives it back, so between calls nothing but the
// caller keeps the reader alive. The caller must hold it for as long as the stream is used.
TEST_F(MSInputStreamOverFakeReader, HoldsAReferenceOnlyDuringEachCall) {
    MSInputStream stream(&Reader, nullptr);
    EXPECT_EQ(Reader.References, 0u);
    uint8_t buffer[10];
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), sizeof buffer);
    ASSERT_EQ(Reader.SyncReads.size(), 1u);
    EXPECT_EQ(Reader.SyncReads[0].ReferencesDuringCall, 1u);
    EXPECT_EQ(Reader.References, 0u);
}

// With the length unknown nothing else bounds a request: it must still fit
// SyncRead's LONG and keep the position representable.
TEST_F(MSInputStreamOverFakeReader, KeepsRequestsWithinWhatSyncReadAndThePositionHold) {
    Reader.LengthResult = E_FAIL;
    // The request is far larger than the 100-byte buffer, so the reader must not write to it.
    Reader.Mode = FakeAsyncReader::ReadMode::SucceedUntouched;
    MSInputStream stream(&Reader, nullptr);
    constexpr int64_t kLargestLong = std::numeric_limits<LONG>::max();
    uint8_t buffer[100];
    // 4294967295 bytes are asked for and 2147483647, the largest LONG, are requested. Passed on
    // uncut, the count would turn negative in SyncRead.
    EXPECT_EQ(stream.Read(buffer, std::numeric_limits<uint32_t>::max()), static_cast<uint32_t>(kLargestLong));
    EXPECT_EQ(stream.GetPosition(), kLargestLong);
    ASSERT_EQ(Reader.SyncReads.size(), 1u);
    EXPECT_EQ(Reader.SyncReads[0].Length, kLargestLong);

    constexpr int64_t kLast = std::numeric_limits<int64_t>::max();
    stream.Seek(kLast - 10);
    // Ten bytes are left before the largest int64_t, so 100 become 10. Adding the full count would
    // overflow the position.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 10u);
    EXPECT_EQ(stream.GetPosition(), kLast);
    ASSERT_EQ(Reader.SyncReads.size(), 2u);
    EXPECT_EQ(Reader.SyncReads[1].Length, 10);
    // At the largest position there is no room for even one byte, so the read gives 0 without
    // calling the reader, as the unchanged log shows.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(Reader.SyncReads.size(), 2u);
}

TEST_F(MSInputStreamOverFakeReader, ReadsNothingWithoutAReaderOrABuffer) {
    // A stream without a reader is allowed: it has length 0 and delivers nothing.
    MSInputStream noReader(nullptr, nullptr);
    uint8_t buffer[10];
    EXPECT_EQ(noReader.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(noReader.GetLength(), 0);

    MSInputStream stream(&Reader, nullptr);
    // A null buffer is turned away before the reader is asked, so the position stays at 0 and the
    // log stays empty.
    EXPECT_EQ(stream.Read(nullptr, sizeof buffer), 0u);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_TRUE(Reader.SyncReads.empty());
}

// ------------------------------------------------------------- source name

struct NameCase {
    const char* Name;
    std::u16string Given;
    // False passes a null pointer in place of Given, which keeps "no name" apart from an empty
    // one.
    bool GivenAtAll;
    std::u16string Expected;
};

std::u16string Repeated(char16_t unit, size_t count) { return std::u16string(count, unit); }

TEST(MSInputStreamSourceName, CopiesTheGivenNameCutToFit) {
    const std::u16string clapper = u"\U0001F3AC";  // a surrogate pair
    // One unit of MAX_PATH is kept for the terminator.
    const size_t kLongest = MAX_PATH - 1;
    // With MAX_PATH at 260 the longest name has 259 units. 258 letters and a pair make 260, so the
    // cut would leave half a pair; that half goes too and 258 remain. 257 letters and a pair make
    // exactly 259, so the pair stays and just the "b" is lost.
    const NameCase cases[] = {
        {"ordinary", u"/media/film.mkv", true, u"/media/film.mkv"},
        {"none reported", u"", false, u""},
        {"empty", u"", true, u""},
        {"exactly the longest", Repeated(u'a', kLongest), true, Repeated(u'a', kLongest)},
        {"too long: cut", Repeated(u'a', kLongest + 40), true, Repeated(u'a', kLongest)},
        {"a cut inside a surrogate pair drops its first half", Repeated(u'a', kLongest - 1) + clapper, true,
         Repeated(u'a', kLongest - 1)},
        {"a pair that ends at the cut stays", Repeated(u'a', kLongest - 2) + clapper + u"b", true,
         Repeated(u'a', kLongest - 2) + clapper},
    };
    for (const NameCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // The name does not depend on a reader, so none is given.
        MSInputStream stream(nullptr, testCase.GivenAtAll ? testCase.Given.c_str() : nullptr);
        // One unit more than the name may fill, so that the unit after the terminator exists even
        // for the longest name, at index 260.
        std::vector<char16_t> destination(MAX_PATH + 1, u'\uEEEE');
        stream.GetSourceName(destination.data());
        const size_t terminator = testCase.Expected.size();
        EXPECT_EQ(std::u16string(destination.data(), terminator), testCase.Expected);
        EXPECT_EQ(destination[terminator], u'\0');
        // Nothing is written past the terminator.
        EXPECT_EQ(destination[terminator + 1], u'\uEEEE');
    }
}

}  // namespace
}  // namespace QuorTest
