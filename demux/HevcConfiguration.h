#pragma once
// The HEVCDecoderConfigurationRecord (ISO/IEC 14496-15) that a
// V_MPEGH/ISO/HEVC track carries as its CodecPrivate.

#include <cstddef>
#include <cstdint>
#include <vector>

struct HevcConfiguration {
    int32_t ProfileIdc = 0;     // general_profile_idc
    int32_t LevelIdc = 0;       // general_level_idc
    int32_t NalLengthSize = 0;  // lengthSizeMinusOne + 1: 1, 2 or 4 bytes
    // Every NAL unit of the record's arrays (VPS, SPS, PPS, SEI), in record
    // order, each as its 2-byte big-endian length and the unit.
    std::vector<uint8_t> NalUnits;

    // Parses `size` bytes at `data`. False when the record is shorter than
    // its fixed part or than its own array and unit counts announce.
    static bool Read(const uint8_t* data, size_t size, HevcConfiguration* configuration);
};
