// The byte source over a file that the tools read through.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FileInputStream.h"

namespace {

TEST(FileInputStreamTest, ReadsSeeksAndKnowsItsLength) {
    const std::string path = testing::TempDir() + "file-input-stream.bin";
    std::vector<uint8_t> bytes(1000);
    // Values repeat every 256 bytes: index 599 holds 87 and index 990 holds 222, so a read from a
    // slightly wrong offset shows up.
    for (size_t index = 0; index < bytes.size(); ++index) bytes[index] = static_cast<uint8_t>(index);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing flushes the buffered bytes; the stream opened next could otherwise see a shorter
    // file.
    std::fclose(file);

    QuorMP::FileInputStream stream(path);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetLength(), 1000);
    uint8_t buffer[600] = {};
    EXPECT_EQ(stream.Read(buffer, 600), 600u);
    EXPECT_EQ(buffer[599], bytes[599]);
    EXPECT_EQ(stream.Read(buffer, 600), 400u);  // short at the end
    EXPECT_EQ(stream.Read(buffer, 600), 0u);
    // Zero means success. The seek comes after a read at the end, so it also shows that the stream
    // can be used again: 10 of the 1000 bytes remain.
    EXPECT_EQ(stream.Seek(990), 0);
    EXPECT_EQ(stream.Read(buffer, 600), 10u);
    EXPECT_EQ(buffer[0], bytes[990]);
    std::remove(path.c_str());
}

// Construction itself does not fail; the caller learns of the missing file from IsOpen, and reads
// return 0.
TEST(FileInputStreamTest, AMissingFileDeliversNothing) {
    QuorMP::FileInputStream stream(testing::TempDir() + "no-such-file.mkv");
    EXPECT_FALSE(stream.IsOpen());
    uint8_t buffer[16];
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(stream.GetLength(), 0);
}

// Each undecodable byte gives its own U+FFFD: the two bytes of the cut sequence become two.
TEST(FileInputStreamTest, GivesItsNameInUtf16) {
    struct Case {
        std::string Path;
        std::u16string Expected;
    };
    const Case cases[] = {
        {"/media/film.mkv", u"/media/film.mkv"},
        {"/media/caf\xC3\xA9.mkv", u"/media/caf\u00E9.mkv"},
        {"/\xE6\x98\xA0\xE7\x94\xBB.mkv", u"/\u6620\u753B.mkv"},
        {"/\xF0\x9F\x8E\xAC.mkv", u"/\U0001F3AC.mkv"},  // a surrogate pair
        {"/bad\xFF.mkv", u"/bad\uFFFD.mkv"},
        {"/cut\xE6\x98", u"/cut\uFFFD\uFFFD"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Path);
        QuorMP::FileInputStream stream(testCase.Path);
        char16_t name[260];
        stream.GetSourceName(name);
        // Building the string from the array relies on GetSourceName writing a terminating zero.
        EXPECT_EQ(std::u16string(name), testCase.Expected);
    }
}

}  // namespace
