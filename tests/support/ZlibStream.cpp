/*
 * Compresses a test frame in one call, with a buffer sized for zlib's worst case, and throws when
 * zlib reports failure.
 */
#include "ZlibStream.h"

#include <stdexcept>

#include <zlib.h>

namespace QuorTest {

Bytes ZlibCompress(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes compressed(size);
    if (compress2(compressed.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress a test frame");
    // compress2 has set size to the bytes really written.
    compressed.resize(size);
    return compressed;
}

}  // namespace QuorTest
