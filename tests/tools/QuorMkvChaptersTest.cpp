// info's chapters and content, as IAMExtendedSeeking and IAMMediaContent
// report them: in JSON each chapter ends where the next begins and the last
// at the duration; in text one line each, after the title, author and
// copyright near the top.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ReferenceGraph.h"
#include "ToolProcess.h"

namespace QuorTest {
namespace {

using Json = nlohmann::ordered_json;

// What info must report for one file. Titles are in playing order, and their count is also the
// number of chapters expected.
struct ChapterInfoCase {
    const char* File;
    std::vector<std::string> Titles;
    const char* Title;
    const char* Author;
};

// Titles hold UTF-8 bytes as escapes. The last author is split into two literals because a hex
// escape runs on through every hex digit, and the 'c' that follows would be taken into it.
const ChapterInfoCase kCases[] = {
    {"chapters_mkvmerge.mkv", {"Opening", "Inside the opening", "Finale \xE2\x80\x93 \xE2\x99\xAA"}, "Chapters from mkvmerge",
     "Quor Test Artist"},
    {"chapters_ffmpeg.mkv", {"One", "Two", "Three"}, "Chapters from ffmpeg", "Quor \xC3\x89" "crivain"},
};

TEST(ChaptersInfoTest, JsonAndTextShowChaptersAndContent) {
    for (const ChapterInfoCase& c : kCases) {
        SCOPED_TRACE(c.File);
        const std::string path = MediaPath(c.File);
        const ToolRun run = RunQuorMkv({"info", path, "--json"});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        // With exceptions turned off, bad JSON gives a discarded value, which the next line turns
        // into a test failure.
        const Json info = Json::parse(run.Stdout, nullptr, false);
        ASSERT_FALSE(info.is_discarded());
        EXPECT_EQ(info["content"]["title"], c.Title);
        EXPECT_EQ(info["content"]["author"], c.Author);
        const Json& chapters = info["chapters"];
        // Stops the test on a mismatch, since the loop indexes Titles by the chapters' count.
        ASSERT_EQ(chapters.size(), c.Titles.size());
        for (size_t index = 0; index < chapters.size(); ++index) {
            EXPECT_EQ(chapters[index]["number"], index + 1);
            EXPECT_EQ(chapters[index]["title"], c.Titles[index]);
            // With three chapters, the first two are compared with the start of the next and the
            // third with the file's duration.
            const Json& end = index + 1 < chapters.size() ? chapters[index + 1]["start_seconds"] : info["duration_seconds"];
            EXPECT_EQ(chapters[index]["end_seconds"], end);
            EXPECT_LT(chapters[index]["start_seconds"].get<double>(), end.get<double>());
        }

        const ToolRun text = RunQuorMkv({"info", path});
        ASSERT_EQ(text.ExitStatus, 0);
        // The newlines on both sides make the match cover a whole line, label padding included.
        EXPECT_NE(text.Stdout.find(std::string("\ntitle       ") + c.Title + "\n"), std::string::npos) << text.Stdout;
        EXPECT_NE(text.Stdout.find(std::string("\nauthor      ") + c.Author + "\n"), std::string::npos);
        const size_t section = text.Stdout.find("\nchapters\n");
        ASSERT_NE(section, std::string::npos);
        // Searching from the section's heading keeps a title or number printed further up from
        // counting as a chapter line.
        for (size_t index = 0; index < c.Titles.size(); ++index) {
            EXPECT_NE(text.Stdout.find("  " + std::to_string(index + 1) + " ", section), std::string::npos);
            EXPECT_NE(text.Stdout.find(c.Titles[index] + "\n", section), std::string::npos);
        }
    }
    // A file without chapters lists none, and its content is all null.
    const ToolRun plain = RunQuorMkv({"info", MediaPath("avc_aac_two_of_each.mkv"), "--json"});
    const Json info = Json::parse(plain.Stdout, nullptr, false);
    EXPECT_TRUE(info["chapters"].empty());
    EXPECT_TRUE(info["content"]["title"].is_null());
    EXPECT_TRUE(info["content"]["author"].is_null());
    EXPECT_TRUE(info["content"]["copyright"].is_null());
}

}  // namespace
}  // namespace QuorTest
