// Whole graphs on Linux: the file source pulled by the sink, copying a file
// intact, with seeks and stop/run cycles.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "CFileSource.h"
#include "CFilterGraph.h"
#include "CSinkFilter.h"
#include "ComPtr.h"
#include "Md5.h"
#include "ReferenceTime.h"
#include "ScratchFile.h"

namespace QuorTest {
namespace {

constexpr DWORD completionTimeoutMilliseconds = 120000;  // the watchdog of every run

// Each char becomes one UTF-16 unit with no decoding, so the path has to be ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Writes `size` pseudo-random bytes and returns their MD5.
std::string WriteFile(const std::string& path, size_t size, uint32_t seed) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    // mt19937 yields the same sequence for a seed on every platform, so a failing run can be
    // repeated with the same file. Each byte is the low 8 bits of one draw.
    std::mt19937 random(seed);
    QuorHost::Md5 digest;
    std::vector<uint8_t> block(1 << 20);
    for (size_t written = 0; written < size;) {
        // The last block may be shorter: 100 MiB + 12345 bytes are 100 full blocks and one of
        // 12345. The digest takes the same length as the file.
        size_t length = std::min(block.size(), size - written);
        for (size_t index = 0; index < length; ++index) {
            block[index] = static_cast<uint8_t>(random());
        }
        std::fwrite(block.data(), 1, length, file);
        digest.Update(block.data(), length);
        written += length;
    }
    std::fclose(file);
    std::array<uint8_t, 16> value = digest.Finish();
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Two lower-case digits per byte, high half first, so 0x3F gives "3f". The tests compare this
    // text with the sink's StreamMd5, so the format must match.
    for (uint8_t byte : value) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// Builds a connected graph of file source and sink and keeps its own reference on all three
// objects, so the tests can use the public pointers until the destructor runs. The constructor
// checks with EXPECT because the ASSERT macros return from the function and do not compile in a
// constructor.
class FileCopyGraph {
public:
    explicit FileCopyGraph(const std::string& path) {
        HRESULT hr = S_OK;
        Graph = new CFilterGraph(nullptr, &hr);
        Graph->NonDelegatingAddRef();
        Source = new CFileSource(nullptr, &hr);
        Source->NonDelegatingAddRef();
        Sink = new CSinkFilter(nullptr, &hr, SinkMode::Drop);
        Sink->NonDelegatingAddRef();
        EXPECT_EQ(hr, S_OK);
        std::u16string name = Wide(path);
        // The file is loaded and both filters are in the graph before the pins are connected,
        // because connecting needs a source that has its file.
        EXPECT_EQ(Source->Load(reinterpret_cast<LPCOLESTR>(name.c_str()), nullptr), S_OK);
        EXPECT_EQ(Graph->AddFilter(Source, QUOR_WIDE("Source")), S_OK);
        EXPECT_EQ(Graph->AddFilter(Sink, QUOR_WIDE("Sink")), S_OK);
        EXPECT_EQ(Graph->ConnectDirect(Source->GetPin(0), Sink->GetPin(0), nullptr), S_OK);
        // The tests seek through the sink's reader, which is in use only when the sink pulls.
        EXPECT_TRUE(Sink->InputPin()->IsPulling());
    }
    ~FileCopyGraph() {
        // Stopping comes first, so that no streaming is under way while references are dropped.
        // The test's own references to the filters go last and keep both alive while the graph
        // lets go of them.
        Graph->Stop();
        Graph->NonDelegatingRelease();  // removes and releases the filters
        Source->NonDelegatingRelease();
        Sink->NonDelegatingRelease();
    }
    // Runs until EC_COMPLETE; false on an abort or the watchdog.
    bool RunToCompletion() {
        if (FAILED(Graph->Run())) {
            return false;
        }
        LONG code = 0;
        // Both tests are needed: the wait also succeeds when the graph ends with an error event,
        // and then only the code differs from EC_COMPLETE.
        return Graph->WaitForCompletion(completionTimeoutMilliseconds, &code) == S_OK && code == EC_COMPLETE;
    }

