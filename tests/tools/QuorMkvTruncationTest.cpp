// A file whose data end early plays what it holds: every subcommand prints
// what it got, then says on stderr where the data end and exits with 1. A
// Segment of known size shows the cut in its header already; in a piped
// file (Segment of unknown size) only the last Cluster's announced size does,
// once the file has been played to its end.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "ReferenceGraph.h"
#include "ToolFixtures.h"
#include "ToolProcess.h"

namespace QuorTest {
namespace {

struct CutFile {
    const char* Name;
    const char* Source;  // a real-muxer file
    double KeptFraction;  // of the source; 1 for a file that is cut already
    // What follows "truncated: the data end at byte N, " on stderr.
    const char* Where;
    bool InfoSeesIt;  // the header shows the cut
};

const CutFile kCutFiles[] = {
    {"mkvmerge_cut_in_a_cluster", "avc_aac_two_of_each.mkv", 0.6, "[0-9]+ bytes before the end its Segment announces \\(byte ([0-9]+)\\)", true},
    {"mkvmerge_cut_after_the_tracks", "mpeg4asp_mp3.mkv", 0.1, "[0-9]+ bytes before the end its Segment announces \\(byte ([0-9]+)\\)", true},
    {"piped_cut_in_a_cluster", "ffmpeg_pipe_truncated.mkv", 1.0, "inside a Cluster that lacks [0-9]+ of the bytes it announces", false},
};

void PrintTo(const CutFile& file, std::ostream* stream) { *stream << file.Name; }

class CutFileTest : public ::testing::TestWithParam<CutFile> {
protected:
    void SetUp() override {
        const std::string source = MediaPath(GetParam().Source);
        Path = GetParam().KeptFraction < 1.0
                   ? CutCopy(source, static_cast<size_t>(FileSize(source) * GetParam().KeptFraction), std::string(GetParam().Name) + ".mkv")
                   : source;
        SourceSize = FileSize(source);
    }

    // The one stderr line; `played` when the subcommand played the file.
    void ExpectReport(const ToolRun& run, bool played) {
        EXPECT_EQ(run.ExitStatus, 1);
        std::string pattern = "quor-mkv: " + std::regex_replace(Path, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                              ": truncated: the data end at byte " + std::to_string(FileSize(Path)) + ", " + GetParam().Where;
        pattern += played ? "(; played to [0-9]+\\.[0-9]{7} s)?\n" : "\n";
        std::smatch match;
        ASSERT_TRUE(std::regex_match(run.Stderr, match, std::regex(pattern))) << run.Stderr;
        // A cut mkvmerge file's Segment ended where the whole file did.
        if (GetParam().KeptFraction < 1.0) {
            EXPECT_EQ(std::stoul(match[1]), SourceSize);
        }
    }

    std::string Path;
    size_t SourceSize = 0;
};

TEST_P(CutFileTest, PacketsPrintWhatTheFileHoldsAndSayWhereItEnds) {
    const ReferenceRun reference = PlayInGraph(Path);
    ASSERT_EQ(reference.Failure, "");
    const ToolRun run = RunQuorMkv({"packets", Path, "--format", "tsv"});
    ASSERT_FALSE(run.TimedOut);
    ExpectReport(run, true);
    EXPECT_EQ(run.Stdout, reference.Dump);
    // How far it played, when anything was delivered at all.
    bool delivered = false;
    for (const ReferencePin& pin : reference.Pins) delivered = delivered || !pin.Samples.empty();
    EXPECT_EQ(run.Stderr.find("; played to ") != std::string::npos, delivered) << run.Stderr;
}

TEST_P(CutFileTest, ExtractAndBenchSayWhereItEnds) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"extract", Path, ScratchPath(std::string(GetParam().Name) + "-extract")},
          std::vector<std::string>{"bench", Path, "--runs", "1"}}) {
        SCOPED_TRACE(arguments[0]);
        const ToolRun run = RunQuorMkv(arguments);
        ASSERT_FALSE(run.TimedOut);
        ExpectReport(run, false);
        EXPECT_NE(run.Stdout, "");
    }
}

TEST_P(CutFileTest, InfoSaysWhereItEndsWhenTheHeaderShowsIt) {
    const ToolRun run = RunQuorMkv({"info", Path, "--json"});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_FALSE(nlohmann::json::parse(run.Stdout, nullptr, false).is_discarded());
    if (GetParam().InfoSeesIt) {
        ExpectReport(run, false);
    } else {
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Stderr, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cut, CutFileTest, ::testing::ValuesIn(kCutFiles),
                         [](const ::testing::TestParamInfo<CutFile>& info) { return std::string(info.param.Name); });

TEST(CutFileTest, AStopBeforeTheCutIsNoTruncation) {
    // The stop ends the reading early; only the Segment's size could still show a cut.
    const std::string path = MediaPath("ffmpeg_pipe_truncated.mkv");
    PlayOptions options;
    options.Stop = 1.0;
    const ReferenceRun reference = PlayInGraph(path, options);
    ASSERT_EQ(reference.Failure, "");
    const ToolRun run = RunQuorMkv({"packets", path, "--stop", "1", "--format", "tsv"});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(run.Stdout, reference.Dump);
}

}  // namespace
}  // namespace QuorTest
