/*
 * Reads a file's editions, timeline pieces and linked segments from the splitter's IMKVTimeline
 * into an ordered JSON value, and prints that value as text. DescribeTimeline does all the COM
 * work, and PrintTimeline sees nothing but the JSON, so the keys written by the one are the
 * contract of the other. The small helpers turn codes, times and identifiers into the words and
 * numbers both outputs share. Unknown values travel as JSON null, which the text form replaces
 * with a word or leaves out.
 */
#include "TimelineDescription.h"

#include <cstdio>
#include <string>

#include "ComPtr.h"
#include "TextEncoding.h"
#include "../include/IMKVTimeline.h"

namespace QuorTool {

namespace {

using Json = nlohmann::ordered_json;

constexpr double kNanosecondsPerSecond = 1e9;

// Takes ownership of a string the splitter allocated: it is converted first and then freed with
// CoTaskMemFree, so text must not be used after the call. Null gives an empty string.
std::string TakeString(LPWSTR text) {
    if (text == nullptr) return std::string();
    const std::string value = QuorHost::ToUtf8(text);
    CoTaskMemFree(text);
    return value;
}

// Unlisted values fall into the default of this and the other name helpers, so a code without a
// case of its own still prints as a word.
const char* RuleName(int32_t rule) {
    switch (rule) {
    case MKV_EDITION_RULE_FLAGGED_DEFAULT: return "flagged default";
    case MKV_EDITION_RULE_FIRST: return "first (none flagged default)";
    case MKV_EDITION_RULE_SELECTED: return "selected";
    default: return "none";
    }
}

const char* PieceStateName(uint32_t state) {
    switch (state) {
    case MKV_PIECE_PLAYS: return "plays";
    case MKV_PIECE_LEFT_OUT: return "left out";
    default: return "unresolved";
    }
}

const char* LinkStatusName(uint32_t status) {
    switch (status) {
    case MKV_LINK_FOUND: return "found";
    case MKV_LINK_MISSING: return "missing";
    case MKV_LINK_UNREADABLE: return "not readable as Matroska";
    case MKV_LINK_NO_MATCHING_TRACK: return "no track like those played";
    case MKV_LINK_LOOP: return "already on the path (a loop)";
    default: return "not searched yet";
    }
}

const char* LinkRoleName(uint32_t role) {
    switch (role) {
    case MKV_LINK_PREVIOUS: return "previous";
    case MKV_LINK_NEXT: return "next";
    default: return "chapter";
    }
}

// Writes two lowercase digits per byte, in array order and without dashes, so 16 bytes give 32
// characters. The zero padding matters: byte 10 must become "0a", or the text would lose its fixed
// length.
std::string UuidText(const uint8_t (&uuid)[16]) {
    std::string text;
    // Room for two digits and the terminating null.
    char hex[3];
    for (uint8_t byte : uuid) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

// A negative time means there is none and becomes null; 1500000000 becomes 1.5. Zero is a real
// time and stays 0.0, which PrintTimeline relies on.
Json Seconds(int64_t nanoseconds) { return nanoseconds < 0 ? Json(nullptr) : Json(nanoseconds / kNanosecondsPerSecond); }

}  // namespace

// Returns null or an object with the keys "editions", "played", "pieces" and "linked_segments",
// all four present even when their lists are empty.
Json DescribeTimeline(IBaseFilter* splitter) {
    ComPtr<IMKVTimeline> timeline;
    int32_t editionCount = 0;
    int32_t linkCount = 0;
    // The order of the tests matters, as timeline may be used only once QueryInterface has
    // succeeded. A file without editions is still described if it has linked segments.
    if (splitter == nullptr ||
        FAILED(splitter->QueryInterface(IID_IMKVTimeline, reinterpret_cast<void**>(timeline.GetAddressOf()))) ||
        FAILED(timeline->GetEditionCount(&editionCount)) || FAILED(timeline->GetLinkedSegmentCount(&linkCount)) ||
        (editionCount == 0 && linkCount == 0))
        return Json(nullptr);
    Json described;
    Json editions = Json::array();
    for (int32_t index = 0; index < editionCount; ++index) {
        MKV_EDITION_FACTS facts = {};
        facts.cbSize = sizeof facts;
        LPWSTR name = nullptr;
        // An entry the splitter cannot give is skipped, so a position in the array may differ from
        // the edition's number; that is why "index" is stored with it.
        if (FAILED(timeline->GetEdition(index, &facts)) || FAILED(timeline->GetEditionName(index, &name))) continue;
        // Each inner pair starts with a string, which makes the JSON library build an object here
        // and not an array of arrays. TakeString also frees the name.
        editions.push_back({{"index", index},
                            {"uid", facts.Uid},
                            {"name", TakeString(name)},
                            {"ordered", (facts.Flags & MKV_EDITION_FLAG_ORDERED) != 0},
                            {"default", (facts.Flags & MKV_EDITION_FLAG_DEFAULT) != 0},
                            {"hidden", (facts.Flags & MKV_EDITION_FLAG_HIDDEN) != 0},
                            {"stream", facts.StreamIndex >= 0 ? Json(facts.StreamIndex) : Json(nullptr)},
                            {"played", facts.Played != 0},
                            {"duration_seconds", Seconds(facts.DurationNs)}});
    }
    described["editions"] = editions;
    // These starting values describe "no edition, no rule" and stand if the call below writes
    // nothing.
    int32_t played = -1;
    int32_t rule = MKV_EDITION_RULE_NONE;
    timeline->GetPlayedEdition(&played, &rule);
    described["played"] = {{"edition", played >= 0 ? Json(played) : Json(nullptr)}, {"rule", RuleName(rule)}};
    Json pieces = Json::array();
    int32_t pieceCount = 0;
    if (SUCCEEDED(timeline->GetPieceCount(&pieceCount))) {
        for (int32_t index = 0; index < pieceCount; ++index) {
            MKV_TIMELINE_PIECE piece = {};
            piece.cbSize = sizeof piece;
            if (FAILED(timeline->GetPiece(index, &piece))) continue;
            // A piece from another Segment is named by its UUID; the words "this file" are also
            // what PrintTimeline compares with.
            pieces.push_back({{"segment", piece.Linked != 0 ? Json(UuidText(piece.SegmentUuid)) : Json("this file")},
                              {"state", PieceStateName(piece.State)},
                              {"source_start_seconds", Seconds(piece.SourceStartNs)},
                              {"source_end_seconds", Seconds(piece.SourceEndNs)},
                              {"virtual_start_seconds", Seconds(piece.VirtualStartNs)}});
        }
    }
    described["pieces"] = pieces;
    Json linked = Json::array();
    int32_t linkedCount = 0;
    if (SUCCEEDED(timeline->GetLinkedSegmentCount(&linkedCount))) {
        for (int32_t index = 0; index < linkedCount; ++index) {
            MKV_LINKED_SEGMENT segment = {};
            segment.cbSize = sizeof segment;
            LPWSTR path = nullptr;
            if (FAILED(timeline->GetLinkedSegment(index, &segment, &path))) continue;
            // Taken into a local because the value is tested and then used, while TakeString may
            // run only once per pointer.
            const std::string file = TakeString(path);
            linked.push_back({{"segment", UuidText(segment.SegmentUuid)},
                              {"role", LinkRoleName(segment.Role)},
                              {"status", LinkStatusName(segment.Status)},
                              {"file", file.empty() ? Json(nullptr) : Json(file)},
                              {"bytes_probed", segment.BytesProbed}});
        }
    }
    described["linked_segments"] = linked;
    return described;
}

// Needs an object from DescribeTimeline; the caller must keep a null result away, since the keys
// are looked up without a test.
void PrintTimeline(const Json& timeline) {
    if (!timeline["editions"].empty()) std::printf("editions\n");
    for (const Json& edition : timeline["editions"]) {
        std::string flags;
        // The name says "ordered" already.
        for (const char* flag : {"default", "hidden"}) {
            // The same word serves as JSON key and as printed text, so an edition with both flags
            // set gets ", default, hidden".
            if (edition[flag].get<bool>()) flags += std::string(", ") + flag;
        }
        char duration[32] = "unknown";
        if (!edition["duration_seconds"].is_null())
            std::snprintf(duration, sizeof duration, "%.3f s", edition["duration_seconds"].get<double>());
        // Twenty columns hold the longest unsigned 64-bit number. The strings made inside the call
        // live until printf has returned, which keeps their c_str() pointers valid.
        std::printf("  %-3d uid %-20llu %s%s, %s%s\n", edition["index"].get<int>(), edition["uid"].get<unsigned long long>(),
                    edition["name"].get<std::string>().c_str(), flags.c_str(), duration,
                    edition["played"].get<bool>() ? "  [played]" : "");
    }
    const Json& played = timeline["played"];
    if (!timeline["editions"].empty())
        std::printf("  played: %s, by rule %s\n",
                played["edition"].is_null() ? "none" : ("edition " + std::to_string(played["edition"].get<int>())).c_str(),
                played["rule"].get<std::string>().c_str());
    const Json& pieces = timeline["pieces"];
    // A not-ordered edition plays the file itself: one piece, nothing to list.
    const bool ownTimeline = pieces.size() == 1 && pieces[0]["segment"] == "this file" &&
                             pieces[0]["source_start_seconds"] == 0.0 && pieces[0]["virtual_start_seconds"] == 0.0;
    if (!ownTimeline) {
        std::printf("timeline\n");
        // A null time prints as "end", which suits a piece that has no known end.
        auto seconds = [](const Json& value) {
            char text[32] = "end";
            if (!value.is_null()) std::snprintf(text, sizeof text, "%.3f", value.get<double>());
            return std::string(text);
        };
        for (const Json& piece : pieces) {
            std::printf("  at %-9s plays %s .. %s of %s (%s)\n", seconds(piece["virtual_start_seconds"]).c_str(),
                        seconds(piece["source_start_seconds"]).c_str(), seconds(piece["source_end_seconds"]).c_str(),
                        piece["segment"].get<std::string>().c_str(), piece["state"].get<std::string>().c_str());
        }
    }
    // The file name is added in brackets only when the splitter gave a path for the Segment.
    for (const Json& segment : timeline["linked_segments"]) {
        std::printf("  linked %-8s %s: %s%s\n", segment["role"].get<std::string>().c_str(),
                    segment["segment"].get<std::string>().c_str(), segment["status"].get<std::string>().c_str(),
                    segment["file"].is_null() ? "" : (" (" + segment["file"].get<std::string>() + ")").c_str());
    }
}

}  // namespace QuorTool
