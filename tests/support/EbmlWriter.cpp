/*
 * Encodes EBML elements as ID, size field and payload, without shared state. The typed functions
 * turn a value into payload bytes and pass them to Element, which measures them; masters first
 * join children that are already encoded. A tree is therefore built from the inside out, since a
 * parent's size depends on its finished children.
 */
#include "EbmlWriter.h"

#include <cstring>
#include <stdexcept>

#include "MatroskaIds.h"

namespace QuorTest {
namespace {

constexpr int kBitsPerSizeByte = 7;

// The all-ones value of a size field of `width` bytes, reserved for "unknown".
uint64_t ReservedValue(int width) {
    // Width 1 gives 127 and width 2 gives 16383. Width 8 shifts by 56, still within the 64-bit
    // type.
    return (uint64_t{1} << (kBitsPerSizeByte * width)) - 1;
}

// Fills from the last byte backwards and drops whatever exceeds the width: 0x1234 in one byte is
// 34. The caller must choose a sufficient width.
Bytes BigEndian(uint64_t value, int width) {
    Bytes bytes(static_cast<size_t>(width));
    for (int index = width - 1; index >= 0; --index) {
        bytes[static_cast<size_t>(index)] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

// The position of the first set bit tells a reader the field's width: 500 in two bytes is 01F4
// with 40 added, so 41 F4. The value must leave the marker bit and those above it clear.
Bytes EncodeSizeBits(uint64_t value, int width) {
    Bytes bytes = BigEndian(value, width);
    bytes[0] |= static_cast<uint8_t>(0x80 >> (width - 1));
    return bytes;
}

}  // namespace

Bytes EncodeId(uint32_t id) {
    // Stops at one byte, so an ID of 0 still yields a zero byte.
    int width = 4;
    while (width > 1 && (id >> (8 * (width - 1))) == 0) --width;
    return BigEndian(id, width);
}

Bytes EncodeSize(uint64_t value, int width) {
    if (width == kMinimalWidth) {
        // A value equal to the all-ones pattern moves one byte wider: 126 is FE, but 127 becomes
        // 40 7F.
        width = 1;
        while (width < kMaximalSizeWidth && value >= ReservedValue(width)) ++width;
    }
    // With a width given, the all-ones value is accepted: 127 in one byte is FF, the same byte as
    // an unknown size.
    if (width < 1 || width > kMaximalSizeWidth || value > ReservedValue(width)) {
        throw std::invalid_argument("EBML size does not fit the requested width");
    }
    return EncodeSizeBits(value, width);
}

Bytes EncodeUnknownSize(int width) {
    if (width < 1 || width > kMaximalSizeWidth) throw std::invalid_argument("EBML size width out of range");
    return EncodeSizeBits(ReservedValue(width), width);
}

Bytes EncodeSignedSize(int64_t value) {
    for (int width = 1; width <= kMaximalSizeWidth; ++width) {
        // The bias is 63 for one byte and 8191 for two. The upper limit keeps 64 out of one byte,
        // where it would become the reserved 127; it is written as 60 3F.
        const int64_t bias = static_cast<int64_t>((uint64_t{1} << (kBitsPerSizeByte * width - 1)) - 1);
        if (value >= -bias && value <= bias) {
            return EncodeSizeBits(static_cast<uint64_t>(value + bias), width);
        }
    }
    throw std::invalid_argument("signed EBML size out of range");
}

Bytes Element(uint32_t id, const Bytes& payload, int sizeWidth) {
    return ElementWithDeclaredSize(id, payload.size(), payload, sizeWidth);
}

Bytes ElementWithUnknownSize(uint32_t id, const Bytes& payload, int sizeWidth) {
    Bytes bytes = EncodeId(id);
    Append(bytes, EncodeUnknownSize(sizeWidth));
    Append(bytes, payload);
    return bytes;
}

Bytes ElementWithDeclaredSize(uint32_t id, uint64_t declaredSize, const Bytes& payload, int sizeWidth) {
    Bytes bytes = EncodeId(id);
    Append(bytes, EncodeSize(declaredSize, sizeWidth));
    Append(bytes, payload);
    return bytes;
}

Bytes UnsignedElement(uint32_t id, uint64_t value, int valueWidth) {
    // Stopping at 8 also avoids a shift by 64, which is undefined. A width given by the caller is
    // used unchecked, and higher bytes are lost if it is too small.
    if (valueWidth == kMinimalWidth) {
        valueWidth = 1;
        while (valueWidth < 8 && (value >> (8 * valueWidth)) != 0) ++valueWidth;
    }
    return Element(id, BigEndian(value, valueWidth));
}

Bytes SignedElement(uint32_t id, int64_t value) {
    int width = 1;
    // Grow until the value survives a round trip through `width` bytes.
    while (width < 8) {
        const int shift = 64 - 8 * width;
        // Shifting up and back copies the sign bit of the narrow form. 200 in one byte comes back
        // as -56, so it takes two, 00 C8, while -56 itself fits in C8.
        const int64_t narrowed = static_cast<int64_t>(static_cast<uint64_t>(value) << shift) >> shift;
        if (narrowed == value) break;
        ++width;
    }
    return Element(id, BigEndian(static_cast<uint64_t>(value), width));
}

Bytes FloatElement(uint32_t id, double value, int valueWidth) {
    if (valueWidth == 4) {
        const float single = static_cast<float>(value);
        uint32_t bits = 0;
        // Copies the bit pattern, not the number; BigEndian then fixes the byte order
        // independently of the host.
        std::memcpy(&bits, &single, sizeof bits);
        return Element(id, BigEndian(bits, 4));
    }
    if (valueWidth == 8) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return Element(id, BigEndian(bits, 8));
    }
    throw std::invalid_argument("EBML floats are 4 or 8 bytes");
}

Bytes StringElement(uint32_t id, const std::string& value) {
    return Element(id, Bytes(value.begin(), value.end()));
}

Bytes Utf8Element(uint32_t id, const std::string& utf8Value) {
    return StringElement(id, utf8Value);
}

Bytes BinaryElement(uint32_t id, const Bytes& value) {
    return Element(id, value);
}

Bytes Master(uint32_t id, std::initializer_list<Bytes> children, int sizeWidth) {
    // Naming the vector type selects the other overload; passing the list on unchanged would call
    // this one again.
    return Master(id, std::vector<Bytes>(children), sizeWidth);
}

Bytes Master(uint32_t id, const std::vector<Bytes>& children, int sizeWidth) {
    Bytes payload;
    for (const Bytes& child : children) Append(payload, child);
    return Element(id, payload, sizeWidth);
}

Bytes MasterWithUnknownSize(uint32_t id, const std::vector<Bytes>& children) {
    Bytes payload;
    for (const Bytes& child : children) Append(payload, child);
    return ElementWithUnknownSize(id, payload);
}

Bytes ElementOfTotalSize(uint32_t id, uint64_t totalSize, bool fillWithVoid) {
    const uint64_t idLength = EncodeId(id).size();
    for (int width = 1; width <= kMaximalSizeWidth; ++width) {
        // A wider size field only needs more room, so no later width can succeed.
        if (totalSize < idLength + static_cast<uint64_t>(width)) break;
        const uint64_t payloadSize = totalSize - idLength - static_cast<uint64_t>(width);
        if (payloadSize >= ReservedValue(width)) continue;
        Bytes payload;
        if (fillWithVoid && payloadSize > 0) {
            // The inner call passes false, so this nests only once. A payload of one byte is too
            // short for a Void header and makes the inner call throw.
            payload = ElementOfTotalSize(MatroskaId::kVoid, payloadSize, false);
        } else {
            payload.assign(static_cast<size_t>(payloadSize), 0);
        }
        // The width must be passed on. With a one-byte ID and a total of 129, one size byte would
        // leave the reserved 127, so two are used with a payload of 126; the minimal width would
        // shrink the total to 128.
        return Element(id, payload, width);
    }
    throw std::invalid_argument("no element of that total size");
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) Append(bytes, part);
    return bytes;
}

// The source must be a different vector, because inserting a vector's own range into itself is
// undefined.
void Append(Bytes& destination, const Bytes& source) {
    destination.insert(destination.end(), source.begin(), source.end());
}

}  // namespace QuorTest
