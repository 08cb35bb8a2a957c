// The test-only Adler-32 against known checksums, including inputs long enough
// to overflow a sum that is reduced too late.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Adler32.h"

namespace QuorTest {
namespace {

const uint8_t* BytesOf(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(Adler32Test, MatchesKnownChecksums) {
    EXPECT_EQ(Adler32(nullptr, 0), 1u);
    EXPECT_EQ(Adler32(BytesOf("abc"), 3), 0x024d0127u);
    EXPECT_EQ(Adler32(BytesOf("Wikipedia"), 9), 0x11e60398u);
    // Long runs of large bytes are where a late modulo reduction overflows.
    const std::vector<uint8_t> allOnes(1048576, 0xFF);
    EXPECT_EQ(Adler32(allOnes.data(), allOnes.size()), 0x8e88ef11u);
    std::vector<uint8_t> cycling(1048576);
    for (size_t index = 0; index < cycling.size(); ++index) cycling[index] = static_cast<uint8_t>(index);
    EXPECT_EQ(Adler32(cycling.data(), cycling.size()), 0x46a47789u);
}

}  // namespace
}  // namespace QuorTest
