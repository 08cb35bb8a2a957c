// The index of Clusters of a file without cues: where a seek resumes and
// ends, how the walk treats Clusters of unknown size, BlockGroups, elements
// between Clusters and a cut last Cluster, the end it finds, and that a walk
// stopped by its deadline goes on where it stopped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClusterIndex.h"
#include "MatroskaWriter.h"
#include "MemoryInputStream.h"

using namespace QuorTest;

namespace {

constexpr uint64_t kVideo = 1, kAudio = 2;
constexpr int32_t kBlockDuration = 40;

// A Cluster at `timecode`: an audio frame, then a video frame (a keyframe
// when `keyframe`) 10 ticks on, in a SimpleBlock or in a BlockGroup.
Bytes TwoFrames(uint64_t timecode, bool keyframe, bool inGroup) {
    ClusterBuilder cluster;
    cluster.SetTimecode(timecode);
    cluster.AddSimpleBlock(kAudio, 0, kKeyframeFlag, Bytes(30, 2));
    if (inGroup) {
        cluster.AddBlockGroup(kVideo, 10, Bytes(50, 1), kBlockDuration, keyframe ? std::nullopt : std::optional<int64_t>(-40));
    } else {
        cluster.AddSimpleBlock(kVideo, 10, keyframe ? kKeyframeFlag : 0, Bytes(50, 1));
    }
    return cluster.Finish();
}

struct IndexedFile {
    Bytes Data;
    std::vector<uint64_t> Clusters;  // file offsets
    uint64_t FirstCluster() const { return Clusters.front(); }
};

// Clusters at 0, 1000, ... each from `clusters`, with a Void between the
// first two; the last may be of unknown size.
IndexedFile FileOf(const std::vector<Bytes>& clusters) {
    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    IndexedFile indexed;
    for (size_t index = 0; index < clusters.size(); ++index) {
        file.Add(clusters[index], "Cluster" + std::to_string(index));
        if (index == 0) file.Add(ElementOfTotalSize(MatroskaId::kVoid, 5000, false));
    }
    indexed.Data = file.Build();
    for (size_t index = 0; index < clusters.size(); ++index) indexed.Clusters.push_back(file.OffsetOf("Cluster" + std::to_string(index)));
    return indexed;
}

ClusterIndex::Clock::time_point Later() { return ClusterIndex::Clock::now() + std::chrono::seconds(10); }

}  // namespace

TEST(ClusterIndexTest, SeeksResumeAtTheLastClusterWithAKeyframeBeforeTheTarget) {
    for (bool inGroups : {false, true}) {
        SCOPED_TRACE(inGroups ? "BlockGroups" : "SimpleBlocks");
        // Keyframes in the Clusters at 0, 2000 and 3000 (the last of unknown size).
        ClusterBuilder open;
        open.SetTimecode(3000);
        open.AddSimpleBlock(kVideo, 10, kKeyframeFlag, Bytes(50, 3));
        const IndexedFile file = FileOf({TwoFrames(0, true, inGroups), TwoFrames(1000, false, inGroups),
                                         TwoFrames(2000, true, inGroups), open.FinishWithUnknownSize()});
        MemoryInputStream stream(file.Data);
        ClusterIndex index(&stream, file.FirstCluster(), file.Data.size(), kVideo);
        const struct {
            uint64_t Target;
            size_t Start;
            uint64_t Keyframe;
            int Stop;  // -1: none, read to the end
        } cases[] = {
            {1500, 0, 10, 2},    // 1000 holds no keyframe
            {2010, 0, 10, 2},    // a keyframe at the target counts as after it
            {2011, 2, 2010, 3},
            {9000, 3, 3010, -1},
            {0, 0, 10, 0},       // none before: the first that holds one
        };
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.Target);
            uint64_t position = 0, keyframe = 0;
            ASSERT_TRUE(index.FindStart(testCase.Target, Later(), &position, &keyframe));
            EXPECT_EQ(position, file.Clusters[testCase.Start]);
            EXPECT_EQ(keyframe, testCase.Keyframe);
            bool found = false;
            ASSERT_TRUE(index.FindStop(testCase.Target, Later(), &position, &found));
            EXPECT_EQ(found, testCase.Stop >= 0);
            if (testCase.Stop >= 0) {
                EXPECT_EQ(position, file.Clusters[static_cast<size_t>(testCase.Stop)]);
            }
        }
        EXPECT_TRUE(index.IsComplete());
        ASSERT_EQ(index.Entries().size(), 4u);
        EXPECT_EQ(index.Entries()[1].KeyframeTime, ClusterIndex::kNoKeyframe);
    }
}

