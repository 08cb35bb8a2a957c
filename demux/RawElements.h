#pragma once
// Walking the children of a master element held as bytes, for the header
// parts read level by level with limits (chapters, tags) rather than by the
// library's recursive reading.

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <string>

#include <ebml/EbmlElement.h>

#include "ElementHeader.h"

namespace RawElements {

inline uint32_t IdOf(const libebml::EbmlCallbacks& element) { return EBML_INFO_ID(element).GetValue(); }

// The children of one master's data, in order. Stops at the first child
// whose header is damaged, of unknown size or larger than what is left.
class ChildWalk {
public:
    ChildWalk(const uint8_t* data, uint64_t size) : Data(data), Size(size) {}

    // The next child: its ID, data and size. False at the end.
    bool Next(uint32_t* id, const uint8_t** data, uint64_t* size) {
        if (Position >= Size) return false;
        ElementHeader header{};
        const uint64_t left = Size - Position;
        if (ReadElementHeader(Data + Position, static_cast<size_t>(std::min<uint64_t>(left, SIZE_MAX)), &header) !=
                HeaderRead::Complete ||
            header.UnknownSize || header.HeaderLength > left || header.DataSize > left - header.HeaderLength) {
            Position = Size;
            return false;
        }
        *id = header.Id;
        *data = Data + Position + header.HeaderLength;
        *size = header.DataSize;
        Position += header.HeaderLength + header.DataSize;
        return true;
    }

private:
    const uint8_t* Data;
    uint64_t Size;
    uint64_t Position = 0;
};

// Calls visit(id, data, size) for each child of a master's data, in order, as ChildWalk finds them.
template <typename Visit>
void ForEachChild(const uint8_t* data, uint64_t size, Visit visit) {
    ChildWalk children(data, size);
    uint32_t id = 0;
    const uint8_t* child = nullptr;
    uint64_t childSize = 0;
    while (children.Next(&id, &child, &childSize)) visit(id, child, childSize);
}

// An unsigned integer element's value; none for a size no integer has.
inline bool UnsignedValue(const uint8_t* data, uint64_t size, uint64_t* value) {
    constexpr uint64_t kLargestInteger = 8;
    if (size > kLargestInteger) return false;
    *value = ReadUnsignedValue(data, static_cast<size_t>(size));
    return true;
}

// A float element's value (4 or 8 bytes, big-endian IEEE 754; 0 bytes is 0); none for another size.
inline bool FloatValue(const uint8_t* data, uint64_t size, double* value) {
    constexpr uint64_t kSingle = 4, kDouble = 8;
    if (size == 0) {
        *value = 0;
        return true;
    }
    if (size != kSingle && size != kDouble) return false;
    const uint64_t bits = ReadUnsignedValue(data, static_cast<size_t>(size));
    if (size == kSingle) {
        const auto narrow = static_cast<uint32_t>(bits);
        float single = 0;
        std::memcpy(&single, &narrow, sizeof single);
        *value = single;
    } else {
        std::memcpy(value, &bits, sizeof *value);
    }
    return true;
}

// An EBML string: up to its first zero byte.
inline std::string StringValue(const uint8_t* data, uint64_t size) {
    const auto* end = std::find(data, data + size, static_cast<uint8_t>(0));
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
}

}  // namespace RawElements
