// quor-mkv's settings options as a user gives them: info shows the settings
// in force, which rule chose each track, the tracks' BCP 47 languages and
// flags; packets plays what the settings chose; --webm opens a WebM file
// that is refused, with the same words as before, without it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ToolFixtures.h"
#include "ToolProcess.h"

namespace QuorTest {
namespace {

using Json = nlohmann::json;

// Each test runs quor-mkv with a set of options and judges it by its exit status, stdout and
// stderr alone. The info tests compare the reported choice with track numbers and rules written
// out here, while the packets tests compare two runs with each other, so they need no stored dump.
// This helper serves the JSON checks: it puts the options after a fixed file and parses without
// exceptions. A failed run is recorded but does not stop the caller, which still gets a value, a
// discarded one if stdout was not JSON. No state is shared between the tests.
Json InfoJson(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"info", MediaPath("languages/choice.mkv"), "--json"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ToolRun run = RunQuorMkv(arguments);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    return Json::parse(run.Stdout, nullptr, false);
}

TEST(QuorMkvSettingsTest, InfoShowsTheSettingsAndTheRuleOfEachChoice) {
    // With no options both language lists are empty, and the audio rule is "file".
    const Json none = InfoJson({});
    EXPECT_EQ(none["settings"], Json::parse(R"({"audio_languages": [], "subtitle_languages": [],
                                               "subtitle_mode": "file", "open_webm": false})"));
    EXPECT_EQ(none["chosen_by"]["audio"], Json::parse(R"({"rule": "file"})"));
    EXPECT_EQ(none["chosen_by"]["video"], Json::parse(R"({"rule": "none"})"));

    // Several rules meet here. The blank after the comma is dropped, since the settings list
    // "jpn". French comes first but the second entry decides. Forced mode follows the chosen
    // audio, so the "de" subtitle preference is reported but does not pick the track.
    const Json set = InfoJson({"--audio-language", "fre, jpn", "--subtitle-mode", "forced", "--subtitle-language", "de"});
    EXPECT_EQ(set["settings"], Json::parse(R"({"audio_languages": ["fre", "jpn"], "subtitle_languages": ["de"],
                                              "subtitle_mode": "forced", "open_webm": false})"));
    // The audio rule repeats the list entry that matched, "jpn", while the subtitle rule gives the
    // audio's language as its BCP 47 tag, "ja".
    EXPECT_EQ(set["chosen_by"]["audio"], Json::parse(R"({"rule": "audio language", "language": "jpn"})"));
    EXPECT_EQ(set["chosen_by"]["subtitle"], Json::parse(R"({"rule": "forced in the audio's language", "language": "ja"})"));
    EXPECT_EQ(set["chosen"]["audio"], 3);
    EXPECT_EQ(set["chosen"]["subtitle"], 8);

    // Tracks 2 (ger commentary) and 8 (jpn forced): their BCP 47 tag and their flags.
    const Json& tracks = set["tracks"];
    // Fatal on a mismatch, because the indexes below, up to 7, need the full array. Track numbers
    // start at 1 and the array at 0, so track 8 is tracks[7].
    ASSERT_EQ(tracks.size(), 10u);
    EXPECT_EQ(tracks[1]["language_bcp47"], "de");
    EXPECT_EQ(tracks[1]["flags"], Json::parse(R"(["commentary"])"));
    EXPECT_EQ(tracks[7]["language_bcp47"], "ja");
    EXPECT_EQ(tracks[7]["flags"], Json::parse(R"(["forced"])"));
    // A track without flags has no "flags" key at all, rather than an empty array.
    EXPECT_FALSE(tracks[0].contains("flags"));

    // The short tag "pt" finds audio tagged "pt-BR", and the rule names the full tag. With no
    // forced subtitle in that language, the choice is null instead of falling back to another
    // track.
    const Json none_forced = InfoJson({"--audio-language", "pt", "--subtitle-mode", "forced"});
    EXPECT_EQ(none_forced["chosen_by"]["subtitle"], Json::parse(R"({"rule": "no forced subtitle", "language": "pt-BR"})"));
    EXPECT_EQ(none_forced["chosen"]["subtitle"], nullptr);
}

TEST(QuorMkvSettingsTest, TheTextFormShowsTheSettingsAndRules) {
    const ToolRun run = RunQuorMkv({"info", MediaPath("languages/choice.mkv"), "--audio-language", "jpn"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    // An empty list is printed as "none"; the trailing newline pins the end of the line.
    EXPECT_NE(run.Stdout.find("settings    audio languages jpn, subtitle languages none, subtitle mode file, WebM refused\n"),
              std::string::npos)
        << run.Stdout;
    // Searched as one block, so the order and the indentation of the three lines are checked too.
    EXPECT_NE(run.Stdout.find("chosen by\n  video    none\n  audio    audio language (jpn)\n  subtitle file\n"),
              std::string::npos)
        << run.Stdout;
    EXPECT_NE(run.Stdout.find("ger, BCP 47 de, commentary\n"), std::string::npos) << run.Stdout;
}

TEST(QuorMkvSettingsTest, PacketsPlayTheTracksTheSettingsChose) {
    const std::string path = MediaPath("languages/choice.mkv");
    const ToolRun chosen =
        RunQuorMkv({"packets", path, "--format", "tsv", "--audio-language", "ger,jpn", "--subtitle-mode", "language",
                    "--subtitle-language", "de"});
    // The same tracks picked by number: "ger" comes before "jpn" and gives audio track 2, and "de"
    // gives subtitle track 3.
    const ToolRun selected = RunQuorMkv({"packets", path, "--format", "tsv", "--audio-track", "2", "--subtitle-track", "3"});
    const ToolRun unset = RunQuorMkv({"packets", path, "--format", "tsv"});
    ASSERT_EQ(chosen.ExitStatus, 0) << chosen.Stderr;
    ASSERT_EQ(selected.ExitStatus, 0) << selected.Stderr;
    // A switch made through the track controls announces the new type; the choice at opening needs none.
    auto samples = [](const std::string& dump) {
        std::string lines;
        size_t start = 0;
        while (start < dump.size()) {
            const size_t end = dump.find('\n', start);
            // The extra 1 keeps the newline: a line from 0 with its newline at 5 is taken as 6
            // characters.
            const std::string line = dump.substr(start, end - start + 1);
            if (line.find("\tsample\t") != std::string::npos) lines += line;
            start = end == std::string::npos ? dump.size() : end + 1;
        }
        return lines;
    };
    // Without this, two dumps holding no samples would count as equal.
    EXPECT_FALSE(samples(chosen.Stdout).empty());
    EXPECT_EQ(samples(chosen.Stdout), samples(selected.Stdout));
    // Shows that the options had an effect: the file's own choice must give different samples.
    EXPECT_NE(samples(chosen.Stdout), samples(unset.Stdout));
}

TEST(QuorMkvSettingsTest, WebMOpensOnlyWithTheOption) {
    const std::string path = MediaPath("languages/vp9_opus.webm");
    const ToolRun refused = RunQuorMkv({"packets", path, "--format", "tsv"});
    EXPECT_EQ(refused.ExitStatus, 1);
    // The refusal comes before any output, so stdout stays empty even though a dump was asked for.
    EXPECT_EQ(refused.Stdout, "");
    EXPECT_EQ(refused.Stderr, "quor-mkv: " + path + ": a WebM file, which the splitter does not take\n");
    const ToolRun opened = RunQuorMkv({"packets", path, "--format", "tsv", "--webm"});
    const ToolRun matroska = RunQuorMkv({"packets", MediaPath("languages/vp9_opus.mkv"), "--format", "tsv"});
    EXPECT_EQ(opened.ExitStatus, 0) << opened.Stderr;
    // The whole dump is compared here, not just the samples: once opened, the WebM file must play
    // exactly as its .mkv counterpart does without the option.
    EXPECT_EQ(opened.Stdout, matroska.Stdout);
    const ToolRun info = RunQuorMkv({"info", path, "--webm", "--json"});
    EXPECT_EQ(info.ExitStatus, 0) << info.Stderr;
    EXPECT_EQ(Json::parse(info.Stdout, nullptr, false)["settings"]["open_webm"], true);

    // Opened as Matroska, a WebM file without a Segment Info is refused for that, not for its DocType.
    const std::string broken = MakeRefusedFile({"webm-no-info.webm", ""});
    const ToolRun unreadable = RunQuorMkv({"info", broken, "--webm"});
    EXPECT_EQ(unreadable.ExitStatus, 1);
    EXPECT_EQ(unreadable.Stderr, "quor-mkv: " + broken + ": a WebM file whose header the splitter cannot read (no Segment Info)\n");
}

}  // namespace
}  // namespace QuorTest
