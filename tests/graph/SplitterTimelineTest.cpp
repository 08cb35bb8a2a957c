// The timeline files in the whole graph, with the reader thread and the
// queue threads: seeks, stops and runs and (for a file with editions)
// edition changes issued while the reader goes from piece to piece and file
// to file; every wait is bounded by the watchdog, so a deadlock fails the
// test. After the storm, a seek to the start and a run to its end deliver
// exactly what an undisturbed run does (the checks of that run against the
// muxers' packets are the tool tests'). Seeded, so a failing run can be
// replayed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "ComPtr.h"
#include "SplitterGraphSupport.h"
#include "../../include/IMKVTimeline.h"

namespace QuorTest {
namespace {

constexpr uint32_t kSeed = 20270103;
constexpr int kDisturbances = 60;

// An ordered edition, one of several editions, the middle of hard-linked
// parts whose times start again, and an ordered edition with pieces in
// other files of its folder.
const char* const kTimelineFiles[] = {"timeline/ordered_skip.mkv", "timeline/editions.mkv",
                                      "timeline/hardlinked/restarting/part-002.mkv", "timeline/medium/main.mkv"};

std::string UndisturbedDump(const std::string& path) {
    CSplitterGraph graph;
    std::string reason;
    if (graph.Open(path, {}, &reason) != S_OK) return "cannot open: " + reason;
    if (graph.RunToCompletion(kGraphWatchdogMilliseconds) != S_OK) return "no end of stream";
    graph.Stop();
    return graph.Dump();
}

class SplitterTimelineTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SplitterTimelineTest, SeeksStateChangesAndEditionChangesLeaveItAsItWas) {
    const std::string path = MediaPath(GetParam());
    const std::string expected = UndisturbedDump(path);
    ASSERT_NE(expected.find("\tsample\t"), std::string::npos) << expected.substr(0, 200);

    CSplitterGraph graph;
    std::string reason;
    ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
    ComPtr<IMKVTimeline> timeline;
    ASSERT_EQ(graph.Splitter()->QueryInterface(IID_IMKVTimeline, reinterpret_cast<void**>(timeline.GetAddressOf())), S_OK);
    int32_t editions = 0;
    ASSERT_EQ(timeline->GetEditionCount(&editions), S_OK);
    int32_t played = -1, rule = 0;
    ASSERT_EQ(timeline->GetPlayedEdition(&played, &rule), S_OK);
    LONGLONG duration = 0;
    ComPtr<IMediaSeeking> seeking;
    seeking.Attach(graph.Seeking());
    ASSERT_NE(seeking.Get(), nullptr);
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    ASSERT_GT(duration, 0);

    std::mt19937 random(kSeed);
    ASSERT_EQ(graph.Run(), S_OK);
    for (int round = 0; round < kDisturbances; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int what = std::uniform_int_distribution<int>(0, 9)(random);
        if (what < 6) {
            // Anywhere on the timeline, across pieces and files.
            LONGLONG start = std::uniform_int_distribution<LONGLONG>(0, duration)(random);
            LONGLONG stop = 0;
            ASSERT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning), S_OK);
        } else if (what < 8) {
            ASSERT_EQ(graph.Stop(), S_OK);
            ASSERT_EQ(std::uniform_int_distribution<int>(0, 1)(random) == 1 ? graph.Run() : graph.Pause(), S_OK);
        } else if (editions > 1) {
            const int32_t edition = std::uniform_int_distribution<int32_t>(0, editions - 1)(random);
            ASSERT_TRUE(SUCCEEDED(timeline->SelectEdition(edition)));
        }
        const int yields = std::uniform_int_distribution<int>(0, 2000)(random);
        for (int count = 0; count < yields; ++count) std::this_thread::yield();
    }
    // Back to the edition the file opened with, from the start, undisturbed.
    ASSERT_EQ(graph.Stop(), S_OK);
    if (editions > 1) {
        ASSERT_TRUE(SUCCEEDED(timeline->SelectEdition(played)));
    }
    graph.ResetSinks();
    LONGLONG start = 0;
    LONGLONG stop = duration;
    ASSERT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
    graph.Stop();
    std::string dump = graph.Dump();
    // The seek announces the duration as the stop where an undisturbed run
    // announces none: the samples, types and ends must agree.
    const std::string unbounded = "\t0\t9223372036854775807\t";
    const std::string bounded = "\t0\t" + std::to_string(duration) + "\t";
    for (size_t at = dump.find(bounded); at != std::string::npos; at = dump.find(bounded, at + 1))
        dump.replace(at, bounded.size(), unbounded);
    EXPECT_EQ(dump, expected);
}

INSTANTIATE_TEST_SUITE_P(Timeline, SplitterTimelineTest, ::testing::ValuesIn(kTimelineFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* letter = info.param; *letter != 0; ++letter)
                                 name += std::isalnum(static_cast<unsigned char>(*letter)) ? *letter : '_';
                             return name;
                         });

}  // namespace
}  // namespace QuorTest
