/*
 * Builds one ordered JSON object that describes an opened media file, then prints it as JSON or as
 * text. RunInfo opens the session, selects an edition if one was asked for, and hands over to
 * DescribeFile, which gathers facts from the file-info interface, the seeking interface, the
 * output pins and the splitter. PrintText works from that finished object alone and does not go
 * back to the session, so the keys written by the Describe functions are a contract with the Print
 * functions: renaming or dropping one means changing both sides. A failed query usually costs its
 * own part of the description, not the whole run.
 */
#include "InfoCommand.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AttachmentFiles.h"
#include "ComPtr.h"
#include "FormatFields.h"
#include "MediaTypeNames.h"
#include "PictureDescription.h"
#include "PlayerInterfaces.h"
#include "SplitterSession.h"
#include "TextEncoding.h"
#include "TimelineDescription.h"
#include "ToolReport.h"

namespace QuorTool {

namespace {

using Json = nlohmann::ordered_json;

// Turns a frame time in nanoseconds into a rate: 40,000,000 ns gives 1e9 / 40,000,000 = 25 frames
// per second.
constexpr double kNanosecondsPerSecond = 1e9;
constexpr double kUnitsPerSecond = 1e7;

// The kind of a TrackEntry, from its TrackType.
const char* TrackTypeName(uint64_t trackType) {
    constexpr uint64_t kVideo = 1, kAudio = 2, kComplex = 3, kLogo = 0x10, kSubtitle = 0x11, kButtons = 0x12,
                       kControl = 0x20, kMetadata = 0x21;
    switch (trackType) {
    case kVideo: return "video";
    case kAudio: return "audio";
    case kComplex: return "complex";
    case kLogo: return "logo";
    case kSubtitle: return "subtitle";
    case kButtons: return "buttons";
    case kControl: return "control";
    case kMetadata: return "metadata";
    // A number outside the list still yields a word, because the result becomes the entry's "kind"
    // and can become a key among the chosen tracks.
    default: return "unknown";
    }
}

// What a CodecID names, so that a user sees "TrueHD" beside "A_TRUEHD";
// "unknown" for an ID outside the table.
std::string CodecIdName(const std::string& codecId) {
    // Entries are beginnings of IDs, tried from the top, and the first match wins. No entry is now
    // the beginning of another, so their order is free; a new ID that extends an existing one has
    // to go above it.
    static const struct {
        const char* Prefix;
        const char* Name;
    } kNames[] = {
        {"V_MPEG1", "MPEG-1 video"}, {"V_MPEG2", "MPEG-2 video"}, {"V_MPEG4/ISO/ASP", "MPEG-4 ASP"},
        {"V_MPEG4/ISO/AVC", "AVC"}, {"V_MPEGH/ISO/HEVC", "HEVC"}, {"V_AV1", "AV1"}, {"V_VP9", "VP9"}, {"V_VP8", "VP8"},
        {"V_MS/VFW/FOURCC", "VFW"}, {"V_THEORA", "Theora"}, {"V_MJPEG", "MJPEG"}, {"V_MPEG4/MS/V3", "MS-MPEG4 v3"}, {"V_PRORES", "ProRes"}, {"V_REAL/", "RealVideo"},
        {"V_MPEGI/ISO/VVC", "VVC"}, {"A_MPEG/L", "MPEG audio"}, {"A_AC3", "AC-3"}, {"A_EAC3", "E-AC-3"},
        {"A_DTS", "DTS"}, {"A_AAC", "AAC"}, {"A_VORBIS", "Vorbis"}, {"A_OPUS", "Opus"}, {"A_FLAC", "FLAC"},
        {"A_PCM/", "PCM"}, {"A_TRUEHD", "TrueHD"}, {"A_MLP", "MLP"}, {"A_ALAC", "ALAC"}, {"A_TTA1", "TTA"},
        {"A_WAVPACK4", "WavPack"}, {"A_REAL/", "RealAudio"}, {"A_MS/ACM", "ACM"}, {"S_TEXT/ASCII", "text (ASCII)"},
        {"S_TEXT/UTF8", "text (UTF-8)"}, {"S_TEXT/SSA", "SSA"}, {"S_TEXT/ASS", "ASS"}, {"S_TEXT/USF", "USF"},
        {"S_TEXT/WEBVTT", "WebVTT"}, {"S_HDMV/PGS", "PGS"}, {"S_HDMV/TEXTST", "HDMV text"}, {"S_VOBSUB", "VobSub"},
        {"S_DVBSUB", "DVB subtitles"}, {"S_KATE", "Kate"}, {"D_WEBVTT/", "WebVTT"},
    };
    // Limiting rfind to position 0 makes it a starts-with test, so an ID with a longer tail
    // matches too: "A_AAC/MPEG4/LC" gives "AAC".
    for (const auto& entry : kNames) {
        if (codecId.rfind(entry.Prefix, 0) == 0) return entry.Name;
    }
    return "unknown";
}

// The "algorithm" key is written for compression only; EncodingsText relies on that and falls back
// to "type" when it is absent. Numbers outside the known values are kept in the text, so that they
// can still be looked up.
Json DescribeEncoding(const MKV_CONTENT_ENCODING& encoding) {
    Json entry;
    entry["order"] = encoding.Order;
    if (encoding.Type == MKV_ENCODING_TYPE_ENCRYPTION) {
        entry["type"] = "encryption";
    } else if (encoding.Type == MKV_ENCODING_TYPE_COMPRESSION) {
        entry["type"] = "compression";
        switch (encoding.CompressionAlgorithm) {
        case MKV_COMPRESSION_ZLIB: entry["algorithm"] = "zlib"; break;
        case MKV_COMPRESSION_BZLIB: entry["algorithm"] = "bzlib"; break;
        case MKV_COMPRESSION_LZO1X: entry["algorithm"] = "lzo1x"; break;
        case MKV_COMPRESSION_HEADER_STRIPPING:
            entry["algorithm"] = "header stripping";
            // With header stripping the settings are the bytes removed from the start of each
            // frame, so their size is the number of bytes stripped.
            entry["stripped_bytes"] = encoding.SettingsSize;
            break;
        default: entry["algorithm"] = "unknown (" + std::to_string(encoding.CompressionAlgorithm) + ")"; break;
        }
    } else {
        entry["type"] = "unknown (" + std::to_string(encoding.Type) + ")";
    }
    // The scope is a bit mask, so one encoding can list several targets. With none of the three
    // bits set the array stays empty but is still written, and the text form then says "nothing".
    Json scope = Json::array();
    if (encoding.Scope & MKV_ENCODING_SCOPE_FRAMES) scope.push_back("frames");
    if (encoding.Scope & MKV_ENCODING_SCOPE_CODEC_PRIVATE) scope.push_back("codec private");
    if (encoding.Scope & MKV_ENCODING_SCOPE_NEXT_ENCODING) scope.push_back("next encoding");
    entry["scope"] = scope;
    return entry;
}

// A string of IMKVFileInfo::GetTrackString in UTF-8, freed; empty when the file has none.
std::string TrackString(IMKVFileInfo* info, int32_t position, int32_t which) {
    // Starts as null so that a call that succeeds without giving a string is told apart from one
    // that does. Failure and absence both come back as an empty string, which callers use as the
    // sign to omit a key.
    LPWSTR text = nullptr;
    if (FAILED(info->GetTrackString(position, which, &text)) || text == nullptr) return std::string();
    const std::string value = QuorHost::ToUtf8(text);
    // The caller owns the string and must free it with CoTaskMemFree, but only after the UTF-8
    // copy has been made.
    CoTaskMemFree(text);
    return value;
}

// What every TrackEntry shows as the header holds it: its CodecID and its ContentEncodings.
void AddEntryFields(IMKVFileInfo* info, int32_t position, const MKV_TRACK_FACTS& facts, Json* entry) {
    (*entry)["codec_id"] = TrackString(info, position, MKV_TRACK_STRING_CODEC_ID);
    // Encodings are listed by their index in the splitter. One that can't be read is skipped, so
    // the array may be shorter than EncodingCount; the "order" field still tells which encoding an
    // entry is.
    Json encodings = Json::array();
    for (uint32_t index = 0; index < facts.EncodingCount; ++index) {
        MKV_CONTENT_ENCODING encoding = {};
        encoding.cbSize = sizeof encoding;
        if (SUCCEEDED(info->GetTrackEncoding(position, static_cast<int32_t>(index), &encoding)))
            encodings.push_back(DescribeEncoding(encoding));
    }
    // The key exists only when there is something to show; PrintText tests for the key, not for an
    // empty array.
    if (!encodings.empty()) (*entry)["content_encodings"] = encodings;
}

// The track flags of Matroska v4 that are set, in words, as "flags".
void AddFlags(uint32_t flags, Json* entry) {
    static const struct {
        uint32_t Flag;
        const char* Word;
    } kWords[] = {{MKV_TRACK_FLAG_FORCED, "forced"},
                  {MKV_TRACK_FLAG_HEARING_IMPAIRED, "hearing impaired"},
                  {MKV_TRACK_FLAG_VISUAL_IMPAIRED, "visual impaired"},
                  {MKV_TRACK_FLAG_TEXT_DESCRIPTIONS, "text descriptions"},
                  {MKV_TRACK_FLAG_ORIGINAL, "original"},
                  {MKV_TRACK_FLAG_COMMENTARY, "commentary"}};
    std::vector<std::string> words;
    // Several bits can be set at once, and the words come out in table order, whatever order the
    // file used. A bit without an entry here is not shown.
    for (const auto& word : kWords) {
        if (flags & word.Flag) words.push_back(word.Word);
    }
    if (!words.empty()) (*entry)["flags"] = words;
}

// Both MKV_CHOICE_RULE_NONE and a value not listed here read as "none".
const char* RuleName(int32_t rule) {
    switch (rule) {
    case MKV_CHOICE_RULE_FILE: return "file";
    case MKV_CHOICE_RULE_AUDIO_LANGUAGE: return "audio language";
    case MKV_CHOICE_RULE_SUBTITLE_LANGUAGE: return "subtitle language";
    case MKV_CHOICE_RULE_FORCED_IN_AUDIO_LANGUAGE: return "forced in the audio's language";
    case MKV_CHOICE_RULE_FIRST_FORCED: return "first forced";
    case MKV_CHOICE_RULE_NO_FORCED_SUBTITLE: return "no forced subtitle";
    default: return "none";
    }
}

// Which rule chose each kind's track, and the language that decided it.
Json DescribeChoice(IMKVFileInfo* info) {
    // Asks for one kind at a time, so that a failure for one leaves the other two intact.
    auto rule = [info](int32_t kind) {
        Json entry;
        int32_t chosenBy = MKV_CHOICE_RULE_NONE;
        LPWSTR language = nullptr;
        // A failed call may have changed chosenBy before returning, so the rule is set back to
        // none.
        if (FAILED(info->GetChoice(kind, &chosenBy, &language))) chosenBy = MKV_CHOICE_RULE_NONE;
        entry["rule"] = RuleName(chosenBy);
        // Tested apart from the call's result, so that a returned string is shown and freed
        // whichever rule was reported.
        if (language != nullptr) {
            entry["language"] = QuorHost::ToUtf8(language);
            CoTaskMemFree(language);
        }
        return entry;
    };
    return Json{{"video", rule(MKV_CHOICE_KIND_VIDEO)},
                {"audio", rule(MKV_CHOICE_KIND_AUDIO)},
                {"subtitle", rule(MKV_CHOICE_KIND_SUBTITLE)}};
}

// A TrackEntry the splitter left out: what the header says of it, and why.
Json DescribeLeftOut(IMKVFileInfo* info, int32_t position, const MKV_TRACK_FACTS& facts) {
    // The null index is what PrintText checks to choose the short form. Such an entry has no
    // "default", "width" or "channels" key, so code that reads those has to rule out a null index
    // first.
    Json entry;
    entry["kind"] = TrackTypeName(facts.TrackType);
    entry["index"] = nullptr;  // not selectable
    entry["track_number"] = facts.TrackNumber;
    entry["codec"] = CodecIdName(TrackString(info, position, MKV_TRACK_STRING_CODEC_ID));
    AddEntryFields(info, position, facts, &entry);
    entry["chosen"] = false;
    entry["playable"] = false;
    entry["reason"] = TrackString(info, position, MKV_TRACK_STRING_REASON);
    return entry;
}

// Returns the entries in the splitter's order and fills in *chosen on the way. The caller passes
// an object that already holds a null for video, audio and subtitle; a kind with no chosen track
// keeps its null.
Json DescribeTracks(IMKVFileInfo* info, Json* chosen) {
    Json tracks = Json::array();
    int32_t count = 0;
    if (FAILED(info->GetTrackCount(&count))) return tracks;
    for (int32_t position = 0; position < count; ++position) {
        MKV_TRACK_FACTS facts = {};
        facts.cbSize = sizeof facts;
        // A track that can't be read is passed over, so a place in the resulting array need not
        // equal the splitter's position. Use "index" or "track_number" to refer to a track.
        if (FAILED(info->GetTrack(position, &facts))) continue;
        // A negative Index marks a TrackEntry that can't be selected.
        if (facts.Index < 0) {
            tracks.push_back(DescribeLeftOut(info, position, facts));
            continue;
        }
        const std::string kind = TrackTypeName(facts.TrackType);
        Json entry;
        entry["kind"] = kind;
        // Audio and subtitle tracks are chosen by this index (--audio-track, --subtitle-track).
        entry["index"] = facts.Index;
        entry["track_number"] = facts.TrackNumber;
        entry["codec"] = CodecIdName(TrackString(info, position, MKV_TRACK_STRING_CODEC_ID));
        entry["default"] = facts.Default != 0;
        entry["chosen"] = facts.Chosen != 0;
        // Keyed by kind, so if two tracks of one kind were marked chosen, the later one would
        // stand here, while both entries would still say "chosen".
        if (facts.Chosen != 0) (*chosen)[kind] = facts.TrackNumber;
        const std::string language = TrackString(info, position, MKV_TRACK_STRING_LANGUAGE);
        if (facts.TrackType == MKV_TRACK_TYPE_VIDEO) {
            entry["width"] = facts.Width;
            entry["height"] = facts.Height;
            entry["display_width"] = facts.DisplayWidth;
            entry["display_height"] = facts.DisplayHeight;
            entry["frame_duration_ns"] = facts.FrameDuration;
            // The test avoids dividing by an unknown frame time of 0. For example, 41,708,333 ns
            // gives about 23.976.
            if (facts.FrameDuration > 0) entry["frames_per_second"] = kNanosecondsPerSecond / facts.FrameDuration;
            const Json picture = DescribePicture(facts);
            if (!picture.empty()) entry["picture"] = picture;
        } else if (facts.TrackType == MKV_TRACK_TYPE_AUDIO) {
            if (!language.empty()) entry["language"] = language;
            entry["channels"] = facts.Channels;
            entry["sampling_rate"] = facts.SamplingRate;
            entry["bit_depth"] = facts.BitDepth;
        } else {
            if (!language.empty()) entry["language"] = language;
            const std::string name = TrackString(info, position, MKV_TRACK_STRING_NAME);
            if (!name.empty()) entry["name"] = name;
        }
        const std::string bcp47 = TrackString(info, position, MKV_TRACK_STRING_LANGUAGE_BCP47);
        if (!bcp47.empty()) entry["language_bcp47"] = bcp47;
        AddFlags(facts.Flags, &entry);
        AddEntryFields(info, position, facts, &entry);
        entry["playable"] = facts.Playable != 0;
        // The reason is written exactly when "playable" is false, and PrintText reads it under the
        // same condition.
        if (facts.Playable == 0) entry["reason"] = TrackString(info, position, MKV_TRACK_STRING_REASON);
        tracks.push_back(entry);
    }
    return tracks;
}

// Pairs the name with the GUID itself, so that a type named "unknown" can still be identified.
Json GuidEntry(const GUID& guid, const std::string& name) { return Json{{"name", name}, {"guid", GuidText(guid)}}; }

Json DescribeMediaType(const AM_MEDIA_TYPE& type) {
    Json entry;
    entry["major_type"] = GuidEntry(type.majortype, MajorTypeName(type.majortype));
    entry["subtype"] = GuidEntry(type.subtype, SubtypeName(type.subtype));
    entry["format_type"] = GuidEntry(type.formattype, FormatTypeName(type.formattype));
    // The size as the media type states it, kept beside the decoded fields so that a block too
    // short to decode still shows how long it was.
    entry["format_size"] = type.cbFormat;
    entry["format"] = FormatFields(type);
    return entry;
}

Json DescribePin(CSplitterGraph& graph, size_t index) {
    Json pin;
    pin["name"] = graph.OutputName(index);
    IPin* output = graph.OutputPin(index);
    CMediaType connected;
    AM_MEDIA_TYPE connection = {};
    // The call fails on a pin that is not connected, which is an ordinary outcome here: the pin's
    // offered types are still listed, with none marked as connected.
    const bool isConnected = SUCCEEDED(output->ConnectionMediaType(&connection));
    if (isConnected) {
        connected = connection;
        // Frees the format block that ConnectionMediaType allocated. The copy in connected has to
        // be taken before this, since it is needed for the comparisons below.
        FreeMediaType(connection);
    }
    Json types = Json::array();
    ComPtr<IEnumMediaTypes> offered;
    if (SUCCEEDED(output->EnumMediaTypes(offered.GetAddressOf()))) {
        AM_MEDIA_TYPE* type = nullptr;
        // Fetches one type per call until the enumerator returns something other than S_OK, which
        // covers both the end of the list and an error.
        while (offered->Next(1, &type, nullptr) == S_OK && type != nullptr) {
            Json entry = DescribeMediaType(*type);
            // Without isConnected, an offered type would be compared with an empty CMediaType that
            // no connection produced.
            entry["connected"] = isConnected && CMediaType(*type) == connected;
            types.push_back(entry);
            // Each type from the enumerator belongs to this loop and is freed here, format block
            // included, once its entry has been built. Clearing the pointer afterwards keeps a
            // freed address from passing the loop's null test.
            DeleteMediaType(type);
            type = nullptr;
        }
    }
    pin["media_types"] = types;
    return pin;
}

// The text form: one line per fact, the format fields as "name value".
std::string FieldText(const Json& value) {
    // Strings are handled before the dump at the end, which would put them in quotes.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        std::string text;
        // Works through nested arrays by calling itself and joins the items with spaces: [1, 2, 3]
        // becomes "1 2 3".
        for (const Json& item : value) text += (text.empty() ? "" : " ") + FieldText(item);
        return text;
    }
    if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
    return value.dump();
}

// "zlib of frames, then header stripping of frames and codec private".
std::string EncodingsText(const Json& encodings) {
    std::string text;
    for (const Json& encoding : encodings) {
        std::string scope;
        for (const Json& part : encoding["scope"]) scope += (scope.empty() ? "" : " and ") + part.get<std::string>();
        // Encryption and unknown types have no "algorithm", so their type stands in, as in
        // "encryption of frames".
        const std::string what = encoding.contains("algorithm") ? encoding["algorithm"].get<std::string>()
                                                                : encoding["type"].get<std::string>();
        text += (text.empty() ? "" : ", then ") + what + " of " + (scope.empty() ? "nothing" : scope);
    }
    return "encoded: " + text;
}

// Reading a key that is missing through a const Json reference is undefined in this library. Keys
// that DescribeFile may leave out are therefore tested with contains first, and the others have to
// be present even when their value is null.
void PrintText(const Json& info) {
    std::printf("file        %s\n", info["file"].get<std::string>().c_str());
    std::printf("size        %lld bytes\n", info["size"].get<long long>());
    if (info["duration_seconds"].is_null()) {
        std::printf("duration    unknown\n");
    } else {
        std::printf("duration    %.3f s\n", info["duration_seconds"].get<double>());
    }
    std::printf("cue index   %s\n", info["cues"].get<bool>() ? "yes" : "no");
    const Json& settings = info["settings"];
    // Joins a list with commas and prints "none" for an empty one, so that the settings line has
    // no blank in it.
    auto listText = [](const Json& list) {
        std::string text;
        for (const Json& item : list) text += (text.empty() ? "" : ",") + item.get<std::string>();
        return text.empty() ? std::string("none") : text;
    };
    std::printf("settings    audio languages %s, subtitle languages %s, subtitle mode %s, WebM %s\n",
                listText(settings["audio_languages"]).c_str(), listText(settings["subtitle_languages"]).c_str(),
                settings["subtitle_mode"].get<std::string>().c_str(), settings["open_webm"].get<bool>() ? "opened" : "refused");
    PrintContent(info["content"]);
    std::printf("tracks\n");
    for (const Json& track : info["tracks"]) {
        const std::string kind = track["kind"];
        std::string codec = track["codec"].get<std::string>();
        if (track.contains("codec_id")) codec += " (" + track["codec_id"].get<std::string>() + ")";
        // parts takes a copy of codec here, so text added to codec later shows only in the line
        // for tracks that were left out, which prints codec itself.
        std::vector<std::string> parts = {codec};
        if (track["index"].is_null()) {
            // Left out by the header scan: only what the entry says, and why.
            if (track.contains("content_encodings")) codec += ", " + EncodingsText(track["content_encodings"]);
            std::printf("  %-8s -  track %-3llu %s, not playable: %s\n", kind.c_str(),
                        track["track_number"].get<unsigned long long>(), codec.c_str(),
                        track["reason"].get<std::string>().c_str());
            continue;
        }
        // One buffer serves several parts: push_back copies its text into a string before the next
        // snprintf overwrites it. Longer text would be cut at 127 characters.
        char text[128];
        if (kind == "video") {
            std::snprintf(text, sizeof(text), "%dx%d (display %dx%d)", track["width"].get<int>(), track["height"].get<int>(),
                          track["display_width"].get<int>(), track["display_height"].get<int>());
            parts.push_back(text);
            // Nanoseconds to milliseconds: 40,000,000 prints as "frame 40.000 ms".
            std::snprintf(text, sizeof(text), "frame %.3f ms", track["frame_duration_ns"].get<double>() / 1e6);
            parts.push_back(text);
        } else if (kind == "audio") {
            std::snprintf(text, sizeof(text), "%d ch, %d Hz, %d bit", track["channels"].get<int>(), track["sampling_rate"].get<int>(),
                          track["bit_depth"].get<int>());
            parts.push_back(text);
        }
        if (track.contains("language")) parts.push_back(track["language"].get<std::string>());
        if (track.contains("language_bcp47")) parts.push_back("BCP 47 " + track["language_bcp47"].get<std::string>());
        if (track.contains("name")) parts.push_back("\"" + track["name"].get<std::string>() + "\"");
        // Can be read without a test because the entries lacking "default" have left the loop at
        // the continue above.
        if (track["default"].get<bool>()) parts.push_back("default");
        if (track.contains("flags")) {
            for (const Json& flag : track["flags"]) parts.push_back(flag.get<std::string>());
        }
        if (track.contains("content_encodings")) parts.push_back(EncodingsText(track["content_encodings"]));
        if (!track["playable"].get<bool>()) parts.push_back("not playable: " + track["reason"].get<std::string>());
        // Joined only now, so a part that was not added leaves no stray comma behind.
        std::string line;
        for (const std::string& part : parts) line += (line.empty() ? "" : ", ") + part;
        std::printf("  %-8s %d  track %-3d %s%s\n", kind.c_str(), track["index"].get<int>(), track["track_number"].get<int>(),
                    line.c_str(), track["chosen"].get<bool>() ? "  [chosen]" : "");
        if (track.contains("picture")) PrintPicture(track["picture"]);
    }
    std::printf("chosen by\n");
    // An ordered_json object yields its keys in the order they were written: video, audio,
    // subtitle. When there was no file information the object is empty and only the heading is
    // printed.
    for (const auto& kind : info["chosen_by"].items()) {
        const Json& rule = kind.value();
        // The joined language text is a temporary that lives until the end of this whole printf
        // statement, so its c_str stays valid for the call. Moving the pointer into a variable
        // first would leave it dangling.
        std::printf("  %-8s %s%s\n", kind.key().c_str(), rule["rule"].get<std::string>().c_str(),
                    rule.contains("language") ? (" (" + rule["language"].get<std::string>() + ")").c_str() : "");
    }
    std::printf("pins\n");
    for (const Json& pin : info["pins"]) {
        std::printf("  %s\n", pin["name"].get<std::string>().c_str());
        for (const Json& type : pin["media_types"]) {
            std::printf("    media type%s\n", type["connected"].get<bool>() ? " (connected)" : "");
            for (const char* key : {"major_type", "subtype", "format_type"}) {
                std::printf("      %-20s %s %s\n", key, type[key]["name"].get<std::string>().c_str(),
                            type[key]["guid"].get<std::string>().c_str());
            }
            std::printf("      %-20s %u bytes\n", "format_size", type["format_size"].get<unsigned>());
            // Prints whatever fields the format block produced, by their own names, so a new field
            // in FormatFields needs no change here.
            for (const auto& field : type["format"].items()) {
                std::printf("      %-20s %s\n", field.key().c_str(), FieldText(field.value()).c_str());
            }
        }
    }
    if (info.contains("timeline")) PrintTimeline(info["timeline"]);
    PrintChapters(info["chapters"]);
    PrintStreams(info["streams"]);
    if (info.contains("attachments")) PrintAttachments(info["attachments"]);
}

}  // namespace

