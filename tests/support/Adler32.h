#pragma once
// Adler-32 (RFC 1950) of a byte string, for comparing payloads with mkvinfo's
// per-frame checksums.

#include <cstddef>
#include <cstdint>

namespace QuorTest {

uint32_t Adler32(const uint8_t* data, size_t size);

}  // namespace QuorTest
