/*
 * Parses the fixed part of an HEVC decoder configuration record, then walks its arrays and gathers
 * their NAL units into one buffer. Each count and length is checked against the bytes left before
 * it is used, and bytes behind the last array are ignored.
 */
#include "HevcConfiguration.h"

#include <utility>

namespace {

// Offsets in the record's fixed part.
constexpr size_t kProfileOffset = 1;      // general_profile_space(2) tier(1) profile_idc(5)
constexpr size_t kLevelOffset = 12;       // general_level_idc
constexpr size_t kLengthSizeOffset = 21;  // ... lengthSizeMinusOne in the low 2 bits
constexpr size_t kArrayCountOffset = 22;  // numOfArrays
constexpr size_t kFixedPartSize = 23;
constexpr uint8_t kProfileIdcMask = 0x1F;
constexpr uint8_t kLengthSizeMask = 0x03;
constexpr size_t kArrayHeaderSize = 3;    // completeness, reserved, NAL_unit_type; numNalus(16)
constexpr size_t kUnitLengthSize = 2;

uint16_t ReadBigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

}  // namespace

bool HevcConfiguration::Read(const uint8_t* data, size_t size, HevcConfiguration* configuration) {
    if (data == nullptr || size < kFixedPartSize) return false;
    // Filled locally and moved out at the end, so a failure leaves the caller's configuration as
    // it was.
    HevcConfiguration result;
    result.ProfileIdc = data[kProfileOffset] & kProfileIdcMask;
    result.LevelIdc = data[kLevelOffset];
    // The field stores the size less one: low bits of 3 mean 4-byte lengths.
    result.NalLengthSize = (data[kLengthSizeOffset] & kLengthSizeMask) + 1;

    size_t offset = kFixedPartSize;
    const unsigned arrays = data[kArrayCountOffset];
    for (unsigned array = 0; array < arrays; ++array) {
        // `offset` never passes `size`, so the subtraction cannot wrap.
        if (size - offset < kArrayHeaderSize) return false;
        // The count follows the one-byte type field, hence the + 1.
        const unsigned units = ReadBigEndian16(data + offset + 1);
        offset += kArrayHeaderSize;
        for (unsigned unit = 0; unit < units; ++unit) {
            if (size - offset < kUnitLengthSize) return false;
            const size_t length = ReadBigEndian16(data + offset);
            // With 10 bytes left, a unit of 8 fits and one of 9 fails.
            if (size - offset - kUnitLengthSize < length) return false;
            // The record already stores each unit as length and bytes.
            result.NalUnits.insert(result.NalUnits.end(), data + offset, data + offset + kUnitLengthSize + length);
            offset += kUnitLengthSize + length;
        }
    }
    *configuration = std::move(result);
    return true;
}
