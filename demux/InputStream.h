#pragma once
// The synchronous byte source the demultiplexer reads the file header through.

#include <cstdint>

namespace QuorMP {

class InputStream {
public:
    // Reads up to `count` bytes at the current position and advances it by the
    // number delivered. Returns that number; 0 means failure or end of data.
    virtual uint32_t Read(void* destination, uint32_t count) = 0;

    // Sets the position of the next Read. Returns 0.
    virtual int64_t Seek(int64_t position) = 0;

    // Length of the source as far as it can be read now; 0 when unknown.
    virtual int64_t GetLength() = 0;

    // Copies the source's name, zero-terminated, as UTF-16 code units.
    // The caller provides room (the platform's MAX_PATH).
    virtual void GetSourceName(char16_t* destination) = 0;

    virtual ~InputStream() = default;
};

}  // namespace QuorMP
