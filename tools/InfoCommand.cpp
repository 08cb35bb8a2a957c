#include "InfoCommand.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CMKVParser.h"
#include "CMKVStreamSelect.h"
#include "ComPtr.h"
#include "FormatFields.h"
#include "MediaTypeBuilders.h"
#include "MediaTypeNames.h"
#include "PlayerInterfaces.h"
#include "SplitterSession.h"
#include "TextEncoding.h"
#include "ToolReport.h"

namespace QuorTool {

namespace {

using Json = nlohmann::ordered_json;

constexpr double kNanosecondsPerSecond = 1e9;
constexpr double kUnitsPerSecond = 1e7;

const char* KindName(int32_t kind) {
    switch (kind) {
    case MKV_TRACK_VIDEO: return "video";
    case MKV_TRACK_AUDIO: return "audio";
    case MKV_TRACK_SUBTITLE: return "subtitle";
    default: return "unknown";
    }
}

const char* CodecName(int32_t codec) {
    switch (codec) {
    case MKV_CODEC_MPEG1: return "MPEG-1 video";
    case MKV_CODEC_MPEG2: return "MPEG-2 video";
    case MKV_CODEC_MPEG4_ASP: return "MPEG-4 ASP";
    case MKV_CODEC_AVC: return "AVC";
    case MKV_CODEC_MPEG_AUDIO: return "MPEG audio";
    case MKV_CODEC_AC3: return "AC-3";
    case MKV_CODEC_DTS: return "DTS";
    case MKV_CODEC_AAC: return "AAC";
    case MKV_CODEC_VFW: return "VFW";
    case MKV_CODEC_VORBIS: return "Vorbis";
    case MKV_CODEC_TEXT_ASCII: return "text (ASCII)";
    case MKV_CODEC_TEXT_UTF8: return "text (UTF-8)";
    case MKV_CODEC_TEXT_SSA: return "SSA";
    case MKV_CODEC_TEXT_ASS: return "ASS";
    case MKV_CODEC_TEXT_USF: return "USF";
    case MKV_CODEC_HEVC: return "HEVC";
    case MKV_CODEC_AV1: return "AV1";
    case MKV_CODEC_VP9: return "VP9";
    case MKV_CODEC_VP8: return "VP8";
    case MKV_CODEC_OPUS: return "Opus";
    case MKV_CODEC_FLAC: return "FLAC";
    case MKV_CODEC_EAC3: return "E-AC-3";
    case MKV_CODEC_PCM: return "PCM";
    case MKV_CODEC_ACM: return "ACM";
    case MKV_CODEC_TRUEHD: return "TrueHD";
    case MKV_CODEC_ALAC: return "ALAC";
    case MKV_CODEC_THEORA: return "Theora";
    case MKV_CODEC_MJPEG: return "MJPEG";
    case MKV_CODEC_MSMPEG4V3: return "MS-MPEG4 v3";
    case MKV_CODEC_PGS: return "PGS";
    case MKV_CODEC_VOBSUB: return "VobSub";
    case MKV_CODEC_WEBVTT: return "WebVTT";
    default: return "unknown";
    }
}

// The kind of a TrackEntry the splitter left out, from its TrackType.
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
    default: return "unknown";
    }
}

// What a CodecID of a track left out names, so that a user sees "TrueHD"
// beside "A_TRUEHD"; "unknown" for an ID outside the table.
std::string CodecIdName(const std::string& codecId) {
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
    for (const auto& entry : kNames) {
        if (codecId.rfind(entry.Prefix, 0) == 0) return entry.Name;
    }
    return "unknown";
}

Json DescribeEncoding(const ContentEncodingInfo& encoding) {
    Json entry;
    entry["order"] = encoding.Order;
    if (encoding.Type == kEncodingTypeEncryption) {
        entry["type"] = "encryption";
    } else if (encoding.Type == kEncodingTypeCompression) {
        entry["type"] = "compression";
        switch (encoding.CompressionAlgorithm) {
        case kCompressionZlib: entry["algorithm"] = "zlib"; break;
        case kCompressionBzlib: entry["algorithm"] = "bzlib"; break;
        case kCompressionLzo1x: entry["algorithm"] = "lzo1x"; break;
        case kCompressionHeaderStripping:
            entry["algorithm"] = "header stripping";
            entry["stripped_bytes"] = encoding.CompressionSettings.size();
            break;
        default: entry["algorithm"] = "unknown (" + std::to_string(encoding.CompressionAlgorithm) + ")"; break;
        }
    } else {
        entry["type"] = "unknown (" + std::to_string(encoding.Type) + ")";
    }
    // ContentEncodingScope's bits: the frames, the CodecPrivate, the next encoding.
    constexpr uint64_t kScopeNextEncoding = 4;
    Json scope = Json::array();
    if (encoding.Scope & kEncodingScopeFrames) scope.push_back("frames");
    if (encoding.Scope & kEncodingScopeCodecPrivate) scope.push_back("codec private");
    if (encoding.Scope & kScopeNextEncoding) scope.push_back("next encoding");
    entry["scope"] = scope;
    return entry;
}

