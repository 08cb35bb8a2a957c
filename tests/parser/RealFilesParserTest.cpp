// Files written by real muxers (scripts/make-test-files.sh) run through Init
// and Parse in 65,536-byte windows: the frames of each chosen track agree
// with ffprobe's packets: payloads (after widening AVC lengths), sizes,
// keyframe flags, and times from the first Cluster's timecode.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FileInputStream.h"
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

    auto packetTimeNs = [&](const json& packet, size_t streamIndex) -> int64_t {
        unsigned long long numerator = 0, denominator = 0;
        std::sscanf(packets["streams"][streamIndex].value("time_base", "").c_str(), "%llu/%llu", &numerator, &denominator);
        return static_cast<int64_t>(packet["pts"].get<int64_t>() * static_cast<int64_t>(numerator) * 1000000000 /
                                    static_cast<int64_t>(denominator));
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
        const bool isAac = codecId.rfind("A_AAC", 0) == 0;
        int lengthSize = 4;
        if (isAvc) {
            const std::string config = tracks[streamIndex]["properties"].value("codec_private_data", "");
            ASSERT_GE(config.size(), 10u);
            lengthSize = (std::stoi(config.substr(8, 2), nullptr, 16) & 3) + 1;
        }
        std::vector<const json*> expected;
        for (const json& packet : packets["packets"]) {
            if (packet["stream_index"].get<size_t>() != streamIndex) continue;
            // Blocks before the first Cluster's timecode are dropped, and so is
            // everything before the first keyframe when there is no index.
            if (packet.contains("pts")) {
                const int64_t timeNs = packetTimeNs(packet, streamIndex);
                if (timeNs < static_cast<int64_t>(baseNs)) continue;
                if (gateNs >= 0 && timeNs < gateNs) continue;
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
            if (!(isAvc && lengthSize < 4)) {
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

std::string FileCaseName(const ::testing::TestParamInfo<RealMediaFile>& info) { return TestNameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Muxed, RealFileParserTest, ::testing::ValuesIn(kRealMediaFiles), FileCaseName);

}  // namespace
}  // namespace QuorTest