// Needs a session that is already open, with the edition already selected if one is wanted.
// Sections are added in the order they appear in the JSON output.
nlohmann::ordered_json DescribeFile(SplitterSession& session, const std::string& path) {
    Json info;
    ComPtr<IMKVFileInfo> fileInfo = session.FileInfo();
    MKV_FILE_FACTS facts = {};
    facts.cbSize = sizeof facts;
    // A failed call could leave facts half filled, so it is cleared as a whole: the file then
    // shows no cue index and a null segment size.
    if (!fileInfo || FAILED(fileInfo->GetFileFacts(&facts))) facts = {};
    info["file"] = path;
    info["size"] = session.FileLength();
    // The duration a player reads through IMediaSeeking; 0 is unknown.
    LONGLONG duration = 0;
    ComPtr<IMediaSeeking> seeking;
    seeking.Attach(session.Graph().Seeking());
    if (seeking.Get() == nullptr || FAILED(seeking->GetDuration(&duration))) duration = 0;
    // Seconds are for reading and the 100 ns count beside them is exact. Both are null for an
    // unknown duration, which PrintText tests before it formats a number.
    info["duration_seconds"] = duration > 0 ? Json(duration / kUnitsPerSecond) : Json(nullptr);
    info["duration_100ns"] = duration > 0 ? Json(duration) : Json(nullptr);
    info["cues"] = facts.HasCues != 0;
    info["segment_data_start"] = facts.SegmentDataStart;
    info["segment_size"] = facts.SegmentSize > 0 ? Json(facts.SegmentSize) : Json(nullptr);
    // Filled with nulls beforehand so that the three keys are present, in this order, even for a
    // file without, say, subtitles.
    Json chosen = {{"video", nullptr}, {"audio", nullptr}, {"subtitle", nullptr}};
    // Without file information the tracks become an empty array and chosen keeps its nulls, so the
    // readers of both need no special case.
    info["tracks"] = fileInfo ? DescribeTracks(fileInfo.Get(), &chosen) : Json::array();
    info["chosen"] = chosen;
    info["chosen_by"] = fileInfo ? DescribeChoice(fileInfo.Get()) : Json::object();
    info["settings"] = DescribeSettings(session.Graph().Splitter());
    Json pins = Json::array();
    for (size_t index = 0; index < session.Graph().OutputCount(); ++index) pins.push_back(DescribePin(session.Graph(), index));
    info["pins"] = pins;
    info["content"] = DescribeContent(session.Graph().Splitter());
    // Only files with editions show them, so that the others read as before.
    const Json timeline = DescribeTimeline(session.Graph().Splitter());
    if (!timeline.is_null()) info["timeline"] = timeline;
    // Reads "duration_seconds" back from info, so this has to stay below the line that sets it.
    info["chapters"] = DescribeChapters(session.Graph().Splitter(), info["duration_seconds"]);
    info["streams"] = DescribeStreams(session.Graph().Splitter());
    // Only files with attachments show them, so that the others read as before.
    const Json attachments = DescribeAttachments(session.Graph().Splitter());
    if (!attachments.empty()) info["attachments"] = attachments;
    return info;
}