// Whether the splitter can describe the track to a decoder: the builders
// run on a copy, since the AAC one completes the record it is given.
bool HasMediaType(const TrackInfo& track) {
    TrackInfo copy = track;
    CMediaType type;
    switch (track.Kind) {
    case MKV_TRACK_VIDEO: return SUCCEEDED(BuildVideoMediaType(&type, &copy.Video, copy.Codec));
    case MKV_TRACK_AUDIO: return SUCCEEDED(BuildAudioMediaType(copy.Codec, &type, &copy.Audio));
    case MKV_TRACK_SUBTITLE: return SUCCEEDED(BuildSubtitleMediaType(copy.Codec, &type, &copy.Subtitle));
    default: return false;
    }
}

std::string Language(const char* language) { return std::string(language, strnlen(language, 4)); }

// The TrackNumber the parser delivers for the kind; -1 when none.
int32_t ChosenTrackNumber(const CMKVParser& parser, int32_t kind) {
    switch (kind) {
    case MKV_TRACK_VIDEO: return parser.GetVideoTrack();
    case MKV_TRACK_AUDIO: return parser.GetAudioTrack();
    case MKV_TRACK_SUBTITLE: return parser.GetSubtitleTrack();
    default: return -1;
    }
}

// What every TrackEntry shows as the header holds it: its CodecID and its ContentEncodings.
void AddEntryFields(const TrackEntryDescription& description, Json* entry) {
    (*entry)["codec_id"] = description.CodecId;
    if (description.Encodings.empty()) return;
    Json encodings = Json::array();
    for (const ContentEncodingInfo& encoding : description.Encodings) encodings.push_back(DescribeEncoding(encoding));
    (*entry)["content_encodings"] = encodings;
}

// The track flags of Matroska v4 that are set, in words, as "flags".
void AddFlags(const TrackLabel& label, Json* entry) {
    const std::vector<std::string> words = CMKVStreamSelect::FlagWords(label);
    if (!words.empty()) (*entry)["flags"] = words;
}

// Which rule chose each kind's track, and the language that decided it.
Json DescribeChoice(const CMKVParser& parser) {
    const TrackChoice& choice = parser.GetTrackChoice();
    auto rule = [](ChoiceRule chosenBy, const std::string& match) {
        Json entry;
        entry["rule"] = TrackChooser::RuleName(chosenBy);
        if (!match.empty()) entry["language"] = match;
        return entry;
    };
    return Json{{"video", rule(choice.VideoRule, std::string())},
                {"audio", rule(choice.AudioRule, choice.AudioMatch)},
                {"subtitle", rule(choice.SubtitleRule, choice.SubtitleMatch)}};
}

// A TrackEntry the splitter left out: what the header says of it, and why.
Json DescribeLeftOut(const TrackEntryDescription& description) {
    Json entry;
    entry["kind"] = TrackTypeName(description.TrackType);
    entry["index"] = nullptr;  // not selectable
    entry["track_number"] = description.TrackNumber;
    entry["codec"] = CodecIdName(description.CodecId);
    AddEntryFields(description, &entry);
    entry["chosen"] = false;
    entry["playable"] = false;
    entry["reason"] = description.Reason.empty() ? "not readable" : description.Reason;
    return entry;
}