    CFilterGraph* Graph;
    CFileSource* Source;
    CSinkFilter* Sink;
};

TEST(FileCopyGraphTest, HundredMegabytesArriveIntact) {
    constexpr size_t fileSize = 100u * 1024 * 1024 + 12345;  // not a multiple of the buffer size
    std::string path = ScratchFilePath("copy-100MB.bin");
    std::string expected = WriteFile(path, fileSize, 1);
    {
        // The inner scope destroys the graph, and with it the source's use of the file, before the
        // file is removed.
        FileCopyGraph graph(path);
        ASSERT_TRUE(graph.RunToCompletion());
        EXPECT_EQ(graph.Sink->TotalBytes(), static_cast<LONGLONG>(fileSize));
        EXPECT_EQ(graph.Sink->StreamMd5(), expected);
    }
    std::remove(path.c_str());
}

TEST(FileCopyGraphTest, AfterStopRunCyclesAndSeeksTheLastPassIsWhole) {
    constexpr size_t fileSize = 4u * 1024 * 1024 + 777;
    constexpr int cycles = 40;
    std::string path = ScratchFilePath("stress.bin");
    std::string expected = WriteFile(path, fileSize, 2);
    {
        FileCopyGraph graph(path);
        std::mt19937 random(3);
        for (int cycle = 0; cycle < cycles; ++cycle) {
            ASSERT_EQ(graph.Graph->Run(), S_OK) << cycle;
            // Seeks while the reader runs: each flushes and restarts it.
            for (int seek = 0; seek < 3; ++seek) {
                // The reader's times stand for byte positions, one second (UNITS) per byte: byte 5
                // is 50000000. The largest product here, about 4.2e13, fits easily into 64 bits.
                REFERENCE_TIME start = static_cast<REFERENCE_TIME>(random() % fileSize) * UNITS;
                EXPECT_EQ(graph.Sink->InputPin()->SeekReader(start, MAX_TIME), S_OK);
            }
            ASSERT_EQ(graph.Graph->Stop(), S_OK) << cycle;
        }
        // The reader keeps the last seek's range: back to the start for a whole pass.
        ASSERT_EQ(graph.Sink->InputPin()->SeekReader(0, MAX_TIME), S_OK);
        // Clears what the 40 cycles have counted and hashed; otherwise the totals below would
        // cover more than the last pass.
        graph.Sink->Reset();
        ASSERT_TRUE(graph.RunToCompletion());
        EXPECT_EQ(graph.Sink->TotalBytes(), static_cast<LONGLONG>(fileSize));
        EXPECT_EQ(graph.Sink->StreamMd5(), expected);
    }
    std::remove(path.c_str());
}

TEST(FileCopyGraphTest, ASeekBeforeRunStartsTheReaderThere) {
    constexpr size_t fileSize = 1u * 1024 * 1024;
    constexpr LONGLONG seekByte = 700000;
    std::string path = ScratchFilePath("seek.bin");
    // The returned digest covers the whole file and is of no use here; the content is read back so
    // that the part behind the seek can be hashed by itself.
    WriteFile(path, fileSize, 4);
    std::vector<uint8_t> content(fileSize);
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_EQ(std::fread(content.data(), 1, fileSize, file), fileSize);
        std::fclose(file);
    }
    {
        FileCopyGraph graph(path);
        // Seek before running: the reader starts there, no flush.
        ASSERT_EQ(graph.Sink->InputPin()->SeekReader(seekByte * UNITS, MAX_TIME), S_OK);
        ASSERT_TRUE(graph.RunToCompletion());
        // 1048576 - 700000 leaves 348576 bytes. The start is 96 bytes past a multiple of 512, so a
        // reader that rounded it to a sector would deliver a different count.
        EXPECT_EQ(graph.Sink->TotalBytes(), static_cast<LONGLONG>(fileSize) - seekByte);
        EXPECT_EQ(graph.Sink->StreamMd5(),
                  QuorHost::Md5::HexDigest(content.data() + seekByte, fileSize - static_cast<size_t>(seekByte)));
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace QuorTest
