// Files written by real muxers (scripts/make-test-files.sh) run through Init
// and Parse in 65,536-byte windows: the frames of each chosen track agree
// with ffprobe's packets: payloads (after widening AVC lengths; big-endian
// PCM swapped, against the same samples that ffmpeg stored little-endian
// beside them), sizes, keyframe flags, and times from the first Cluster's
// timecode. The media types of each pin, byte for byte, against format
// blocks written out here by offset from mkvmerge's reading of the track.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FileInputStream.h"
#include "FormatBytes.h"
#include "Md5.h"
#include "ParserTestFile.h"
#include "RealMediaFiles.h"

namespace QuorTest {
namespace {

using nlohmann::json;

const std::string kMediaDirectory = QUOR_MEDIA_DIR;
constexpr uint64_t kNanosecondsPerUnit = 100;
// ffprobe times the frames of a lace in whole milliseconds of its own
// interpolation; ours adds truncated frame lengths. Two milliseconds cover both.
constexpr REFERENCE_TIME kInterpolationTolerance = 20000;


class RealFileParserTest : public ::testing::TestWithParam<RealMediaFile> {};

TEST_P(RealFileParserTest, ChosenTracksMatchFfprobe) {
    const std::string path = kMediaDirectory + "/" + GetParam().Name;
    const std::string stem = path.substr(0, path.size() - 4);
    const json mkvmerge = ReadJsonFile(stem + ".mkvmerge.json");
    const json packets = ReadJsonFile(stem + ".packets.json");
    ASSERT_TRUE(mkvmerge.is_object() && packets.is_object()) << "no references for " << path;

    std::ifstream input(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);
    QuorMP::FileInputStream stream(path);
    ASSERT_EQ(parser.Init(&stream), S_OK);
    const int64_t first = parser.GetFirstClusterPos();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(FeedParser(parser, bytes.data() + first, bytes.size() - static_cast<size_t>(first),
                           CMKVParser::kInputBufferSize));

    const uint64_t scale = parser.GetDemux()->GetTimecodeScale();
    const uint64_t baseNs = parser.GetBaseTimecode() * scale;
    const bool hasCues = parser.GetDemux()->HasCues();
    const json& tracks = mkvmerge["tracks"];
    struct Chosen {
        int32_t Track;
        RecordingStream* Stream;
    };
    const Chosen chosen[] = {{parser.GetVideoTrack(), notify.Stream(u"Video")},
                             {parser.GetAudioTrack(), notify.Stream(u"Audio")},
                             {parser.GetSubtitleTrack(), notify.Stream(u"~Subtitle")}};

    // Without cues nothing is delivered before the first video keyframe's time.
    int64_t gateNs = -1;
    size_t videoStream = tracks.size();
    for (size_t index = 0; index < tracks.size(); ++index) {
        if (tracks[index]["properties"]["number"].get<int32_t>() == parser.GetVideoTrack()) videoStream = index;
    }

    // FFmpeg moves a track's packets earlier by its CodecDelay (Opus has one),
    // rounded to the stream's time base; the splitter keeps the block times.
    auto packetTimeNs = [&](const json& packet, size_t streamIndex) -> int64_t {
        unsigned long long numerator = 0, denominator = 0;
        std::sscanf(packets["streams"][streamIndex].value("time_base", "").c_str(), "%llu/%llu", &numerator, &denominator);
        const int64_t second = static_cast<int64_t>(numerator) * 1000000000;
        const int64_t delayNs = tracks[streamIndex]["properties"].value("codec_delay", int64_t{0});
        const int64_t delay = (delayNs * static_cast<int64_t>(denominator) + second / 2) / second;
        return static_cast<int64_t>((packet["pts"].get<int64_t>() + delay) * second / static_cast<int64_t>(denominator));
    };
    if (!hasCues && videoStream < tracks.size()) {
        for (const json& packet : packets["packets"]) {
            if (packet["stream_index"].get<size_t>() != videoStream) continue;
            if (packet.value("flags", "").find('K') != std::string::npos && packet.contains("pts")) {
                gateNs = packetTimeNs(packet, videoStream);
                break;
            }
        }
    }

    for (const Chosen& kind : chosen) {
        if (kind.Stream == nullptr) continue;
        SCOPED_TRACE("track " + std::to_string(kind.Track));
        size_t streamIndex = tracks.size();
        for (size_t index = 0; index < tracks.size(); ++index) {
            if (tracks[index]["properties"]["number"].get<int32_t>() == kind.Track) streamIndex = index;
        }
        ASSERT_LT(streamIndex, tracks.size());
        const std::string codecId = tracks[streamIndex]["properties"]["codec_id"].get<std::string>();
        const bool isAvc = codecId == "V_MPEG4/ISO/AVC";
        const bool isHevc = codecId == "V_MPEGH/ISO/HEVC";
        const bool isAac = codecId.rfind("A_AAC", 0) == 0;
        int lengthSize = 4;
        if (isAvc || isHevc) {
            // The length size sits in byte 4 of an AVC record, byte 21 of an HEVC one.
            const size_t lengthByte = isAvc ? 4 : 21;
            const std::string config = tracks[streamIndex]["properties"].value("codec_private_data", "");
            ASSERT_GE(config.size(), 2 * lengthByte + 2);
            lengthSize = (std::stoi(config.substr(2 * lengthByte, 2), nullptr, 16) & 3) + 1;
        }
        // Both muxers store HEVC with 4-byte lengths, so every HEVC frame is compared.
        if (isHevc) {
            EXPECT_EQ(lengthSize, 4);
        }
        // Big-endian PCM is delivered swapped: its reference is the track of
        // the same samples stored little-endian.
        size_t referenceIndex = streamIndex;
        const bool isBigEndianPcm = codecId == "A_PCM/INT/BIG";
        if (isBigEndianPcm) {
            for (size_t index = 0; index < tracks.size(); ++index) {
                if (tracks[index]["properties"]["codec_id"] == "A_PCM/INT/LIT") referenceIndex = index;
            }
            ASSERT_NE(referenceIndex, streamIndex) << "no little-endian twin of the big-endian track";
        }
        std::vector<const json*> expected;
        for (const json& packet : packets["packets"]) {
            if (packet["stream_index"].get<size_t>() != referenceIndex) continue;
            // Blocks before the first Cluster's timecode are dropped but for
            // audio whose decoder needs priming (an encoder's priming frame of
            // AAC, Opus or Vorbis, which goes out with its negative time), and
            // so is everything else before the first keyframe when there is
            // no index.
            if (packet.contains("pts")) {
                const int64_t timeNs = packetTimeNs(packet, streamIndex);
                const bool beforeBase = timeNs < static_cast<int64_t>(baseNs);
                const bool primes = isAac || codecId == "A_OPUS" || codecId == "A_VORBIS";
                if (beforeBase && (kind.Stream != notify.Stream(u"Audio") || !primes)) continue;
                if (!beforeBase && gateNs >= 0 && timeNs < gateNs) continue;
            }
            expected.push_back(&packet);
        }
        const auto& frames = kind.Stream->Frames;
        ASSERT_EQ(frames.size(), expected.size()) << codecId;
        for (size_t index = 0; index < frames.size(); ++index) {
            SCOPED_TRACE("frame " + std::to_string(index));
            const json& packet = *expected[index];
            const std::vector<uint8_t>& payload = frames[index].Data;
            EXPECT_EQ(frames[index].TrackNumber, kind.Track);
            // ffprobe hashes the file's bytes: frames with shorter NAL lengths
            // differ from them by design and are not compared here.
            if (!((isAvc || isHevc) && lengthSize < 4)) {
                ASSERT_EQ(static_cast<int>(payload.size()), std::stoi(packet["size"].get<std::string>()));
                ASSERT_EQ("MD5:" + Md5::HexDigest(payload.data(), payload.size()), packet["data_hash"].get<std::string>());
            }
            // Only a block's first frame carries the flag; video is never laced.
            if (kind.Stream == notify.Stream(u"Video")) {
                EXPECT_EQ(frames[index].IsKeyframe, packet.value("flags", "").find('K') != std::string::npos);
            }
            if (frames[index].HasTime && packet.contains("pts")) {
                const REFERENCE_TIME expectedTime =
                    (packetTimeNs(packet, streamIndex) - static_cast<int64_t>(baseNs)) / static_cast<int64_t>(kNanosecondsPerUnit) -
                    (gateNs >= 0 ? (gateNs - static_cast<int64_t>(baseNs)) / static_cast<int64_t>(kNanosecondsPerUnit) : 0);
                if (isAac) {
                    EXPECT_NEAR(static_cast<double>(frames[index].Start), static_cast<double>(expectedTime),
                                static_cast<double>(kInterpolationTolerance));
                } else {
                    EXPECT_EQ(frames[index].Start, expectedTime);
                }
            }
        }
    }
}

// ------------------------------------------------------------- media types

const std::string kVideoMajor = "{73646976-0000-0010-8000-00AA00389B71}";
const std::string kAudioMajor = "{73647561-0000-0010-8000-00AA00389B71}";
const std::string kFormatMpeg2Video = "{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}";
const std::string kFormatVideoInfo2 = "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}";
const std::string kFormatWaveFormatEx = "{05589F81-C356-11CE-BF01-00AA0055595A}";
// A FourCC or wave tag as the first field of the base GUID {XXXXXXXX-0000-0010-8000-00AA00389B71}.
std::string BaseGuid(uint32_t code) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-0000-0010-8000-00AA00389B71}", code);
    return text;
}
uint32_t FourCC(const char* code) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) | static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}
// The base GUID's bytes as a format block stores them (Data1 to Data3 little-endian).
std::vector<uint8_t> BaseGuidBytes(uint32_t code) {
    std::vector<uint8_t> bytes{0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    for (int byte = 0; byte < 4; ++byte) bytes[static_cast<size_t>(byte)] = static_cast<uint8_t>(code >> (8 * byte));
    return bytes;
}

struct ExpectedType {
    std::string Major, Subtype, Format;
    std::vector<uint8_t> Block;
};

// The Media Foundation value (mfobjects.h) a Colour code stands for, from a
// table of the codes the test files carry; a code the table lacks fails the
// test, so that a new file comes with its expectation.
uint32_t MediaFoundationValue(const std::map<uint32_t, uint32_t>& values, const json& properties, const char* key,
                              uint32_t absent) {
    const uint32_t code = properties.value(key, absent);
    const auto found = values.find(code);
    if (found == values.end()) {
        ADD_FAILURE() << key << " " << code << " has no expected value here";
        return 0;
    }
    return found->second;
}

// dwControlFlags as mkvmerge reports the Colour: AMCONTROL_USED (1) and
// AMCONTROL_COLORINFO_PRESENT (0x80), and DXVA_ExtendedFormat's fields in
// Microsoft's layout: chroma siting from bit 8, nominal range from 12,
// transfer matrix from 15, primaries from 22, transfer function from 27.
uint32_t ExpectedControlFlags(const json& properties) {
    if (!properties.contains("color_range") && !properties.contains("color_matrix_coefficients") &&
        !properties.contains("color_primaries") && !properties.contains("color_transfer_characteristics"))
        return 0;
    // H.273 code: value; 2 is "unspecified", Matroska's default.
    const uint32_t matrix = MediaFoundationValue({{0, 0}, {1, 1}, {2, 0}, {6, 2}, {9, 4}}, properties,
                                                 "color_matrix_coefficients", 2);
    const uint32_t range = MediaFoundationValue({{0, 0}, {1, 2}, {2, 1}}, properties, "color_range", 0);
    const uint32_t primaries = MediaFoundationValue({{1, 2}, {2, 0}, {6, 5}, {9, 9}}, properties, "color_primaries", 2);
    const uint32_t transfer = MediaFoundationValue({{1, 5}, {2, 0}, {6, 5}, {16, 15}, {18, 16}}, properties,
                                                   "color_transfer_characteristics", 2);
    uint32_t siting = 0;
    if (properties.contains("chroma_siting")) {
        int horizontal = 0, vertical = 0;
        std::sscanf(properties["chroma_siting"].get<std::string>().c_str(), "%d,%d", &horizontal, &vertical);
        // Vertically aligned planes, and cosited where the siting is collocated (1).
        if (horizontal > 0 && vertical > 0) siting = 1 | (horizontal == 1 ? 4 : 0) | (vertical == 1 ? 2 : 0);
    }
    const uint32_t fields = siting << 8 | range << 12 | matrix << 15 | primaries << 22 | transfer << 27;
    return fields == 0 ? 0 : (0x81 | fields);
}

// VIDEOINFOHEADER2: rcSource at 0, rcTarget at 16, AvgTimePerFrame at 40,
// dwInterlaceFlags at 48, the picture aspect at 56 and 60, dwControlFlags at
// 64, bmiHeader at 72 (biSize, biWidth, biHeight, biCompression at 88).
ExpectedBlock VideoInfoHeader2(size_t size, const json& properties, const char* compression) {
    int width = 0, height = 0, displayWidth = 0, displayHeight = 0;
    std::sscanf(properties["pixel_dimensions"].get<std::string>().c_str(), "%dx%d", &width, &height);
    // mkvmerge reports the pixel size when the file has no display size, as Matroska says.
    std::sscanf(properties["display_dimensions"].get<std::string>().c_str(), "%dx%d", &displayWidth, &displayHeight);
    const int64_t defaultDuration = properties.value("default_duration", int64_t{0});
    ExpectedBlock block(size);
    block.U32(8, width).U32(12, height).U64(40, (defaultDuration + 50) / 100);
    block.U32(56, displayWidth).U32(60, displayHeight);
    block.U32(64, ExpectedControlFlags(properties));
    if (properties.contains("cropping")) {
        int left = 0, top = 0, right = 0, bottom = 0;
        std::sscanf(properties["cropping"].get<std::string>().c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom);
        for (size_t rect : {size_t{0}, size_t{16}}) block.U32(rect, left).U32(rect + 4, top).U32(rect + 8, width - right).U32(rect + 12, height - bottom);
    }
    // AMINTERLACE_IsInterlaced | FieldPatBothRegular | DisplayModeBobOrWeave, and Field1First for top first.
    const int fieldOrder = properties.value("field_order", 2);
    if (fieldOrder == 1 || fieldOrder == 14) block.U32(48, 0xA5);
    if (fieldOrder == 6 || fieldOrder == 9) block.U32(48, 0xA1);
    block.U32(72, 40).U32(76, width).U32(80, height).U32(88, FourCC(compression));
    return block;
}

// WAVEFORMATEX: wFormatTag 0, nChannels 2, nSamplesPerSec 4, nAvgBytesPerSec
// 8, nBlockAlign 12, wBitsPerSample 14, cbSize 16; WAVEFORMATEXTENSIBLE adds
// wValidBitsPerSample 18, dwChannelMask 20, SubFormat 24.
ExpectedBlock WaveFormat(size_t size, uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t extraSize) {
    ExpectedBlock block(size);
    block.U16(0, tag).U16(2, channels).U32(4, rate).U16(14, bits).U16(16, extraSize);
    return block;
}

// The type each of today's codecs is offered in, from the names of the
// Windows SDK; nullopt for the codecs before them.
std::optional<ExpectedType> TodaysType(const json& properties) {
    const std::string codecId = properties["codec_id"].get<std::string>();
    const std::vector<uint8_t> codecPrivate = FromHex(properties.value("codec_private_data", ""));
    const uint32_t channels = properties.value("audio_channels", 0u);
    const uint32_t rate = properties.value("audio_sampling_frequency", 0u);
    const uint32_t bits = properties.value("audio_bits_per_sample", 0u);
    if (codecId == "V_MPEGH/ISO/HEVC") {
        // MPEG2VIDEOINFO: VIDEOINFOHEADER2, dwStartTimeCode 112, cbSequenceHeader
        // 116, dwProfile 120, dwLevel 124, dwFlags 128, dwSequenceHeader 132.
        const std::vector<uint8_t> units = HevcNalUnits(codecPrivate);
        ExpectedBlock block = VideoInfoHeader2(136 + units.size(), properties, "HVC1");
        block.U32(116, units.size()).U32(120, codecPrivate.at(1) & 0x1F).U32(124, codecPrivate.at(12));
        block.U32(128, 4).Raw(132, units);
        return ExpectedType{kVideoMajor, BaseGuid(FourCC("HVC1")), kFormatMpeg2Video, block.Bytes};
    }
    const struct {
        const char* CodecId;
        const char* FourCC;
    } kVideoInfo2Codecs[] = {{"V_AV1", "AV01"}, {"V_VP9", "VP90"}, {"V_VP8", "VP80"}};
    for (const auto& codec : kVideoInfo2Codecs) {
        if (codecId != codec.CodecId) continue;
        ExpectedBlock block = VideoInfoHeader2(112 + codecPrivate.size(), properties, codec.FourCC);
        block.Raw(112, codecPrivate);
        return ExpectedType{kVideoMajor, BaseGuid(FourCC(codec.FourCC)), kFormatVideoInfo2, block.Bytes};
    }
    constexpr uint32_t kOpusTag = 0x704F, kFlacTag = 0xF1AC;
    if (codecId == "A_OPUS" || codecId == "A_FLAC") {
        const bool opus = codecId == "A_OPUS";
        // Opus decodes at 48 kHz whatever the track says.
        ExpectedBlock block = WaveFormat(18 + codecPrivate.size(), opus ? kOpusTag : kFlacTag, channels, opus ? 48000 : rate,
                                         bits, codecPrivate.size());
        block.Raw(18, codecPrivate);
        return ExpectedType{kAudioMajor, BaseGuid(opus ? kOpusTag : kFlacTag), kFormatWaveFormatEx, block.Bytes};
    }
    if (codecId == "A_EAC3") {
        return ExpectedType{kAudioMajor, "{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}", kFormatWaveFormatEx,
                            WaveFormat(18, 0, channels, rate, bits, 0).Bytes};
    }
    if (codecId.rfind("A_PCM/", 0) == 0) {
        constexpr uint32_t kPcmTag = 1, kFloatTag = 3, kExtensibleTag = 0xFFFE, kExtensibleSize = 22;
        const uint32_t sampleFormat = codecId == "A_PCM/FLOAT/IEEE" ? kFloatTag : kPcmTag;
        const uint32_t blockAlign = channels * bits / 8;
        const bool extensible = channels > 2 || bits > 16;
        ExpectedBlock block = WaveFormat(extensible ? 18 + kExtensibleSize : 18, extensible ? kExtensibleTag : sampleFormat,
                                         channels, rate, bits, extensible ? kExtensibleSize : 0);
        block.U32(8, rate * blockAlign).U16(12, blockAlign);
        if (extensible) {
            // The speaker masks of ksmedia.h: stereo, and 5.1 (front, centre, LFE, back).
            const uint32_t mask = channels == 2 ? 0x3 : channels == 6 ? 0x3F : 0;
            block.U16(18, bits).U32(20, mask).Raw(24, BaseGuidBytes(sampleFormat));
        }
        return ExpectedType{kAudioMajor, BaseGuid(sampleFormat), kFormatWaveFormatEx, block.Bytes};
    }
    return std::nullopt;
}

TEST_P(RealFileParserTest, OfferedTypesAreTheBlocksWrittenOutHere) {
    const std::string path = kMediaDirectory + "/" + GetParam().Name;
    const json mkvmerge = ReadJsonFile(path.substr(0, path.size() - 4) + ".mkvmerge.json");
    ASSERT_TRUE(mkvmerge.is_object());
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);
    QuorMP::FileInputStream stream(path);
    ASSERT_EQ(parser.Init(&stream), S_OK);
    const struct {
        const char16_t* Pin;
        int32_t Track;
    } pins[] = {{u"Video", parser.GetVideoTrack()}, {u"Audio", parser.GetAudioTrack()}, {u"~Subtitle", parser.GetSubtitleTrack()}};
    for (const auto& pin : pins) {
        RecordingStream* recorded = notify.Stream(pin.Pin);
        if (recorded == nullptr) continue;
        const json* properties = nullptr;
        for (const json& track : mkvmerge["tracks"]) {
            if (track["properties"]["number"].get<int32_t>() == pin.Track) properties = &track["properties"];
        }
        ASSERT_NE(properties, nullptr) << "track " << pin.Track;
        SCOPED_TRACE("track " + std::to_string(pin.Track) + " " + (*properties)["codec_id"].get<std::string>());
        ASSERT_FALSE(recorded->OfferedTypes.empty());
        const CMediaType& offered = recorded->OfferedTypes.front();
        const std::vector<uint8_t> block = FormatOf(offered);
        if (std::optional<ExpectedType> expected = TodaysType(*properties)) {
            EXPECT_EQ(GuidText(offered.majortype), expected->Major);
            EXPECT_EQ(GuidText(offered.subtype), expected->Subtype);
            EXPECT_EQ(GuidText(offered.formattype), expected->Format);
            ASSERT_EQ(block.size(), expected->Block.size());
            for (size_t offset = 0; offset < block.size(); ++offset) {
                ASSERT_EQ(block[offset], expected->Block[offset]) << "at offset " << offset;
            }
        } else if (GuidText(offered.formattype) == kFormatWaveFormatEx) {
            // The codecs before them: a WAVEFORMATEX says how many channels at what
            // rate, Matroska's defaults for absent elements, as mkvmerge reads them.
            ASSERT_GE(block.size(), 8u);
            EXPECT_EQ(block[2] | block[3] << 8, (*properties)["audio_channels"].get<int>());
            EXPECT_EQ(static_cast<uint32_t>(block[4] | block[5] << 8 | block[6] << 16) | static_cast<uint32_t>(block[7]) << 24,
                      (*properties)["audio_sampling_frequency"].get<uint32_t>());
        }
    }
}

