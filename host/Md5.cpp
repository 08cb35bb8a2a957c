/*
 * Computes MD5 digests incrementally. HexDigest runs the whole sequence on one object: Update
 * gathers input in the 64-byte Pending buffer and hands each full block to ProcessBlock, which
 * folds it into State. Finish sends its padding through Update as well, so it alters the same
 * state and leaves the object spent.
 */
#include "Md5.h"

#include <algorithm>
#include <cstring>

namespace QuorHost {
namespace {

// Per-round shift amounts and the sine-derived constants of RFC 1321, section 3.4.
constexpr uint32_t kShifts[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};
constexpr uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr std::array<uint32_t, 4> kInitialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
constexpr size_t kLengthFieldSize = 8;  // the message length in bits, little-endian, ends the last block
constexpr uint8_t kPaddingMarker = 0x80;

// The count must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the
// table's counts run from 4 to 23.
uint32_t RotateLeft(uint32_t value, uint32_t count) { return (value << count) | (value >> (32 - count)); }

}  // namespace

Md5::Md5() : State(kInitialState), Pending{} {}

void Md5::ProcessBlock(const uint8_t* block) {
    uint32_t words[16];
    for (size_t index = 0; index < 16; ++index) {
        // Builds each word from its bytes, lowest first, so the result depends on neither the
        // host's byte order nor the block's alignment.
        words[index] = static_cast<uint32_t>(block[index * 4]) | static_cast<uint32_t>(block[index * 4 + 1]) << 8 |
                       static_cast<uint32_t>(block[index * 4 + 2]) << 16 |
                       static_cast<uint32_t>(block[index * 4 + 3]) << 24;
    }
    uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
    for (uint32_t step = 0; step < 64; ++step) {
        uint32_t mixed;
        uint32_t wordIndex;
        if (step < 16) {
            mixed = (b & c) | (~b & d);
            wordIndex = step;
        } else if (step < 32) {
            mixed = (d & b) | (~d & c);
            // Each round reads all 16 words in an order of its own: here steps 16, 17 and 18 take
            // words 1, 6 and 11.
            wordIndex = (5 * step + 1) % 16;
        } else if (step < 48) {
            mixed = b ^ c ^ d;
            wordIndex = (3 * step + 5) % 16;
        } else {
            mixed = c ^ (b | ~d);
            wordIndex = (7 * step) % 16;
        }
        const uint32_t rotated = RotateLeft(a + mixed + kSineTable[step] + words[wordIndex], kShifts[step]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    // The block's result is added to the state it started from, modulo 2^32, which chains each
    // block to those before it.
    State[0] += a;
    State[1] += b;
    State[2] += c;
    State[3] += d;
}

void Md5::Update(const uint8_t* data, size_t size) {
    TotalBytes += size;
    while (size > 0) {
        // PendingSize is below 64 here, so each pass takes at least one byte and the loop ends.
        // With nothing pending, 100 bytes make one processed block and leave 36 pending.
        const size_t taken = std::min(size, kBlockSize - PendingSize);
        std::memcpy(Pending.data() + PendingSize, data, taken);
        PendingSize += taken;
        data += taken;
        size -= taken;
        if (PendingSize == kBlockSize) {
            ProcessBlock(Pending.data());
            PendingSize = 0;
        }
    }
}

std::array<uint8_t, 16> Md5::Finish() {
    // Taken before the padding, because Update adds the padding bytes to TotalBytes too.
    const uint64_t bitCount = TotalBytes * 8;
    // Pad with 0x80 and zeros up to 8 bytes short of a block boundary, then the length.
    const uint8_t marker = kPaddingMarker;
    // A 3-byte message gets the marker, 52 zeros and the length, one block in all. With 60 bytes
    // pending, the zeros first fill that block and then 56 bytes of another.
    Update(&marker, 1);
    const uint8_t zero = 0;
    while (PendingSize != kBlockSize - kLengthFieldSize) Update(&zero, 1);
    uint8_t length[kLengthFieldSize];
    for (size_t index = 0; index < kLengthFieldSize; ++index) length[index] = static_cast<uint8_t>(bitCount >> (8 * index));
    Update(length, kLengthFieldSize);

    std::array<uint8_t, 16> digest{};
    for (size_t word = 0; word < 4; ++word) {
        // State words leave lowest byte first: 0x67452301 would give 01 23 45 67.
        for (size_t byte = 0; byte < 4; ++byte) digest[word * 4 + byte] = static_cast<uint8_t>(State[word] >> (8 * byte));
    }
    return digest;
}

std::string Md5::HexDigest(const uint8_t* data, size_t size) {
    Md5 md5;
    md5.Update(data, size);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : md5.Finish()) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

}  // namespace QuorHost