Json DescribeTracks(const CMKVParser& parser, Json* chosen) {
    Json tracks = Json::array();
    const TrackList* records = parser.GetTrackRecords();
    if (records == nullptr) return tracks;
    const std::vector<TrackEntryDescription>& descriptions = parser.GetDemux()->GetTrackEntries();
    // The usable entries are the records, in the same order; the others go between them.
    size_t nextDescription = 0;
    auto leftOutUntilUsable = [&] {
        while (nextDescription < descriptions.size() && !descriptions[nextDescription].Usable) {
            tracks.push_back(DescribeLeftOut(descriptions[nextDescription++]));
        }
    };
    int32_t indexOfKind[3] = {0, 0, 0};
    bool chosenSeen[3] = {false, false, false};
    for (int32_t position = 0; position < records->Count; ++position) {
        leftOutUntilUsable();
        const TrackEntryDescription* description =
            nextDescription < descriptions.size() ? &descriptions[nextDescription++] : nullptr;
        const TrackInfo& track = *records->ItemAt(position);
        if (track.Kind < MKV_TRACK_AUDIO || track.Kind > MKV_TRACK_SUBTITLE) continue;
        Json entry;
        entry["kind"] = KindName(track.Kind);
        // Audio and subtitle tracks are chosen by this index (--audio-track, --subtitle-track).
        entry["index"] = indexOfKind[track.Kind]++;
        entry["track_number"] = track.TrackNumber;
        entry["codec"] = CodecName(track.Codec);
        entry["default"] = track.IsDefault != 0;
        // The parser delivers the first track of the kind with the chosen number.
        const bool isChosen = !chosenSeen[track.Kind] && ChosenTrackNumber(parser, track.Kind) == track.TrackNumber;
        chosenSeen[track.Kind] = chosenSeen[track.Kind] || isChosen;
        entry["chosen"] = isChosen;
        if (isChosen) (*chosen)[KindName(track.Kind)] = track.TrackNumber;
        if (track.Kind == MKV_TRACK_VIDEO) {
            const VideoTrackInfo& video = track.Video;
            entry["width"] = video.Width;
            entry["height"] = video.Height;
            entry["display_width"] = video.DisplayWidth;
            entry["display_height"] = video.DisplayHeight;
            entry["frame_duration_ns"] = video.DefaultDuration;
            if (video.DefaultDuration > 0) entry["frames_per_second"] = kNanosecondsPerSecond / video.DefaultDuration;
        } else if (track.Kind == MKV_TRACK_AUDIO) {
            const AudioTrackInfo& audio = track.Audio;
            if (audio.Language[0] != 0) entry["language"] = Language(audio.Language);
            entry["channels"] = audio.Channels;
            entry["sampling_rate"] = audio.SamplingRate;
            entry["bit_depth"] = audio.BitDepth;
        } else {
            const SubtitleTrackInfo& subtitle = track.Subtitle;
            if (subtitle.Language[0] != 0) entry["language"] = Language(subtitle.Language);
            char16_t name[kTrackNameCapacity];
            std::memcpy(name, subtitle.Name, sizeof name);
            name[kTrackNameCapacity - 1] = 0;
            if (name[0] != 0) entry["name"] = QuorHost::ToUtf8(reinterpret_cast<LPCWSTR>(name));
        }
        if (const TrackLabel* label = parser.GetDemux()->GetMetadata().FindTrackLabel(static_cast<uint32_t>(track.TrackNumber))) {
            if (!label->LanguageBcp47.empty()) entry["language_bcp47"] = label->LanguageBcp47;
            AddFlags(*label, &entry);
        }
        if (description != nullptr) AddEntryFields(*description, &entry);
        const bool playable = HasMediaType(track);
        entry["playable"] = playable;
        if (!playable) entry["reason"] = "no media type can be built from its codec data or sample format";
        tracks.push_back(entry);
    }
    leftOutUntilUsable();
    return tracks;
}

Json GuidEntry(const GUID& guid, const std::string& name) { return Json{{"name", name}, {"guid", GuidText(guid)}}; }

Json DescribeMediaType(const AM_MEDIA_TYPE& type) {
    Json entry;
    entry["major_type"] = GuidEntry(type.majortype, MajorTypeName(type.majortype));
    entry["subtype"] = GuidEntry(type.subtype, SubtypeName(type.subtype));
    entry["format_type"] = GuidEntry(type.formattype, FormatTypeName(type.formattype));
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
    const bool isConnected = SUCCEEDED(output->ConnectionMediaType(&connection));
    if (isConnected) {
        connected = connection;
        FreeMediaType(connection);
    }
    Json types = Json::array();
    ComPtr<IEnumMediaTypes> offered;
    if (SUCCEEDED(output->EnumMediaTypes(offered.GetAddressOf()))) {
        AM_MEDIA_TYPE* type = nullptr;
        while (offered->Next(1, &type, nullptr) == S_OK && type != nullptr) {
            Json entry = DescribeMediaType(*type);
            entry["connected"] = isConnected && CMediaType(*type) == connected;
            types.push_back(entry);
            DeleteMediaType(type);
            type = nullptr;
        }
    }
    pin["media_types"] = types;
    return pin;
}