// Parsed in place under the parser's window limit, or with every block that
// spans windows collected, a file delivers the same samples, with the same
// calls around them (discontinuities, media types).
TEST_P(RealFileParserTest, DeliveriesDoNotDependOnTheWindowLimit) {
    const std::string path = kMediaDirectory + "/" + GetParam().Name;
    std::ifstream input(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    struct Delivered {
        std::vector<std::vector<DeliveredFrame>> Frames;
        std::vector<std::vector<std::string>> Calls;
    };
    // nullopt keeps the limit the parser sets.
    auto play = [&](size_t windowSize, std::optional<uint64_t> windowLimit) {
        RecordingNotify notify;
        CMKVParser parser(&notify, nullptr);
        QuorMP::FileInputStream stream(path);
        Delivered delivered;
        EXPECT_EQ(parser.Init(&stream), S_OK);
        if (windowLimit) parser.GetDemux()->SetWindowLimit(*windowLimit);
        const int64_t first = parser.GetFirstClusterPos();
        EXPECT_GT(first, 0);
        if (first <= 0) return delivered;
        EXPECT_TRUE(FeedParser(parser, bytes.data() + first, bytes.size() - static_cast<size_t>(first), windowSize));
        for (const char16_t* name : {u"Video", u"Audio", u"~Subtitle"}) {
            const RecordingStream* recorded = notify.Stream(name);
            delivered.Frames.push_back(recorded != nullptr ? recorded->Frames : std::vector<DeliveredFrame>{});
            delivered.Calls.push_back(recorded != nullptr ? recorded->Calls : std::vector<std::string>{});
        }
        return delivered;
    };
    const Delivered inPlace = play(CMKVParser::kInputBufferSize, std::nullopt);
    ASSERT_EQ(inPlace.Frames.size(), 3u);
    for (size_t windowSize : {size_t{CMKVParser::kInputBufferSize}, size_t{4099}}) {
        SCOPED_TRACE("windows of " + std::to_string(windowSize) + ", every block collected");
        const Delivered collected = play(windowSize, 0);
        ASSERT_EQ(collected.Frames.size(), 3u);
        for (size_t stream = 0; stream < 3; ++stream) {
            SCOPED_TRACE("stream " + std::to_string(stream));
            EXPECT_EQ(collected.Calls[stream], inPlace.Calls[stream]);
            ASSERT_EQ(collected.Frames[stream].size(), inPlace.Frames[stream].size());
            for (size_t index = 0; index < inPlace.Frames[stream].size(); ++index) {
                const DeliveredFrame& expected = inPlace.Frames[stream][index];
                const DeliveredFrame& actual = collected.Frames[stream][index];
                ASSERT_EQ(actual.Data, expected.Data) << "frame " << index;
                ASSERT_EQ(actual.Start, expected.Start) << "frame " << index;
                ASSERT_EQ(actual.Duration, expected.Duration) << "frame " << index;
                ASSERT_EQ(actual.HasTime, expected.HasTime) << "frame " << index;
                ASSERT_EQ(actual.IsKeyframe, expected.IsKeyframe) << "frame " << index;
                ASSERT_EQ(actual.TrackNumber, expected.TrackNumber) << "frame " << index;
            }
        }
    }
}

std::string FileCaseName(const ::testing::TestParamInfo<RealMediaFile>& info) { return TestNameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Muxed, RealFileParserTest, ::testing::ValuesIn(kRealMediaFiles), FileCaseName);

}  // namespace
}  // namespace QuorTest
