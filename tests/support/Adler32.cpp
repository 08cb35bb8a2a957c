#include "Adler32.h"

namespace QuorTest {
namespace {

constexpr uint32_t kModulus = 65521;  // the largest prime below 2^16
// The most bytes whose sums cannot overflow 32 bits before a reduction (RFC 1950 and zlib's NMAX).
constexpr size_t kBytesPerReduction = 5552;

}  // namespace

uint32_t Adler32(const uint8_t* data, size_t size) {
    uint32_t low = 1;
    uint32_t high = 0;
    while (size > 0) {
        const size_t chunk = size < kBytesPerReduction ? size : kBytesPerReduction;
        for (size_t index = 0; index < chunk; ++index) {
            low += data[index];
            high += low;
        }
        low %= kModulus;
        high %= kModulus;
        data += chunk;
        size -= chunk;
    }
    return high << 16 | low;
}

}  // namespace QuorTest
