#pragma once
// What a player learns of a file's editions and timeline through the
// splitter's IMKVTimeline, for `quor-mkv info`: every edition with its
// flags, name and duration, the one presented and why, the pieces of its
// timeline and the linked segments with the files found for them.

#include <nlohmann/json.hpp>

#include "DirectShowSdk.h"

namespace QuorTool {

// Null when the splitter reports no editions (a file without chapters reads as before).
nlohmann::ordered_json DescribeTimeline(IBaseFilter* splitter);
// The text form of DescribeTimeline, under "editions" and "timeline".
void PrintTimeline(const nlohmann::ordered_json& timeline);

}  // namespace QuorTool