// Opens, describes, prints, and only then judges the file: a truncated one still gets its full
// description but ends with an error status.
int RunInfo(const InfoOptions& options) {
    SplitterSession session;
    std::string problem;
    // The order matters: an edition is selected only if Open succeeded. options.Edition is tested
    // for presence, not value, so edition 0 is selected like any other. Either step leaves its
    // message in problem.
    if (!session.Open(options.Path, options.Settings.GraphOptions(), &problem) ||
        (options.Edition && !session.SelectEdition(*options.Edition, &problem))) {
        ReportProblem(options.Path, problem);
        return kExitError;
    }
    const Json info = DescribeFile(session, options.Path);
    if (options.Json) {
        // A path that is not UTF-8 must not stop the output.
        std::fputs((info.dump(2, ' ', false, Json::error_handler_t::replace) + "\n").c_str(), stdout);
    } else {
        PrintText(info);
    }
    // stdout may be buffered, so it is flushed before a problem is reported; where both streams go
    // to one place, the description then comes first.
    std::fflush(stdout);
    // What the header shows of a cut file; a cut inside a Cluster shows only when played.
    const std::string truncation = session.SegmentTruncation();
    if (!truncation.empty()) {
        ReportProblem(options.Path, "truncated: " + truncation);
        return kExitError;
    }
    return kExitOk;
}

}  // namespace QuorTool
