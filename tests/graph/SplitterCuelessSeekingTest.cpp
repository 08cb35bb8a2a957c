// Seeking in files without cues, through the index of Clusters, against the
// same file with cues: mkvmerge remuxes of real-muxer files with a Cluster
// every 200 ms, with cues and with --no-cues, and the cue-less copy with its
// Duration overwritten by a Void of the same size. mkvmerge cues the first
// video keyframe of every Cluster that holds one (checked here from the
// files' bytes), which is what the index finds in each Cluster,
// and every seek, with a stop or without, must deliver on the copies exactly
// the samples (payloads, times, flags) it delivers on the file with cues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "ProbedFile.h"
#include "ScratchFile.h"
#include "SparseCopy.h"
#include "SplitterGraphSupport.h"

namespace QuorTest {
namespace {

constexpr REFERENCE_TIME kOneSecond = 10000000;

// The lines of the samples, segment starts and ends of every segment.
std::map<std::string, std::vector<std::string>> SamplesAndStarts(const std::map<std::string, std::vector<std::string>>& all) {
    std::map<std::string, std::vector<std::string>> kept;
    for (const auto& [pin, lines] : all) {
        for (const std::string& line : lines) {
            if (line.rfind("sample ", 0) == 0 || line.rfind("segment ", 0) == 0 || line == "end of stream")
                kept[pin].push_back(line);
        }
    }
    return kept;
}

class SplitterCuelessSeekingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SplitterCuelessSeekingTest, SeeksDeliverWhatTheSameSeeksDeliverWithCues) {
    const std::string stem = MediaPath(std::string("clustered/") + GetParam());
    const std::string cued = stem + ".mkv";
    const std::string cueless = stem + ".nocues.mkv";
    const std::vector<uint8_t> cuedBytes = ReadBytes(cued);
    std::vector<uint8_t> bytes = ReadBytes(cueless);
    ASSERT_FALSE(cuedBytes.empty() || bytes.empty()) << stem;

    // What the comparison rests on, read from the files' bytes: a cue point
    // for every Cluster that holds a video keyframe (mkvmerge cues subtitle
    // blocks too), and none in the copy.
    const std::vector<uint64_t> keyframeClusters = KeyframeClusters(cuedBytes);
    const std::vector<uint64_t> cuedClusters = CuedClusters(cuedBytes);
    ASSERT_FALSE(keyframeClusters.empty());
    ASSERT_TRUE(CuedClusters(bytes).empty());
    for (uint64_t cluster : keyframeClusters) {
        EXPECT_TRUE(std::find(cuedClusters.begin(), cuedClusters.end(), cluster) != cuedClusters.end())
            << "no cue point for the Cluster at " << cluster;
    }

    // The seek targets: the video keyframes and the duration of the file the
    // copies were remuxed from, as its references give them.
    const ProbedFile original(MediaPath(std::string(GetParam()) + ".mkv"));
    ASSERT_EQ(original.Error(), "");
    ASSERT_GT(original.Duration(), 0);
    const int video = original.StreamOfKind(ProbedFile::Kind::Video, 0);
    std::vector<REFERENCE_TIME> cues;
    for (const ProbedFile::Frame& frame : original.Frames()) {
        if (static_cast<int>(frame.Stream) == video && frame.FirstOfBlock && frame.Keyframe) cues.push_back(frame.Time);
    }
    ASSERT_FALSE(cues.empty());
    std::sort(cues.begin(), cues.end());

    const std::string noDuration = ScratchFilePath(std::string("noduration-") + GetParam() + ".mkv");
    ASSERT_TRUE(VoidTheDuration(&bytes));
    {
        std::ofstream output(noDuration, std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(output);
    }
    {
        // Without a Duration the index of Clusters gives one.
        CSplitterGraph graph;
        std::string reason;
        ASSERT_EQ(graph.Open(noDuration, {}, &reason), S_OK) << reason;
        ComPtr<IMediaSeeking> seeking;
        ASSERT_EQ(graph.Sink(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf())),
                  S_OK);
        LONGLONG duration = 0;
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
        ASSERT_GT(duration, 0) << "the index gives no duration";
    }

    // At, between and just after cue points; from the start; with stops
    // before, at and after cue points.
    // (ffmpeg's encoder put one keyframe only into its file: every seek
    // there resumes at the first Cluster.)
    const REFERENCE_TIME second = cues.size() > 1 ? cues[1] : original.Duration() / 3;
    const REFERENCE_TIME third = cues.size() > 2 ? cues[2] : 2 * original.Duration() / 3;
    const std::vector<SeekRequest> seeks = {
        {second, std::nullopt},
        {second + kOneSecond / 100, std::nullopt},
        {second / 2, std::nullopt},
        {0, std::nullopt},
        {second + kOneSecond / 3, third + kOneSecond / 5},
        {kOneSecond / 4, second},
        {second / 3, second + kOneSecond / 2},
        {cues.back() + kOneSecond / 10, std::nullopt},
    };
    // Segment stops aside: a copy without a duration has another end.
    const auto expected = PlayThenSeek(cued, seeks, false);
    ASSERT_FALSE(expected.empty());
    for (const auto& [pin, lines] : expected) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "end of stream"), static_cast<long>(seeks.size() + 1)) << pin;
    }
    struct Copy {
        const char* Name;
        std::string Path;
    };
    for (const Copy& copy : {Copy{"without cues", cueless}, Copy{"without cues or duration", noDuration}}) {
        SCOPED_TRACE(copy.Name);
        const auto played = PlayThenSeek(copy.Path, seeks, false);
        const auto wanted = SamplesAndStarts(expected);
        const auto got = SamplesAndStarts(played);
        ASSERT_EQ(got.size(), wanted.size());
        for (const auto& [pin, lines] : wanted) {
            SCOPED_TRACE(pin);
            ASSERT_EQ(got.count(pin), 1u);
            // The first run differs where the cues let audio out before the
            // first video keyframe: the seeks are compared, from the first
            // segment after that run.
            const auto firstSeek = [](const std::vector<std::string>& all) {
                return std::find(all.begin(), all.end(), "end of stream") + 1;
            };
            EXPECT_EQ(std::vector<std::string>(firstSeek(got.at(pin)), got.at(pin).end()),
                      std::vector<std::string>(firstSeek(lines), lines.end()));
        }
    }
    std::remove(noDuration.c_str());
}

INSTANTIATE_TEST_SUITE_P(Clustered, SplitterCuelessSeekingTest,
                         ::testing::Values("avc_aac_two_of_each", "ffmpeg_avc_aac_file", "mpeg2_ac3_dts_nocues"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace QuorTest
