// What the tool says when it cannot play a file, through every subcommand:
// status 1, one line on stderr naming the file and the reason in plain
// words, and nothing on stdout. Usage errors: status 2, CLI11's message on
// stderr, nothing on stdout.
#include <gtest/gtest.h>

#include <tuple>

#include "ToolFixtures.h"
#include "ToolProcess.h"

namespace QuorTest {
namespace {

// Pairs a test-name part with a function that builds the command line. The path is a parameter
// because the refused file is made only when the test runs. Captureless lambdas convert to this
// plain function pointer, so an entry of the table cannot capture anything.
struct Subcommand {
    const char* Name;
    std::vector<std::string> (*Arguments)(const std::string& path);
};

// Each entry is run against each refused file. The JSON and TSV variants are here because a
// refusal must leave stdout empty whatever output format was asked for.
const Subcommand kSubcommands[] = {
    {"info", [](const std::string& path) { return std::vector<std::string>{"info", path}; }},
    {"info_json", [](const std::string& path) { return std::vector<std::string>{"info", path, "--json"}; }},
    {"packets", [](const std::string& path) { return std::vector<std::string>{"packets", path}; }},
    {"packets_tsv", [](const std::string& path) { return std::vector<std::string>{"packets", path, "--format", "tsv"}; }},
    {"packets_json", [](const std::string& path) { return std::vector<std::string>{"packets", path, "--format", "json"}; }},
    {"extract", [](const std::string& path) { return std::vector<std::string>{"extract", path, ScratchPath("refused-extract")}; }},
    {"bench", [](const std::string& path) { return std::vector<std::string>{"bench", path, "--runs", "1"}; }},
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Subcommand. Without it, a failing case would print the struct's raw bytes.
void PrintTo(const Subcommand& subcommand, std::ostream* stream) { *stream << subcommand.Name; }

class RefusedFileTest : public ::testing::TestWithParam<std::tuple<RefusedFile, Subcommand>> {};

// Both output streams are compared whole, so an extra warning line, a missing final newline or
// partial output before the refusal fails the case.
TEST_P(RefusedFileTest, OneLineOnStderrAndNothingOnStdout) {
    const RefusedFile& file = std::get<0>(GetParam());
    const std::string path = MakeRefusedFile(file);
    const ToolRun run = RunQuorMkv(std::get<1>(GetParam()).Arguments(path));
    // A run that timed out has no meaningful status or output, so the test ends here instead of
    // adding misleading failures.
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(run.Stderr, "quor-mkv: " + path + ": " + file.Reason + "\n");
}

// Joins the file's name and the subcommand's, as in "x_info_json" for a file named "x". GoogleTest
// needs the results to be unique, so two file names that differ only in punctuation would clash
// after the replacement below.
std::string RefusedCaseName(const ::testing::TestParamInfo<std::tuple<RefusedFile, Subcommand>>& info) {
    std::string name = std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
    for (char& character : name) {
        // GoogleTest accepts only letters, digits and underscores here. The cast matters because
        // isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
    }
    return name;
}

// Combine forms the full product, so one more refused file adds seven cases, one for each entry of
// kSubcommands.
INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest,
                         ::testing::Combine(::testing::ValuesIn(kRefusedFiles, kRefusedFiles + kRefusedFileCount),
                                            ::testing::ValuesIn(kSubcommands)),
                         RefusedCaseName);

TEST(ExtractTest, ADirectoryThatCannotBeMadeIsNamed) {
    // A regular file stands where the directory should go.
    const std::string blocker = CutCopy(MediaPath("ffmpeg_pipe.mkv"), 1, "blocker");
    const ToolRun run = RunQuorMkv({"extract", MediaPath("ffmpeg_pipe.mkv"), blocker});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Stdout, "");
    // rfind with position 0 can only match at the start, so this is a prefix test. What follows
    // the last colon is left open, and stderr is printed on failure to show it.
    EXPECT_EQ(run.Stderr.rfind("quor-mkv: " + blocker + ": cannot create the directory: ", 0), 0u) << run.Stderr;
    // The prefix test alone would let further lines through; counting newlines holds the message
    // to one line.
    EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1);
}

// StderrMentions is a fragment to be found anywhere in stderr, such as the option's name, not the
// complete message.
struct UsageCase {
    const char* Name;
    std::vector<std::string> Arguments;
    const char* StderrMentions;
};

