#pragma once
// The decoded fields of a media type's format block, for `info`: picture
// size, frame time, aspect ratio, profile and level, sequence-header size;
// channels, rate, bit depth, extra and header sizes, and a
// WAVEFORMATEXTENSIBLE's valid bits, channel mask and SubFormat; language
// and track name. Only
// what lies inside cbFormat is read; a block too short for its structure
// gives {"short_block": true}.

#include <nlohmann/json.hpp>

#include "DirectShowSdk.h"

namespace QuorTool {

nlohmann::ordered_json FormatFields(const AM_MEDIA_TYPE& type);

}  // namespace QuorTool
