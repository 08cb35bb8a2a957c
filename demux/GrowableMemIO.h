#pragma once
// A libebml memory buffer whose growth is checked and whose reads never run
// past the bytes it holds.
//
// MemIOCallback reallocates without checking the result and copies a negative
// length when its position lies beyond its data, which libebml's own skipping
// can cause on damaged files. This class keeps libebml's interface (so
// EbmlStream and EbmlElement read from it) and makes both cases clean
// failures: a failed growth reports false and leaves the buffer as it was; a
// read beyond the data delivers nothing.

#include <cstddef>
#include <cstdint>

#include <ebml/MemIOCallback.h>

class GrowableMemIO : public libebml::MemIOCallback {
public:
    // Allocates `initialCapacity` bytes; IsOk() tells whether that worked.
    explicit GrowableMemIO(uint64_t initialCapacity);

    uint32_t read(void* destination, size_t count) override;
    size_t write(const void* source, size_t count) override;  // at the position; 0 when it cannot grow

    // Makes room for `capacity` bytes in all; false (buffer unchanged) when
    // the memory cannot be had.
    bool Reserve(uint64_t capacity);

    // Appends at the end of the held bytes, independent of the read position.
    bool Append(const void* source, size_t count);

    // Drops every held byte and rewinds; the memory is kept.
    void Clear();

    // Keeps only the first `length` held bytes.
    void Truncate(uint64_t length);

    uint8_t* Data() const { return dataBuffer; }
    uint64_t Held() const { return dataBufferTotalSize; }
    uint64_t Capacity() const { return dataBufferMemorySize; }
    // Marks `length` bytes as held after the caller wrote them into Data().
    void SetHeld(uint64_t length) { dataBufferTotalSize = length; }
};
