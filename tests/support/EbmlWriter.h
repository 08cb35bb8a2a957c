#pragma once
// EBML primitives for building byte-exact test files: element IDs, size
// fields of a chosen width, typed elements and masters. Every function
// returns the complete bytes of what it encodes; nothing is validated beyond
// what is needed to encode, so tests can also write malformed structure.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace QuorTest {

using Bytes = std::vector<uint8_t>;

// Let the encoder choose the shortest size field that holds the value.
constexpr int kMinimalWidth = 0;
// The widest EBML size field, and its reserved all-ones "unknown size" value.
constexpr int kMaximalSizeWidth = 8;
constexpr uint64_t kUnknownSizeMarker = 0x01FFFFFFFFFFFFFFull;

// The ID's bytes as written: 0x1A45DFA3 gives 1A 45 DF A3. The ID already
// carries its length marker, so this only drops leading zero bytes.
Bytes EncodeId(uint32_t id);

// An EBML variable-size integer of `width` bytes (1 to 8), or of the
// shortest width whose all-ones value it does not collide with when width is
// kMinimalWidth. A value that does not fit the width is a test bug: throws
// std::invalid_argument.
Bytes EncodeSize(uint64_t value, int width = kMinimalWidth);

// The reserved unknown-size value in `width` bytes (all value bits set).
Bytes EncodeUnknownSize(int width = kMaximalSizeWidth);

// A signed EBML variable-size integer as used by EBML lacing: the value plus
// the bias 2^(7*width-1) - 1, in the shortest width that holds it.
Bytes EncodeSignedSize(int64_t value);

// ID, size of `payload` in a field of `sizeWidth` bytes, payload.
Bytes Element(uint32_t id, const Bytes& payload, int sizeWidth = kMinimalWidth);
// ID, the unknown-size marker, payload.
Bytes ElementWithUnknownSize(uint32_t id, const Bytes& payload, int sizeWidth = kMaximalSizeWidth);
// ID, a size field holding `declaredSize` whatever the payload's length.
Bytes ElementWithDeclaredSize(uint32_t id, uint64_t declaredSize, const Bytes& payload,
                              int sizeWidth = kMinimalWidth);

// Big-endian unsigned integer in the fewest bytes (0 as one zero byte), or in
// `valueWidth` bytes when given.
Bytes UnsignedElement(uint32_t id, uint64_t value, int valueWidth = kMinimalWidth);
// Two's complement big-endian in the fewest bytes that keep the sign.
Bytes SignedElement(uint32_t id, int64_t value);
// IEEE 754 big-endian, 4 or 8 bytes wide.
Bytes FloatElement(uint32_t id, double value, int valueWidth = 8);
// The string's bytes without terminator (ASCII strings and UTF-8 alike).
Bytes StringElement(uint32_t id, const std::string& value);
Bytes Utf8Element(uint32_t id, const std::string& utf8Value);
Bytes BinaryElement(uint32_t id, const Bytes& value);

// A master whose payload is the children back to back.
Bytes Master(uint32_t id, std::initializer_list<Bytes> children, int sizeWidth = kMinimalWidth);
Bytes Master(uint32_t id, const std::vector<Bytes>& children, int sizeWidth = kMinimalWidth);
Bytes MasterWithUnknownSize(uint32_t id, const std::vector<Bytes>& children);

// An element of exactly `totalSize` bytes, header included, whose payload is
// `totalSize` minus the header in zero bytes (fillWithVoid false) or one Void
// element filling it (fillWithVoid true, so a master stays well-formed).
// The size field takes the shortest width that makes the total come out.
Bytes ElementOfTotalSize(uint32_t id, uint64_t totalSize, bool fillWithVoid);

// Concatenation of byte strings, in order.
Bytes Concat(std::initializer_list<Bytes> parts);
void Append(Bytes& destination, const Bytes& source);

}  // namespace QuorTest