TEST(ClusterIndexTest, TheEndIsTheLastBlocksEnd) {
    const auto frameLength = [](uint32_t track) -> uint64_t { return track == kVideo ? 33 : 0; };
    struct Case {
        const char* Name;
        bool InGroups;
        uint64_t End;
    };
    const Case cases[] = {
        {"a SimpleBlock: the track's frame length", false, 2010 + 33},
        {"a BlockGroup: its BlockDuration", true, 2010 + kBlockDuration},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const IndexedFile file = FileOf({TwoFrames(0, true, false), TwoFrames(2000, true, testCase.InGroups)});
        MemoryInputStream stream(file.Data);
        ClusterIndex index(&stream, file.FirstCluster(), file.Data.size(), kVideo);
        uint64_t end = 0;
        ASSERT_TRUE(index.FindEnd(Later(), frameLength, &end));
        EXPECT_EQ(end, testCase.End);
    }
    // Cut inside its last Cluster: the blocks the data hold.
    IndexedFile file = FileOf({TwoFrames(0, true, false), TwoFrames(2000, true, false)});
    file.Data.resize(file.Data.size() - 20);
    MemoryInputStream stream(file.Data);
    ClusterIndex index(&stream, file.FirstCluster(), file.Data.size(), kVideo);
    uint64_t end = 0;
    ASSERT_TRUE(index.FindEnd(Later(), frameLength, &end));
    EXPECT_EQ(end, 2000u);  // only the audio frame at 2000 is whole
}

TEST(ClusterIndexTest, AWalkStoppedByItsDeadlineGoesOnLater) {
    std::vector<Bytes> clusters;
    for (uint64_t index = 0; index < 20; ++index) clusters.push_back(TwoFrames(index * 1000, index % 5 == 0, false));
    const IndexedFile file = FileOf(clusters);
    MemoryInputStream stream(file.Data);
    ClusterIndex index(&stream, file.FirstCluster(), file.Data.size(), kVideo);
    uint64_t position = 0, keyframe = 0;
    EXPECT_FALSE(index.FindStart(12500, ClusterIndex::Clock::now(), &position, &keyframe));
    EXPECT_FALSE(index.IsComplete());
    ASSERT_TRUE(index.FindStart(12500, Later(), &position, &keyframe));
    EXPECT_EQ(position, file.Clusters[10]);
    EXPECT_EQ(keyframe, 10010u);
    // Only as far as the target needed.
    EXPECT_LT(index.Entries().size(), clusters.size());
    EXPECT_FALSE(index.IsComplete());
}

TEST(ClusterIndexTest, AWalkEndsWhereTheTopLevelStopsMakingSense) {
    // Zeros after the second Cluster: the index holds the first two.
    IndexedFile file = FileOf({TwoFrames(0, true, false), TwoFrames(1000, true, false)});
    Append(file.Data, Bytes(64, 0));
    Append(file.Data, TwoFrames(2000, true, false));
    MemoryInputStream stream(file.Data);
    ClusterIndex index(&stream, file.FirstCluster(), file.Data.size(), kVideo);
    uint64_t position = 0;
    bool found = true;
    ASSERT_TRUE(index.FindStop(1500, Later(), &position, &found));
    EXPECT_FALSE(found);
    EXPECT_TRUE(index.IsComplete());
    EXPECT_EQ(index.Entries().size(), 2u);
}
