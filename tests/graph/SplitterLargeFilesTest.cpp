// Files past 4 GiB, as sparse copies of real-muxer files (tests/support/
// SparseCopy.h): a Void of about 4 GiB behind the second Cluster, so that the
// third begins just below the 4 GiB line and ends beyond it, and every later
// Cluster, the Cues and the SeekHead's Cues position lie past it. Played
// through the whole graph, the copy delivers exactly what the original
// delivers: on a run to the end and after seeks (with and without a stop)
// made once each segment has ended. The Void is never read: the reader jumps
// over it, so a play takes about the original's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ScratchFile.h"
#include "SparseCopy.h"
#include "SplitterGraphSupport.h"

namespace QuorTest {
namespace {

constexpr uint64_t kFourGiB = 4ull << 30;
constexpr REFERENCE_TIME kOneSecond = 10000000;

class SplitterLargeFilesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SplitterLargeFilesTest, ASparseCopyPastFourGiBPlaysAsTheOriginal) {
    const std::string original = MediaPath(std::string("clustered/") + GetParam());
    const std::vector<uint8_t> bytes = ReadBytes(original);
    ASSERT_FALSE(bytes.empty()) << original;
    constexpr size_t kStraddling = 2;
    // The straddling Cluster begins 1,000 bytes below the line: it is larger.
    const uint64_t voidSize = VoidSizeToPlace(bytes, kStraddling, kFourGiB, 1000);
    ASSERT_GT(voidSize, 2ull << 30);
    const std::string copy = ScratchFilePath(std::string("sparse-") + GetParam());
    SparseLayout layout;
    std::string error;
    ASSERT_TRUE(WriteSparseCopy(bytes, copy, voidSize, kStraddling - 1, &layout, &error)) << error;
    ASSERT_GT(layout.ClusterPositions.size(), kStraddling + 1);
    ASSERT_EQ(layout.ClusterPositions[kStraddling], kFourGiB - 1000);
    ASSERT_GT(layout.ClusterPositions[kStraddling + 1], kFourGiB);
    ASSERT_GT(layout.FileSize, kFourGiB);

    const std::vector<SeekRequest> seeks = {
        {kOneSecond, std::nullopt},
        {kOneSecond / 3, 2 * kOneSecond},
        {5 * kOneSecond / 2, std::nullopt},
        {0, kOneSecond / 2},
    };
    const auto expected = PlayThenSeek(original, seeks);
    ASSERT_FALSE(expected.empty());
    for (const auto& [pin, lines] : expected) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "end of stream"), static_cast<long>(seeks.size() + 1)) << pin;
    }
    const auto played = PlayThenSeek(copy, seeks);
    std::remove(copy.c_str());
    ASSERT_EQ(played.size(), expected.size());
    for (const auto& [pin, events] : expected) {
        SCOPED_TRACE(pin);
        ASSERT_EQ(played.count(pin), 1u);
        EXPECT_EQ(played.at(pin), events);
    }
}

INSTANTIATE_TEST_SUITE_P(Clustered, SplitterLargeFilesTest,
                         ::testing::Values("avc_aac_two_of_each.mkv", "ffmpeg_avc_aac_file.mkv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

}  // namespace
}  // namespace QuorTest
