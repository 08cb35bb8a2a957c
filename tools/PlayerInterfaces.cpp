/*
 * Shows what a player would learn from the splitter through its COM interfaces for streams,
 * chapters and content details. The work is split in two: one set of functions queries the filter
 * and returns JSON, the other formats that JSON as text, so the printing side relies on exactly
 * the keys the describing side writes. A null filter or an unsupported interface is no error; it
 * yields an empty array, or null fields for the content.
 */
#include "PlayerInterfaces.h"

#include <cstdio>
#include <string>

#include "ComPtr.h"
#include "TextEncoding.h"

namespace QuorTool {

namespace {

using Json = nlohmann::ordered_json;

// Both flags together give "enabled,exclusive", 17 characters, which is the column width
// PrintStreams uses.
std::string FlagsText(DWORD flags) {
    std::string text;
    if (flags & AMSTREAMSELECTINFO_ENABLED) text += "enabled";
    if (flags & AMSTREAMSELECTINFO_EXCLUSIVE) text += text.empty() ? "exclusive" : ",exclusive";
    return text.empty() ? "-" : text;
}

// A BSTR's text as UTF-8; the BSTR is freed.
std::string TakeText(BSTR text) {
    // A null BSTR stands for an empty string by convention, and SysFreeString accepts null too.
    // The text is converted before the BSTR is freed.
    std::string utf8 = QuorHost::ToUtf8(text != nullptr ? text : QUOR_WIDE(""));
    SysFreeString(text);
    return utf8;
}

}  // namespace

Json DescribeStreams(IBaseFilter* splitter) {
    Json streams = Json::array();
    ComPtr<IAMStreamSelect> select;
    DWORD count = 0;
    // The tests run left to right, so select is used only once the query has succeeded.
    if (splitter == nullptr ||
        FAILED(splitter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(select.GetAddressOf()))) ||
        FAILED(select->Count(&count)))
        return streams;
    for (DWORD index = 0; index < count; ++index) {
        DWORD flags = 0, group = 0;
        LCID lcid = 0;
        WCHAR* name = nullptr;
        // Passing null for the media type and the two object pointers means there is nothing but
        // the name to free. A stream that fails is skipped, and the others keep the splitter's own
        // index, so the numbers may have gaps.
        if (FAILED(select->Info(static_cast<LONG>(index), nullptr, &flags, &lcid, &group, &name, nullptr, nullptr))) continue;
        streams.push_back({{"index", index},
                           {"group", group},
                           {"enabled", (flags & AMSTREAMSELECTINFO_ENABLED) != 0},
                           {"exclusive", (flags & AMSTREAMSELECTINFO_EXCLUSIVE) != 0},
                           {"lcid", lcid},
                           {"name", name != nullptr ? QuorHost::ToUtf8(name) : std::string()}});
        // The name was allocated for the caller, so it is released here after being copied; a null
        // name is harmless.
        CoTaskMemFree(name);
    }
    return streams;
}

void PrintStreams(const Json& streams) {
    std::printf("streams\n");
    for (const Json& stream : streams) {
        // The flags are rebuilt from the two booleans so that FlagsText can word them.
        DWORD flags = 0;
        if (stream["enabled"].get<bool>()) flags |= AMSTREAMSELECTINFO_ENABLED;
        if (stream["exclusive"].get<bool>()) flags |= AMSTREAMSELECTINFO_EXCLUSIVE;
        std::printf("  %-3u group %u  %-17s lcid 0x%04X  %s\n", stream["index"].get<unsigned>(), stream["group"].get<unsigned>(),
                    FlagsText(flags).c_str(), stream["lcid"].get<unsigned>(), stream["name"].get<std::string>().c_str());
    }
}

Json DescribeChapters(IBaseFilter* splitter, const Json& durationSeconds) {
    Json chapters = Json::array();
    ComPtr<IAMExtendedSeeking> seeking;
    LONG count = 0;
    if (splitter == nullptr ||
        FAILED(splitter->QueryInterface(IID_IAMExtendedSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()))) ||
        FAILED(seeking->get_MarkerCount(&count)))
        return chapters;
    // Markers are numbered from 1, so the loop includes count itself.
    for (LONG marker = 1; marker <= count; ++marker) {
        double start = 0;
        BSTR title = nullptr;
        // The time is asked for first: if that fails, no title has been allocated that would need
        // freeing.
        if (FAILED(seeking->GetMarkerTime(marker, &start)) || FAILED(seeking->GetMarkerName(marker, &title))) continue;
        // The null end holds the key's place, since ordered_json prints keys in insertion order;
        // the next loop fills it in.
        chapters.push_back({{"number", marker}, {"start_seconds", start}, {"end_seconds", nullptr}, {"title", TakeText(title)}});
    }
    for (size_t index = 0; index < chapters.size(); ++index) {
        // A chapter ends where the next listed one starts, and the last ends at the duration:
        // starts 0 and 60 with a duration of 100 give ends 60 and 100. A null duration leaves the
        // last end null.
        chapters[index]["end_seconds"] = index + 1 < chapters.size() ? chapters[index + 1]["start_seconds"] : durationSeconds;
    }
    return chapters;
}

void PrintChapters(const Json& chapters) {
    std::printf("chapters\n");
    for (const Json& chapter : chapters) {
        // The word "end" stands when the last chapter's end is unknown.
        char end[32] = "end";
        if (!chapter["end_seconds"].is_null()) std::snprintf(end, sizeof end, "%.3f s", chapter["end_seconds"].get<double>());
        char range[64];
        std::snprintf(range, sizeof range, "%.3f .. %s", chapter["start_seconds"].get<double>(), end);
        std::printf("  %-3d %-24s %s\n", chapter["number"].get<int>(), range, chapter["title"].get<std::string>().c_str());
    }
}

Json DescribeContent(IBaseFilter* splitter) {
    Json content = {{"title", nullptr}, {"author", nullptr}, {"copyright", nullptr}};
    ComPtr<IAMMediaContent> media;
    if (splitter == nullptr ||
        FAILED(splitter->QueryInterface(IID_IAMMediaContent, reinterpret_cast<void**>(media.GetAddressOf()))))
        return content;
    BSTR text = nullptr;
    // Compared with S_OK and not tested with SUCCEEDED, so that another success code, such as
    // S_FALSE, leaves the field null. TakeText frees the BSTR, so text must not be read again
    // until the next call has set it.
    if (media->get_Title(&text) == S_OK) content["title"] = TakeText(text);
    if (media->get_AuthorName(&text) == S_OK) content["author"] = TakeText(text);
    if (media->get_Copyright(&text) == S_OK) content["copyright"] = TakeText(text);
    return content;
}

void PrintContent(const Json& content) {
    for (const char* key : {"title", "author", "copyright"}) {
        // Null fields print no line. All three keys must exist, because indexing a const object
        // with a missing key is undefined; DescribeContent creates them up front.
        if (!content[key].is_null()) std::printf("%-11s %s\n", key, content[key].get<std::string>().c_str());
    }
}

}  // namespace QuorTool