// The text form: one line per fact, the format fields as "name value".
std::string FieldText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array()) {
        std::string text;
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
        const std::string what = encoding.contains("algorithm") ? encoding["algorithm"].get<std::string>()
                                                                : encoding["type"].get<std::string>();
        text += (text.empty() ? "" : ", then ") + what + " of " + (scope.empty() ? "nothing" : scope);
    }
    return "encoded: " + text;
}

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
        std::vector<std::string> parts = {codec};
        if (track["index"].is_null()) {
            // Left out by the header scan: only what the entry says, and why.
            if (track.contains("content_encodings")) codec += ", " + EncodingsText(track["content_encodings"]);
            std::printf("  %-8s -  track %-3llu %s, not playable: %s\n", kind.c_str(),
                        track["track_number"].get<unsigned long long>(), codec.c_str(),
                        track["reason"].get<std::string>().c_str());
            continue;
        }
        char text[128];
        if (kind == "video") {
            std::snprintf(text, sizeof(text), "%dx%d (display %dx%d)", track["width"].get<int>(), track["height"].get<int>(),
                          track["display_width"].get<int>(), track["display_height"].get<int>());
            parts.push_back(text);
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
        if (track["default"].get<bool>()) parts.push_back("default");
        if (track.contains("flags")) {
            for (const Json& flag : track["flags"]) parts.push_back(flag.get<std::string>());
        }
        if (track.contains("content_encodings")) parts.push_back(EncodingsText(track["content_encodings"]));
        if (!track["playable"].get<bool>()) parts.push_back("not playable: " + track["reason"].get<std::string>());
        std::string line;
        for (const std::string& part : parts) line += (line.empty() ? "" : ", ") + part;
        std::printf("  %-8s %d  track %-3d %s%s\n", kind.c_str(), track["index"].get<int>(), track["track_number"].get<int>(),
                    line.c_str(), track["chosen"].get<bool>() ? "  [chosen]" : "");
    }
    std::printf("chosen by\n");
    for (const auto& kind : info["chosen_by"].items()) {
        const Json& rule = kind.value();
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
            for (const auto& field : type["format"].items()) {
                std::printf("      %-20s %s\n", field.key().c_str(), FieldText(field.value()).c_str());
            }
        }
    }
    PrintChapters(info["chapters"]);
    PrintStreams(info["streams"]);
}

}  // namespace

nlohmann::ordered_json DescribeFile(SplitterSession& session, const std::string& path) {
    Json info;
    CMKVParser* parser = session.Parser();
    const MKVDemux* demux = parser->GetDemux();
    info["file"] = path;
    info["size"] = session.FileLength();
    // The duration a player reads through IMediaSeeking; 0 is unknown.
    LONGLONG duration = 0;
    ComPtr<IMediaSeeking> seeking;
    seeking.Attach(session.Graph().Seeking());
    if (seeking.Get() == nullptr || FAILED(seeking->GetDuration(&duration))) duration = 0;
    info["duration_seconds"] = duration > 0 ? Json(duration / kUnitsPerSecond) : Json(nullptr);
    info["duration_100ns"] = duration > 0 ? Json(duration) : Json(nullptr);
    info["cues"] = demux->HasCues();
    info["segment_data_start"] = demux->GetSegmentDataStart();
    info["segment_size"] = demux->GetSegmentSize() > 0 ? Json(demux->GetSegmentSize()) : Json(nullptr);
    Json chosen = {{"video", nullptr}, {"audio", nullptr}, {"subtitle", nullptr}};
    info["tracks"] = DescribeTracks(*parser, &chosen);
    info["chosen"] = chosen;
    info["chosen_by"] = DescribeChoice(*parser);
    info["settings"] = DescribeSettings(session.Graph().Splitter());
    Json pins = Json::array();
    for (size_t index = 0; index < session.Graph().OutputCount(); ++index) pins.push_back(DescribePin(session.Graph(), index));
    info["pins"] = pins;
    info["content"] = DescribeContent(session.Graph().Splitter());
    info["chapters"] = DescribeChapters(session.Graph().Splitter(), info["duration_seconds"]);
    info["streams"] = DescribeStreams(session.Graph().Splitter());
    return info;
}

int RunInfo(const InfoOptions& options) {
    SplitterSession session;
    std::string problem;
    if (!session.Open(options.Path, options.Settings.GraphOptions(), &problem)) {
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
