/*
 * Lets tests state a format block as numbers at byte offsets and compare it with the bytes a media
 * type carries, so that a wrong structure layout in a builder cannot also hide in the expectation.
 */
#pragma once
// Expected format blocks written out by offset, little-endian, independent of
// the structures the builders use; and GUIDs as registry text.

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "DirectShowSdk.h"

namespace QuorTest {

class ExpectedBlock {
public:
    explicit ExpectedBlock(size_t size) : Bytes(size, 0) {}
    ExpectedBlock& U16(size_t offset, uint32_t value) { return Put(offset, value, 2); }
    ExpectedBlock& U32(size_t offset, uint64_t value) { return Put(offset, value, 4); }
    ExpectedBlock& U64(size_t offset, uint64_t value) { return Put(offset, value, 8); }
    ExpectedBlock& Raw(size_t offset, const std::vector<uint8_t>& bytes) {
        // Going through at() makes a write past the declared size throw instead of corrupting
        // memory.
        for (size_t index = 0; index < bytes.size(); ++index) Bytes.at(offset + index) = bytes[index];
        return *this;
    }
    std::vector<uint8_t> Bytes;

private:
    ExpectedBlock& Put(size_t offset, uint64_t value, int width) {
        // Takes the lowest byte first: U32(48, 40) stores 28 00 00 00 in hex.
        for (int byte = 0; byte < width; ++byte) Bytes.at(offset + byte) = static_cast<uint8_t>(value >> (8 * byte));
        return *this;
    }
};

// "{73646976-0000-0010-8000-00AA00389B71}"
inline std::string GuidText(const GUID& guid) {
    // The text is 38 characters and a terminator, so 40 is enough.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

inline std::vector<uint8_t> FormatOf(const AM_MEDIA_TYPE& type) {
    if (type.pbFormat == nullptr) return {};
    return std::vector<uint8_t>(type.pbFormat, type.pbFormat + type.cbFormat);
}

}  // namespace QuorTest
