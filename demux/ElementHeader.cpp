/*
 * Decodes EBML headers and unsigned values straight from a byte buffer. ReadElementHeader takes
 * the length of the ID and then of the size field from the leading zero bits of their first bytes,
 * and fills the header only on Complete.
 */
#include "ElementHeader.h"

#include <ebml/EbmlElement.h>

namespace {
constexpr size_t kMaxIdLength = 4;
constexpr size_t kMaxSizeLength = 8;
}  // namespace

HeaderRead ReadElementHeader(const uint8_t* data, size_t available, ElementHeader* header) {
    if (available == 0) return HeaderRead::NeedMore;
    size_t idLength = 1;
    // 0x1A has its first set bit at 0x10, so the ID is 4 bytes long. The length limit also ends
    // the loop for a zero byte.
    for (uint8_t marker = 0x80; (data[0] & marker) == 0; marker >>= 1) {
        if (++idLength > kMaxIdLength) return HeaderRead::Invalid;
    }
    if (available <= idLength) return HeaderRead::NeedMore;

    uint32_t id = 0;
    for (size_t index = 0; index < idLength; ++index) id = (id << 8) | data[index];

    const uint8_t first = data[idLength];
    // The loop below also relies on this, as it would never find a marker bit in zero.
    if (first == 0) return HeaderRead::Invalid;  // a size field of more than 8 bytes
    size_t sizeLength = 1;
    for (uint8_t marker = 0x80; (first & marker) == 0; marker >>= 1) ++sizeLength;
    if (sizeLength > kMaxSizeLength) return HeaderRead::Invalid;
    if (available < idLength + sizeLength) return HeaderRead::NeedMore;

    uint32_t length = static_cast<uint32_t>(sizeLength);
    uint64_t unknownMarker = 0;
    // A one-byte size field of 0xFF yields 127, which equals the marker for that length and so
    // means unknown.
    const uint64_t size = libebml::ReadCodedSizeValue(data + idLength, length, unknownMarker);
    header->Id = id;
    header->HeaderLength = idLength + sizeLength;
    header->DataSize = size;
    header->UnknownSize = (size == unknownMarker);
    return HeaderRead::Complete;
}

uint64_t ReadUnsignedValue(const uint8_t* data, size_t size) {
    uint64_t value = 0;
    for (size_t index = 0; index < size && index < 8; ++index) value = (value << 8) | data[index];
    return value;
}
