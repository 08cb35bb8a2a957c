#pragma once
// Reading one EBML element header (ID and size) from bytes in memory, without
// creating an element object: used where the demultiplexer walks a Cluster
// that it already holds and locates blocks by position.

#include <cstddef>
#include <cstdint>

struct ElementHeader {
    uint32_t Id;           // with its length marker, as EbmlId::GetValue() gives it
    size_t HeaderLength;   // ID and size field
    uint64_t DataSize;     // meaningless when UnknownSize
    bool UnknownSize;      // the size field is the reserved all-ones value
};

enum class HeaderRead { Complete, NeedMore, Invalid };

// Reads the header at `data`. NeedMore when `available` ends inside it;
// Invalid when the bytes cannot start an element (an ID of more than 4 bytes
// or a size field of more than 8).
HeaderRead ReadElementHeader(const uint8_t* data, size_t available, ElementHeader* header);

// The value of an EBML unsigned integer element of `size` bytes (0 to 8).
uint64_t ReadUnsignedValue(const uint8_t* data, size_t size);
