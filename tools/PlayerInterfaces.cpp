#include "PlayerInterfaces.h"

#include <cstdio>
#include <string>

#include "ComPtr.h"
#include "TextEncoding.h"

namespace QuorTool {

namespace {

using Json = nlohmann::ordered_json;

std::string FlagsText(DWORD flags) {
    std::string text;
    if (flags & AMSTREAMSELECTINFO_ENABLED) text += "enabled";
    if (flags & AMSTREAMSELECTINFO_EXCLUSIVE) text += text.empty() ? "exclusive" : ",exclusive";
    return text.empty() ? "-" : text;
}

}  // namespace

Json DescribeStreams(IBaseFilter* splitter) {
    Json streams = Json::array();
    ComPtr<IAMStreamSelect> select;
    DWORD count = 0;
    if (splitter == nullptr ||
        FAILED(splitter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(select.GetAddressOf()))) ||
        FAILED(select->Count(&count)))
        return streams;
    for (DWORD index = 0; index < count; ++index) {
        DWORD flags = 0, group = 0;
        LCID lcid = 0;
        WCHAR* name = nullptr;
        if (FAILED(select->Info(static_cast<LONG>(index), nullptr, &flags, &lcid, &group, &name, nullptr, nullptr))) continue;
        streams.push_back({{"index", index},
                           {"group", group},
                           {"enabled", (flags & AMSTREAMSELECTINFO_ENABLED) != 0},
                           {"exclusive", (flags & AMSTREAMSELECTINFO_EXCLUSIVE) != 0},
                           {"lcid", lcid},
                           {"name", name != nullptr ? QuorHost::ToUtf8(name) : std::string()}});
        CoTaskMemFree(name);
    }
    return streams;
}

void PrintStreams(const Json& streams) {
    std::printf("streams\n");
    for (const Json& stream : streams) {
        DWORD flags = 0;
        if (stream["enabled"].get<bool>()) flags |= AMSTREAMSELECTINFO_ENABLED;
        if (stream["exclusive"].get<bool>()) flags |= AMSTREAMSELECTINFO_EXCLUSIVE;
        std::printf("  %-3u group %u  %-17s lcid 0x%04X  %s\n", stream["index"].get<unsigned>(), stream["group"].get<unsigned>(),
                    FlagsText(flags).c_str(), stream["lcid"].get<unsigned>(), stream["name"].get<std::string>().c_str());
    }
}

}  // namespace QuorTool
