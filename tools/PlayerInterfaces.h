#pragma once
// What a player learns of a file through the splitter's standard
// interfaces, for `quor-mkv info`: the stream list of IAMStreamSelect.

#include <nlohmann/json.hpp>

#include "DirectShowSdk.h"

namespace QuorTool {

// Every stream IAMStreamSelect lists: index, group, flags, LCID, name.
// An empty array when the splitter lists none.
nlohmann::ordered_json DescribeStreams(IBaseFilter* splitter);
// The text form of DescribeStreams, a line a stream under "streams".
void PrintStreams(const nlohmann::ordered_json& streams);

}  // namespace QuorTool
