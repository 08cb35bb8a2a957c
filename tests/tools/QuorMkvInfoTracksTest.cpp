// info on a file that holds a track of every sort: played ones with their
// CodecID and ContentEncodings, ones the splitter leaves out with the
// reason, and the format blocks of today's codecs decoded on the pins.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "MatroskaWriter.h"
#include "ParserTestTracks.h"
#include "ToolProcess.h"
#include "ZlibStream.h"

namespace QuorTest {
namespace {

using Json = nlohmann::ordered_json;

// Matroska counts TimecodeScale in nanoseconds, so one tick is a millisecond here and the Duration
// of 1000.0 below means one second.
constexpr uint64_t kMillisecondScale = 1000000;

// Takes the track by value, so the caller's entry is left alone, and replaces its whole encoding
// list with the one given. That is why the JSON test expects one entry of order 0 for these
// tracks.
TrackEntryFields Encoded(TrackEntryFields track, ContentEncodingFields encoding) {
    track.ContentEncodings = {encoding};
    return track;
}

// 1 HEVC; 2 AC-3, zlib; 3 PCM 24-bit 6 channels, flagged default; 4 MLP;
// 5 DTS, bzlib; 6 PCM of 12 bits; 7 UTF-8 subtitles, header stripping;
// 8 a complex track; 9 AAC, encrypted.
std::string WriteEveryKindOfTrack() {
    // Starts from the zlib encoding and changes the algorithm alone, to 1, Matroska's number for
    // bzlib. The track then differs from a playable zlib one in nothing but the method.
    ContentEncodingFields bzlib = ZlibEncoding();
    bzlib.CompressionAlgorithm = 1;
    // An encryption encoding without a compression part. The JSON test relies on this: its entry
    // for track 9 has a type and a scope but no algorithm.
    ContentEncodingFields encrypted;
    encrypted.Type = 1;
    encrypted.HasCompression = false;
    encrypted.HasEncryption = true;
    // Built as an ordinary MPEG-2 video track and then given another TrackType. The codec stays
    // recognisable, so the reason expected for leaving it out is the track type and not the codec.
    TrackEntryFields complex = VideoTrack(8, "V_MPEG2");
    complex.TrackType = kTrackTypeComplex;
    // The order is the file order, and track number N stands at position N - 1. The tests index
    // the JSON by position, so a track put in the middle shifts their expectations, such as the
    // chosen positions 0, 2 and 6.
    const std::vector<TrackEntryFields> tracks = {
        HevcTrack(1, 4, 1280, 720),
        Encoded(SoundTrack(2, "A_AC3", 48000, 2), ZlibEncoding()),
        Flagged(PcmTrack(3, "A_PCM/INT/LIT", 24, 6), 1),
        AudioTrack(4, "A_MLP"),
        Encoded(SoundTrack(5, "A_DTS", 48000, 6), bzlib),
        PcmTrack(6, "A_PCM/INT/LIT", 12),
        Encoded(SubtitleTrack(7), HeaderStrippingEncoding({0x3C, 0x69})),
        complex,
        Encoded(SoundTrack(9, "A_AAC", 48000, 2), encrypted),
    };
    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    InfoFields info;
    info.TimecodeScale = kMillisecondScale;
    info.Duration = FloatValue{1000.0, 8};
    file.Add(InfoElement(info), "Info");
    file.Add(TracksElement(tracks), "Tracks");
    ClusterBuilder cluster;
    cluster.SetTimecode(0);
    // The payload is a four-byte length of 2 followed by a unit of two bytes, the length-prefixed
    // form that HEVC has in Matroska. Blocks exist for tracks 1 to 3; the other tracks are
    // TrackEntries without data.
    cluster.AddSimpleBlock(1, 0, kKeyframeFlag, {0, 0, 0, 2, 0x26, 0x01});
    // The payload has to be a real zlib stream because track 2 declares zlib for its frames.
    cluster.AddSimpleBlock(2, 0, kKeyframeFlag, ZlibCompress({0x0B, 0x77, 0x01, 0x02}));
    // A sample of 24 bits takes 3 bytes, times 6 channels makes 18 bytes, so 36 zero bytes are two
    // whole sample frames of silence.
    cluster.AddSimpleBlock(3, 0, kKeyframeFlag, Bytes(36, 0));
    file.Add(cluster.Finish(), "Cluster");
    file.EndSegment();
    const Bytes bytes = file.Build();
    const std::string path = ScratchPath("every-kind-of-track.mkv");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Holds the one file that the tests of this suite share. It is written once before the first test
// and the tests only read it, so they can run in any order or alone.
class InfoTracksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Path = new std::string(WriteEveryKindOfTrack()); }
    static void TearDownTestSuite() {
        // The file goes first, since its path is needed for that. The pointer is then cleared, and
        // a repeated run of the suite starts again with a newly written file.
        std::remove(Path->c_str());
        delete Path;
        Path = nullptr;
    }
    static std::string* Path;
};
std::string* InfoTracksTest::Path = nullptr;

TEST_F(InfoTracksTest, JsonListsEveryTrackEntryWithItsCodecIdEncodingsAndReason) {
    const ToolRun run = RunQuorMkv({"info", *Path, "--json"});
    ASSERT_FALSE(run.TimedOut);
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    // With exceptions turned off, malformed output comes back as a discarded value, which the next
    // line turns into a failure showing the first 200 characters of the output.
    const Json info = Json::parse(run.Stdout, nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << run.Stdout.substr(0, 200);
    ASSERT_EQ(info["tracks"].size(), 9u);

    // One row for each TrackEntry, in file order. Index counts within a kind and skips tracks that
    // have none: the audio tracks 2, 3 and 6 get 0, 1 and 2, while 4, 5 and 9 get null. Track 6
    // shows that a track can have an index and still not be playable.
    const struct {
        uint64_t TrackNumber;
        const char* Kind;
        const char* Codec;
        const char* CodecId;
        bool Playable;
        const char* Reason;  // null when playable
        Json Index;           // null when left out
    } expected[] = {
        {1, "video", "HEVC", "V_MPEGH/ISO/HEVC", true, nullptr, 0},
        {2, "audio", "AC-3", "A_AC3", true, nullptr, 0},
        {3, "audio", "PCM", "A_PCM/INT/LIT", true, nullptr, 1},
        {4, "audio", "MLP", "A_MLP", false, "MLP has no DirectShow media type", nullptr},
        {5, "audio", "DTS", "A_DTS", false, "bzlib compression is not supported", nullptr},
        {6, "audio", "PCM", "A_PCM/INT/LIT", false, "no media type can be built from its codec data or sample format", 2},
        {7, "subtitle", "text (UTF-8)", "S_TEXT/UTF8", true, nullptr, 0},
        {8, "complex", "MPEG-2 video", "V_MPEG2", false, "track type 3 is not video, audio or subtitles", nullptr},
        {9, "audio", "AAC", "A_AAC", false, "the track is encrypted", nullptr},
    };
    for (size_t position = 0; position < 9; ++position) {
        const Json& track = info["tracks"][position];
        SCOPED_TRACE(track.dump());
        EXPECT_EQ(track["track_number"].get<uint64_t>(), expected[position].TrackNumber);
        EXPECT_EQ(track["kind"], expected[position].Kind);
        EXPECT_EQ(track["codec"], expected[position].Codec);
        EXPECT_EQ(track["codec_id"], expected[position].CodecId);
        EXPECT_EQ(track["playable"].get<bool>(), expected[position].Playable);
        // The row's nullptr becomes a JSON null, so a track left out must print "index": null, not
        // drop the key. The reason is the opposite: its key must be absent when the track plays.
        EXPECT_EQ(track["index"], expected[position].Index);
        if (expected[position].Reason != nullptr) {
            EXPECT_EQ(track["reason"], expected[position].Reason);
        } else {
            EXPECT_FALSE(track.contains("reason"));
        }
        // One track per kind is chosen: tracks 1, 3 and 7. Track 3 wins over the earlier AC-3
        // track 2 because it is the audio track flagged default.
        EXPECT_EQ(track["chosen"].get<bool>(), position == 0 || position == 2 || position == 6);
    }
    // Compared as parsed JSON, so spacing does not matter. The order of the keys does, because
    // ordered_json keeps an object as a sequence of pairs.
    EXPECT_EQ(info["tracks"][1]["content_encodings"],
              Json::parse(R"([{"order": 0, "type": "compression", "algorithm": "zlib", "scope": ["frames"]}])"));
    // stripped_bytes is the length of the header given to the encoding, the two bytes 0x3C and
    // 0x69.
    EXPECT_EQ(info["tracks"][6]["content_encodings"],
              Json::parse(R"([{"order": 0, "type": "compression", "algorithm": "header stripping",
                               "stripped_bytes": 2, "scope": ["frames"]}])"));
    EXPECT_FALSE(info["tracks"][2].contains("content_encodings"));
    // A track left out shows its encodings too.
    EXPECT_EQ(info["tracks"][4]["content_encodings"],
              Json::parse(R"([{"order": 0, "type": "compression", "algorithm": "bzlib", "scope": ["frames"]}])"));
    EXPECT_EQ(info["tracks"][8]["content_encodings"], Json::parse(R"([{"order": 0, "type": "encryption", "scope": ["frames"]}])"));
    // IAMStreamSelect lists only what can be delivered: not the tracks left
    // out, nor the PCM of 12 bits, for which no type can be built. Without a
    // Language each is Matroska's default, English.
    const struct {
        unsigned Group;
        bool Enabled;
        const char* Name;
    } streams[] = {{0, true, "English, HEVC 1280x720"},
                   {1, false, "English, AC-3 stereo"},
                   {1, true, "English, PCM 5.1"},
                   {2, true, "English, UTF-8 text"}};
    // Nine tracks less 4, 5, 8 and 9, which are left out, and less 6 leave four streams. The
    // assertion stops the test here because the loop indexes both lists.
    ASSERT_EQ(info["streams"].size(), std::size(streams)) << info["streams"].dump();
    for (size_t index = 0; index < std::size(streams); ++index) {
        const Json& stream = info["streams"][index];
        SCOPED_TRACE(stream.dump());
        EXPECT_EQ(stream["group"].get<unsigned>(), streams[index].Group);
        EXPECT_EQ(stream["enabled"].get<bool>(), streams[index].Enabled);
        EXPECT_EQ(stream["lcid"].get<unsigned>(), 0x0409u);
        EXPECT_EQ(stream["name"], streams[index].Name);
    }
}

TEST_F(InfoTracksTest, ThePinsBlocksOfTodaysCodecsAreDecoded) {
    const ToolRun run = RunQuorMkv({"info", *Path, "--json"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const Json info = Json::parse(run.Stdout, nullptr, false);
    ASSERT_FALSE(info.is_discarded());
    std::map<std::string, Json> pins;
    // Keeps the first media type offered by each pin, under the pin's name, as the block to
    // examine.
    for (const Json& pin : info["pins"]) pins[pin["name"]] = pin["media_types"][0];

    const Json& video = pins["Video"];
    EXPECT_EQ(video["subtype"]["name"], "MEDIASUBTYPE_HVC1");
    // The first field is the FourCC read as a little-endian number: the bytes 48 56 43 31 spell
    // HVC1. The rest is the fixed tail of GUIDs made from a FourCC.
    EXPECT_EQ(video["subtype"]["guid"], "{31435648-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(video["format"]["compression"], "HVC1");
    EXPECT_EQ(video["format"]["profile"], 1);
    EXPECT_EQ(video["format"]["level"], 93);
    EXPECT_EQ(video["format"]["flags"], 4);
    EXPECT_EQ(video["format"]["sequence_header_size"], 15);
    EXPECT_EQ(video["format"]["aspect_ratio"], "1280:720");

    // This pin carries the chosen track 3, so the values below follow from 24-bit PCM with 6
    // channels and not from the AC-3 track.
    const Json& audio = pins["Audio"];
    EXPECT_EQ(audio["subtype"]["name"], "MEDIASUBTYPE_PCM");
    // A WAVEFORMATEX of 18 bytes plus the 22 extra bytes that make it a WAVEFORMATEXTENSIBLE,
    // which is also what the tag 0xFFFE says.
    EXPECT_EQ(audio["format_size"], 40);
    const Json& wave = audio["format"];
    EXPECT_EQ(wave["format_tag"], "0xFFFE");
    EXPECT_EQ(wave["channels"], 6);
    // 48000 frames a second times the block alignment of 18 bytes.
    EXPECT_EQ(wave["avg_bytes_per_sec"], 864000);
    EXPECT_EQ(wave["block_align"], 18);
    EXPECT_EQ(wave["extra_size"], 22);
    EXPECT_EQ(wave["valid_bits_per_sample"], 24);
    // Six low bits set, one speaker for each of the six channels of 5.1.
    EXPECT_EQ(wave["channel_mask"], "0x003F");
    EXPECT_EQ(wave["sub_format"]["name"], "KSDATAFORMAT_SUBTYPE_PCM");
    EXPECT_EQ(wave["sub_format"]["guid"], "{00000001-0000-0010-8000-00AA00389B71}");
}

TEST_F(InfoTracksTest, TextShowsTheCodecIdBesideTheCodecAndWhyATrackIsLeftOut) {
    const ToolRun run = RunQuorMkv({"info", *Path});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const std::string& text = run.Stdout;
    // Each text begins and ends with a newline, so it must match a whole output line and not a
    // part of one. The dash stands where the JSON has a null index; track 6 keeps its 2 although
    // it cannot be played.
    for (const char* line : {
             "\n  video    0  track 1   HEVC (V_MPEGH/ISO/HEVC), 1280x720 (display 1280x720), frame 33.367 ms  [chosen]\n",
             "\n  audio    0  track 2   AC-3 (A_AC3), 2 ch, 48000 Hz, 0 bit, encoded: zlib of frames\n",
             "\n  audio    -  track 4   MLP (A_MLP), not playable: MLP has no DirectShow media type\n",
             "\n  audio    -  track 5   DTS (A_DTS), encoded: bzlib of frames, not playable: bzlib compression is not "
             "supported\n",
             "\n  audio    2  track 6   PCM (A_PCM/INT/LIT), 2 ch, 48000 Hz, 12 bit, not playable: no media type can be "
             "built from its codec data or sample format\n",
             "\n  subtitle 0  track 7   text (UTF-8) (S_TEXT/UTF8), encoded: header stripping of frames  [chosen]\n",
             "\n  complex  -  track 8   MPEG-2 video (V_MPEG2), not playable: track type 3 is not video, audio or "
             "subtitles\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

}  // namespace
}  // namespace QuorTest
