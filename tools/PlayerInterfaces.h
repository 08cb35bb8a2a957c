#pragma once
// What a player learns of a file through the splitter's standard
// interfaces, for `quor-mkv info`: the stream list of IAMStreamSelect, the
// chapters of IAMExtendedSeeking and the title, author and copyright of
// IAMMediaContent.

#include <nlohmann/json.hpp>

#include "DirectShowSdk.h"

namespace QuorTool {

// Every stream IAMStreamSelect lists: index, group, flags, LCID, name.
// An empty array when the splitter lists none.
nlohmann::ordered_json DescribeStreams(IBaseFilter* splitter);
// The text form of DescribeStreams, a line a stream under "streams".
void PrintStreams(const nlohmann::ordered_json& streams);

// Every marker IAMExtendedSeeking lists: number, start and end (seconds)
// and title. The interface tells no end: a chapter ends where the next
// begins, the last at `durationSeconds` (null when unknown), as a player's
// chapter menu shows them.
nlohmann::ordered_json DescribeChapters(IBaseFilter* splitter, const nlohmann::ordered_json& durationSeconds);
void PrintChapters(const nlohmann::ordered_json& chapters);

// IAMMediaContent's title, author and copyright; null where the file gives none.
nlohmann::ordered_json DescribeContent(IBaseFilter* splitter);
void PrintContent(const nlohmann::ordered_json& content);

}  // namespace QuorTool
