/*
 * Serves reads from a byte vector and logs them as it goes. Read logs calls that deliver nothing
 * too, and moves the position only by what it delivered. Seek takes any position, even a negative
 * one or one past the end, and the next Read there delivers 0.
 */
#include "MemoryInputStream.h"

#include <algorithm>
#include <cstring>

namespace QuorTest {

MemoryInputStream::MemoryInputStream(std::vector<uint8_t> data, std::u16string sourceName)
    : Data(std::move(data)), SourceName(std::move(sourceName)) {}

uint32_t MemoryInputStream::Read(void* destination, uint32_t count) {
    const int64_t length = static_cast<int64_t>(Data.size());
    uint32_t delivered = 0;
    if (destination != nullptr && CurrentPosition >= 0 && CurrentPosition < length) {
        const int64_t available = length - CurrentPosition;
        uint64_t wanted = count;
        if (MaximumBytesPerRead != 0) wanted = std::min<uint64_t>(wanted, MaximumBytesPerRead);
        // With 10 bytes of data, position 8, a count of 16 and a cap of 4, the cap leaves 4 and
        // the end of the data leaves 2.
        delivered = static_cast<uint32_t>(std::min<uint64_t>(wanted, static_cast<uint64_t>(available)));
        std::memcpy(destination, Data.data() + CurrentPosition, delivered);
    }
    Reads.push_back({CurrentPosition, count, delivered});
    CurrentPosition += delivered;
    TotalDelivered += delivered;
    if (delivered != 0) FurthestOffset = std::max(FurthestOffset, CurrentPosition);
    return delivered;
}

int64_t MemoryInputStream::Seek(int64_t position) {
    Seeks.push_back(position);
    CurrentPosition = position;
    return 0;
}

int64_t MemoryInputStream::GetLength() {
    return static_cast<int64_t>(Data.size());
}

void MemoryInputStream::GetSourceName(char16_t* destination) {
    if (destination == nullptr) return;
    // The destination needs room for the name and its terminator.
    std::copy(SourceName.begin(), SourceName.end(), destination);
    destination[SourceName.size()] = u'\0';
}

}  // namespace QuorTest