// FILE stands for a real, playable file: the command line alone is wrong.
const char kFile[] = "FILE";

// Boundary values sit beside plain mistakes: a stop equal to the seek is refused just like one
// before it, and zero is refused for both --runs and --keep-sample. An unknown subcommand gets the
// same message as none at all.
const UsageCase kUsageCases[] = {
    {"no_subcommand", {}, "A subcommand is required"},
    {"unknown_subcommand", {"frobnicate", kFile}, "A subcommand is required"},
    {"info_without_file", {"info"}, "FILE is required"},
    {"unknown_option", {"info", kFile, "--bogus"}, "--bogus"},
    {"unknown_format", {"packets", kFile, "--format", "xml"}, "--format"},
    {"negative_seek", {"packets", kFile, "--seek", "-1"}, "--seek"},
    {"seek_not_a_number", {"packets", kFile, "--seek", "soon"}, "--seek"},
    {"stop_before_seek", {"packets", kFile, "--seek", "2", "--stop", "1"}, "--stop"},
    {"stop_at_seek", {"packets", kFile, "--seek", "1", "--stop", "1"}, "--stop"},
    {"audio_track_not_a_number", {"packets", kFile, "--audio-track", "first"}, "--audio-track"},
    {"negative_subtitle_track", {"packets", kFile, "--subtitle-track", "-1"}, "--subtitle-track"},
    {"extract_without_directory", {"extract", kFile}, "DIR is required"},
    {"zero_runs", {"bench", kFile, "--runs", "0"}, "--runs"},
    {"zero_kept_sample", {"bench", kFile, "--keep-sample", "0"}, "--keep-sample"},
    {"json_on_packets_flag", {"packets", kFile, "--json"}, "--json"},
    {"audio_language_not_a_code", {"info", kFile, "--audio-language", "jpn,japanese"}, "--audio-language"},
    {"subtitle_language_not_a_list", {"packets", kFile, "--subtitle-language", "en;de"}, "--subtitle-language"},
    {"unknown_subtitle_mode", {"packets", kFile, "--subtitle-mode", "all"}, "--subtitle-mode"},
};

void PrintTo(const UsageCase& usage, std::ostream* stream) { *stream << usage.Name; }

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, StatusTwoAndCli11sMessage) {
    // GetParam returns a const reference, so the placeholder is replaced in a copy.
    std::vector<std::string> arguments = GetParam().Arguments;
    for (std::string& argument : arguments) {
        // The comparison is by content, since the argument is a std::string. A real file rules out
        // status 1 for an unplayable one, leaving the command line as the only cause of failure.
        if (argument == kFile) argument = MediaPath("ffmpeg_avc_aac_file.mkv");
    }
    const ToolRun run = RunQuorMkv(arguments);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Stdout, "");
    EXPECT_NE(run.Stderr.find(GetParam().StderrMentions), std::string::npos) << run.Stderr;
    // This closing hint has to be there in addition to the specific complaint, so a message that
    // merely mentions the option is not enough.
    EXPECT_NE(run.Stderr.find("Run with --help for more information."), std::string::npos) << run.Stderr;
}

// The table's names already consist of letters, digits and underscores, so they need no replacing
// as in RefusedCaseName.
INSTANTIATE_TEST_SUITE_P(CommandLines, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.Name); });

// StdoutBegins is a std::string, not a char pointer, because the version line is put together at
// run time.
struct HelpCase {
    std::vector<std::string> Arguments;
    std::string StdoutBegins;
};

TEST(HelpTest, HelpAndVersionGoToStdoutWithStatusZero) {
    const HelpCase cases[] = {
        {{"--help"}, "Runs the Quor Matroska Splitter"},
        {{"packets", "--help"}, "Plays the file and prints every sample"},
        {{"bench", "--help"}, "Plays the file through null sinks"},
        {{"--version"}, std::string("quor-mkv ") + QUOR_VERSION + "\n"},
    };
    for (const HelpCase& help : cases) {
        // back() needs at least one argument, so a case with an empty list must not be added here.
        SCOPED_TRACE(help.Arguments.back());
        const ToolRun run = RunQuorMkv(help.Arguments);
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitStatus, 0);
        // Only the beginning is compared, so the rest of a help text can change freely.
        EXPECT_EQ(run.Stdout.rfind(help.StdoutBegins, 0), 0u) << run.Stdout;
        EXPECT_EQ(run.Stderr, "");
    }
}

}  // namespace
}  // namespace QuorTest
