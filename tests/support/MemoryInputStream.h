#pragma once
// A byte source over a vector, recording how it was read: the number of Read
// calls, the bytes delivered, the furthest offset any Read reached and each
// Read's offset and count. An optional cap on the bytes per Read simulates a
// source that delivers less than asked.

#include <cstdint>
#include <string>
#include <vector>

#include "InputStream.h"

namespace QuorTest {

class MemoryInputStream : public QuorMP::InputStream {
public:
    struct ReadRecord {
        int64_t Offset;
        uint32_t Requested;
        uint32_t Delivered;
    };

    explicit MemoryInputStream(std::vector<uint8_t> data, std::u16string sourceName = u"memory.mkv");

    uint32_t Read(void* destination, uint32_t count) override;
    int64_t Seek(int64_t position) override;
    int64_t GetLength() override;
    void GetSourceName(char16_t* destination) override;

    // 0 (the default) means no cap.
    void SetMaximumBytesPerRead(uint32_t maximum) { MaximumBytesPerRead = maximum; }

    int ReadCalls() const { return static_cast<int>(Reads.size()); }
    int SeekCalls() const { return static_cast<int>(Seeks.size()); }
    uint64_t BytesDelivered() const { return TotalDelivered; }
    // One past the last byte any Read delivered; 0 before the first.
    int64_t FurthestOffsetRead() const { return FurthestOffset; }
    const std::vector<ReadRecord>& ReadLog() const { return Reads; }
    const std::vector<int64_t>& SeekLog() const { return Seeks; }
    int64_t Position() const { return CurrentPosition; }

private:
    std::vector<uint8_t> Data;
    std::u16string SourceName;
    int64_t CurrentPosition = 0;
    uint32_t MaximumBytesPerRead = 0;
    uint64_t TotalDelivered = 0;
    int64_t FurthestOffset = 0;
    std::vector<ReadRecord> Reads;
    std::vector<int64_t> Seeks;
};

}  // namespace QuorTest
