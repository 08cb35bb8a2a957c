// Damaged inputs found by fuzzing the parser: opening, playing and seeking in
// them must neither crash nor overflow (the suite also runs under
// UndefinedBehaviorSanitizer).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "CMKVParser.h"
#include "MemoryInputStream.h"
#include "ParserTestFile.h"
#include "RecordingNotify.h"

namespace QuorTest {
namespace {

const std::filesystem::path kRegressionDirectory = std::filesystem::path(__FILE__).parent_path() / "regressions";
constexpr REFERENCE_TIME kOneSecond = 10000000;

TEST(ParserRegressionInputsTest, OpenPlayAndSeekEveryKeptInput) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kRegressionDirectory)) {
        if (entry.path().extension() != ".mkv") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        RecordingNotify notify;
        CMKVParser parser(&notify, nullptr);
        MemoryInputStream stream(bytes);
        // Each input was kept for what follows a successful Init.
        ASSERT_EQ(parser.Init(&stream), S_OK);
        const int64_t firstCluster = parser.GetFirstClusterPos();
        ASSERT_GE(firstCluster, 0);
        ASSERT_LE(static_cast<size_t>(firstCluster), bytes.size());
        FeedParser(parser, bytes.data() + firstCluster, bytes.size() - static_cast<size_t>(firstCluster), 4099);

        // A seek from one second to the stop time the file gave.
        int64_t startPosition = -1, stopPosition = -1;
        REFERENCE_TIME startCueTime = -1;
        const REFERENCE_TIME stop = parser.GetStopTime();
        const HRESULT seek = parser.GetSeekPositions(kOneSecond, &startPosition, &startCueTime, stop, &stopPosition);
        EXPECT_TRUE(seek == S_OK || seek == E_FAIL);
        if (seek != S_OK) continue;
        EXPECT_GE(startPosition, 0);
        EXPECT_GE(stopPosition, 0);
        parser.Reset();
        parser.SetSegment(kOneSecond, startCueTime, stop);
        if (static_cast<uint64_t>(startPosition) <= bytes.size()) {
            FeedParser(parser, bytes.data() + startPosition, bytes.size() - static_cast<size_t>(startPosition), 4099);
        }
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace QuorTest
