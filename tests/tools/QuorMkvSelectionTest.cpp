// packets with --seek, --stop, --audio-track, --subtitle-track and --select: the tool
// seeks and selects as a player does, so its dump is the one of the test's
// own graph seeked and switched through the same interfaces — and differs
// from the dump of the plain run, so the option did take effect.
#include <gtest/gtest.h>

#include "ReferenceGraph.h"
#include "ToolProcess.h"

namespace QuorTest {
namespace {

// Arguments go to the tool and Options to PlayInGraph, so a row must state the same request in
// both forms. If they disagree, the two dumps differ although the tool is right.
struct SelectionCase {
    const char* Name;
    const char* File;
    std::vector<std::string> Arguments;
    PlayOptions Options;
};

// An empty optional is not a position of 0: PlayInGraph then leaves that end of the range as it
// is. Seeking({}, 1.5) thus plays from the default start and stops at 1.5 s.
PlayOptions Seeking(std::optional<double> seek, std::optional<double> stop) {
    PlayOptions options;
    options.Seek = seek;
    options.Stop = stop;
    return options;
}

// Track numbers count from 0 within their own kind, so Tracks(1, {}) is the second audio track
// with the subtitle choice left alone.
PlayOptions Tracks(std::optional<int32_t> audio, std::optional<int32_t> subtitle, std::optional<double> seek = {}) {
    PlayOptions options;
    options.AudioTrack = audio;
    options.SubtitleTrack = subtitle;
    options.Seek = seek;
    return options;
}

// The indexes of --select run over the streams of all kinds together. The file with two of each
// lists five: video 0, audio 1 and 2, subtitles 3 and 4. So --select 2 equals audio track 1, and
// --select 4 equals subtitle track 1. A new row must change the dump, since the test also compares
// it with a plain run.
const SelectionCase kSelectionCases[] = {
    {"seek_with_cues", "avc_aac_two_of_each.mkv", {"--seek", "1"}, Seeking(1.0, {})},
    {"seek_and_stop_with_cues", "avc_aac_two_of_each.mkv", {"--seek", "0.5", "--stop", "2"}, Seeking(0.5, 2.0)},
    {"stop_only", "avc_aac_two_of_each.mkv", {"--stop", "1.5"}, Seeking({}, 1.5)},
    {"seek_without_cues", "mpeg2_ac3_dts_nocues.mkv", {"--seek", "1.2"}, Seeking(1.2, {})},
    {"seek_and_stop_without_cues", "mpeg2_ac3_dts_nocues.mkv", {"--seek", "0.4", "--stop", "1.6"}, Seeking(0.4, 1.6)},
    {"second_audio_track", "avc_aac_two_of_each.mkv", {"--audio-track", "1"}, Tracks(1, {})},
    {"second_subtitle_track", "avc_aac_two_of_each.mkv", {"--subtitle-track", "1"}, Tracks({}, 1)},
    {"other_audio_codec", "mpeg2_ac3_dts_nocues.mkv", {"--audio-track", "1"}, Tracks(1, {})},
    // IAMStreamSelect's indexes (info's streams): Enable takes the track control's path.
    {"stream_select_audio", "avc_aac_two_of_each.mkv", {"--select", "2"}, Tracks(1, {})},
    {"stream_select_audio_and_subtitle", "avc_aac_two_of_each.mkv", {"--select", "2", "--select", "4"}, Tracks(1, 1)},
    {"stream_select_other_audio_codec", "mpeg2_ac3_dts_nocues.mkv", {"--select", "2"}, Tracks(1, {})},
    {"both_tracks_and_a_seek", "avc_aac_two_of_each.mkv", {"--audio-track", "1", "--subtitle-track", "1", "--seek", "0.5"},
     Tracks(1, 1, 0.5)},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SelectionCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const SelectionCase& selection, std::ostream* stream) { *stream << selection.Name; }

class SelectionTest : public ::testing::TestWithParam<SelectionCase> {};

// The reference is played first, because a file the graph itself cannot play says nothing about
// the tool. The two outputs are then compared as whole strings, so order, timing and layout must
// all match the graph's dump.
TEST_P(SelectionTest, DumpIsTheGraphsUnderTheSameCalls) {
    const std::string path = MediaPath(GetParam().File);
    const ReferenceRun reference = PlayInGraph(path, GetParam().Options);
    ASSERT_EQ(reference.Failure, "");
    std::vector<std::string> arguments = {"packets", path, "--format", "tsv"};
    arguments.insert(arguments.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    const ToolRun run = RunQuorMkv(arguments);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(run.Stdout, reference.Dump);

    // Equal dumps alone would also pass if the tool and the graph both ignored the request. This
    // second run without options rules that out.
    const ToolRun plain = RunQuorMkv({"packets", path, "--format", "tsv"});
    ASSERT_EQ(plain.ExitStatus, 0);
    EXPECT_NE(run.Stdout, plain.Stdout) << "the options changed nothing";
}

// The name becomes part of the test's name, so it must be unique in the table and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Options, SelectionTest, ::testing::ValuesIn(kSelectionCases),
                         [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.Name); });

struct MissingTrackCase {
    std::vector<std::string> Arguments;
    const char* Problem;
};

// A plain TEST can share the suite name with the parameterized tests, as theirs carries the prefix
// "Options/". The bad indexes sit at or above the count: with 2 audio tracks 0 and 1 exist and 2
// is the first to fail, and with 5 streams 5 is.
TEST(SelectionTest, ATrackTheFileLacksOrCannotPlayIsNamed) {
    const std::string path = MediaPath("avc_aac_two_of_each.mkv");
    const MissingTrackCase cases[] = {
        {{"--audio-track", "2"}, "no audio track 2 (the file has 2, counted from 0)"},
        {{"--subtitle-track", "7"}, "no subtitle track 7 (the file has 2, counted from 0)"},
        {{"--select", "5"}, "no stream 5 (the splitter lists 5, counted from 0)"},
    };
    for (const MissingTrackCase& missing : cases) {
        SCOPED_TRACE(missing.Problem);
        std::vector<std::string> arguments = {"packets", path};
        arguments.insert(arguments.end(), missing.Arguments.begin(), missing.Arguments.end());
        const ToolRun run = RunQuorMkv(arguments);
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitStatus, 1);
        // A refused choice must be noticed before any packet is printed, so stdout stays empty.
        EXPECT_EQ(run.Stdout, "");
        EXPECT_EQ(run.Stderr, "quor-mkv: " + path + ": " + missing.Problem + "\n");
    }
    // The piped file's second video track is listed but cannot play: the video track is chosen at opening.
    const std::string twoVideos = MediaPath("ffmpeg_pipe.mkv");
    // Here the index is in range and the refusal comes from enabling the stream, so the message
    // ends with the HRESULT, E_NOTIMPL.
    const ToolRun other = RunQuorMkv({"packets", twoVideos, "--select", "1"});
    EXPECT_EQ(other.ExitStatus, 1);
    EXPECT_EQ(other.Stdout, "");
    EXPECT_EQ(other.Stderr, "quor-mkv: " + twoVideos +
                                ": the splitter cannot enable stream 1 (only the video stream chosen at opening plays) (0x80004001)\n");
    // A file without subtitle tracks has none to choose.
    const std::string noSubtitles = MediaPath("mpeg2_ac3_dts_nocues.mkv");
    // With a count of 0 even index 0 is out of range.
    const ToolRun run = RunQuorMkv({"packets", noSubtitles, "--subtitle-track", "0"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(run.Stderr, "quor-mkv: " + noSubtitles + ": no subtitle track 0 (the file has 0, counted from 0)\n");
}

}  // namespace
}  // namespace QuorTest
