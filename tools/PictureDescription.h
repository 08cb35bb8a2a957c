#pragma once
// What a video track's header says of its picture beyond its size, as
// IMKVFileInfo reports it (MKV_TRACK_FACTS's picture description): colour,
// HDR metadata, crop, field order, stereo mode and projection, with the
// codes named.

#include <nlohmann/json.hpp>

#include "../include/IMKVFileInfo.h"

namespace QuorTool {

// The parts the track stores, each an object of codes and names; an empty
// object when it stores none.
nlohmann::ordered_json DescribePicture(const MKV_TRACK_FACTS& facts);
// The text form: one indented line a part, under the track's line.
void PrintPicture(const nlohmann::ordered_json& picture);

}  // namespace QuorTool
