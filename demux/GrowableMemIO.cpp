/*
 * Extends libebml's MemIOCallback with a buffer that grows through realloc and keeps its memory
 * when emptied. read and write work at the shared position and advance it, while Append adds at
 * the end and leaves the position alone, so data can be added between reads. Any call that grows
 * the buffer may move it, which invalidates pointers into it.
 */
#include "GrowableMemIO.h"

#include <cstdlib>
#include <cstring>
#include <limits>

GrowableMemIO::GrowableMemIO(uint64_t initialCapacity) : libebml::MemIOCallback(initialCapacity) {}

uint32_t GrowableMemIO::read(void* destination, size_t count) {
    if (destination == nullptr || dataBufferPos >= dataBufferTotalSize) return 0;
    const uint64_t available = dataBufferTotalSize - dataBufferPos;
    const size_t delivered = count < available ? count : static_cast<size_t>(available);
    std::memcpy(destination, dataBuffer + dataBufferPos, delivered);
    dataBufferPos += delivered;
    return static_cast<uint32_t>(delivered);
}

// Never shrinks. When realloc fails the old block and the fields stay as they were, so the
// contents survive.
bool GrowableMemIO::Reserve(uint64_t capacity) {
    if (capacity <= dataBufferMemorySize) return true;
    // Where size_t is 32 bits, the cast below would otherwise cut the capacity and allocate too
    // little.
    if (capacity > std::numeric_limits<size_t>::max()) return false;
    void* grown = std::realloc(dataBuffer, static_cast<size_t>(capacity));
    if (grown == nullptr) return false;
    dataBuffer = static_cast<decltype(dataBuffer)>(grown);
    dataBufferMemorySize = capacity;
    return true;
}

size_t GrowableMemIO::write(const void* source, size_t count) {
    if (source == nullptr || count == 0) return 0;
    const uint64_t end = dataBufferPos + count;
    // A sum smaller than the position means the addition wrapped. Either all bytes are written or
    // none.
    if (end < dataBufferPos || !Reserve(end)) return 0;
    std::memcpy(dataBuffer + dataBufferPos, source, count);
    dataBufferPos = end;
    // Overwriting bytes in the middle does not change the size; only writing past the end extends
    // it.
    if (end > dataBufferTotalSize) dataBufferTotalSize = end;
    return count;
}

bool GrowableMemIO::Append(const void* source, size_t count) {
    if (count == 0) return true;
    const uint64_t end = dataBufferTotalSize + count;
    if (source == nullptr || end < dataBufferTotalSize) return false;
    if (end > dataBufferMemorySize) {
        // Grow geometrically so a Cluster that arrives window by window is
        // not reallocated for every window.
        uint64_t capacity = dataBufferMemorySize * 2;
        // With a capacity of 1000 and an end of 2500, doubling gives 2000, so 2500 is taken. This
        // also covers a capacity of 0.
        if (capacity < end) capacity = end;
        // If the doubled size cannot be had, the exact size may still fit.
        if (!Reserve(capacity) && !Reserve(end)) return false;
    }
    std::memcpy(dataBuffer + dataBufferTotalSize, source, count);
    dataBufferTotalSize = end;
    return true;
}

void GrowableMemIO::Clear() {
    dataBufferTotalSize = 0;
    dataBufferPos = 0;
}

void GrowableMemIO::Truncate(uint64_t length) {
    if (length < dataBufferTotalSize) dataBufferTotalSize = length;
    // The position is pulled back too, or a later write would leave a gap of stale bytes before
    // it.
    if (dataBufferPos > dataBufferTotalSize) dataBufferPos = dataBufferTotalSize;
}
