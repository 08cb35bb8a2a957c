#pragma once
// zlib streams for test files, as a muxer writes a compressed track's frames.

#include "EbmlWriter.h"

namespace QuorTest {

// `data` as one complete zlib stream (header, deflate data, Adler-32).
Bytes ZlibCompress(const Bytes& data);

}  // namespace QuorTest
