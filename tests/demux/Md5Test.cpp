// The test-only MD5 against the vectors of RFC 1321 (appendix A.5), on long
// inputs, and fed in pieces of every size across its 64-byte blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Md5.h"

namespace QuorTest {
namespace {

const uint8_t* BytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

std::string HexOf(const std::array<uint8_t, 16>& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

// 1 MiB cycling through every byte value: many blocks, every bit pattern.
std::vector<uint8_t> CyclingBytes() {
    std::vector<uint8_t> bytes(1048576);
    for (size_t index = 0; index < bytes.size(); ++index) bytes[index] = static_cast<uint8_t>(index);
    return bytes;
}

struct TextVector {
    const char* Text;
    const char* Md5;
};

TEST(Md5Test, MatchesTheVectorsOfRfc1321) {
    const TextVector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const TextVector& vector : vectors) {
        SCOPED_TRACE(vector.Text);
        const std::string text = vector.Text;
        EXPECT_EQ(Md5::HexDigest(BytesOf(text), text.size()), vector.Md5);
    }
}

TEST(Md5Test, LongInputsSpanningManyBlocks) {
    const std::string million(1000000, 'a');
    EXPECT_EQ(Md5::HexDigest(BytesOf(million), million.size()), "7707d6ae4e027c70eea2a935c2296f21");
    const std::vector<uint8_t> cycling = CyclingBytes();
    EXPECT_EQ(Md5::HexDigest(cycling.data(), cycling.size()), "c35cc7d8d91728a0cb052831bc4ef372");
}

// Lengths around the padding boundary (55, 56, 64 bytes) and pieces that do
// not line up with blocks must give the digest of the whole.
TEST(Md5Test, PiecewiseUpdatesGiveTheDigestOfTheWhole) {
    const std::vector<uint8_t> cycling = CyclingBytes();
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        const std::string whole = Md5::HexDigest(cycling.data(), length);
        for (size_t pieceSize = 1; pieceSize <= 70; ++pieceSize) {
            SCOPED_TRACE("length " + std::to_string(length) + ", pieces of " + std::to_string(pieceSize));
            Md5 md5;
            for (size_t offset = 0; offset < length; offset += pieceSize) {
                md5.Update(cycling.data() + offset, std::min(pieceSize, length - offset));
            }
            ASSERT_EQ(HexOf(md5.Finish()), whole);
        }
    }
}

}  // namespace
}  // namespace QuorTest
