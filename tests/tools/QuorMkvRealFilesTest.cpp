// Every subcommand on every real-muxer file, the output read back: packets
// in its three forms against the test's own graph of the same file, and in
// TSV against ffprobe's packets of the chosen tracks; info against mkvmerge's
// reading of the file and the graph's pins; extract's payload files and
// bench's counts against the graph's sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Md5.h"
#include "PacketDump.h"
#include "ProbedFile.h"
#include "RealMediaFiles.h"
#include "ReferenceGraph.h"
#include "ToolFixtures.h"
#include "ToolProcess.h"

namespace QuorTest {
namespace {

using Json = nlohmann::json;

// A duration the index of Clusters finds (the last block's end, from its
// BlockDuration or its track's frame length) and ffprobe's (every packet's
// own length) may part by a frame: 50 ms, in 100 ns.
constexpr double kFrameTolerance = 500000;

// Writes the braced form with upper-case digits, which has to match the tool's text exactly since
// the tests compare strings. The result is 38 characters, so with the terminator it needs 39 of
// the buffer's 40 bytes. Data4 is split after its second byte, as the usual notation has it.
std::string GuidString(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(guid.Data1),
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// Reads the file whole and in binary, so no byte is translated before hashing. A file that cannot
// be opened reads as empty and gives the digest of no bytes.
std::string FileMd5(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function and not a string.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return QuorHost::Md5::HexDigest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Runs its tests once for each real file. SetUp plays the file through the test's own graph before
// every test, and the tests then compare one subcommand's output with what the sinks of that graph
// received.
class RealFileTest : public ::testing::TestWithParam<RealMediaFile> {
protected:
    void SetUp() override {
        Path = MediaPath(GetParam().Name);
        Reference = PlayInGraph(Path);
        // A fatal failure in SetUp keeps the test's body from running, so the bodies can rely on a
        // Reference that played without error.
        ASSERT_EQ(Reference.Failure, "");
    }

    // What a run's stderr must be: nothing, or for a cut file the one line
    // saying where its data end (the whole file length).
    void ExpectTruncationReport(const ToolRun& run) {
        // Uses EXPECT throughout, so the calling test goes on and compares the output too: a cut
        // file must still deliver what the graph delivers, although the tool ends with status 1.
        if (!GetParam().Truncated) {
            EXPECT_EQ(run.ExitStatus, 0);
            EXPECT_EQ(run.Stderr, "");
            return;
        }
        EXPECT_EQ(run.ExitStatus, 1);
        // Checks only the start of the line. For a file of 1000 bytes it must read "quor-mkv:
        // <path>: truncated: the data end at byte 1000, " and whatever follows the comma is left
        // open.
        const std::string begins = "quor-mkv: " + Path + ": truncated: the data end at byte " + std::to_string(FileSize(Path)) + ", ";
        EXPECT_EQ(run.Stderr.rfind(begins, 0), 0u) << run.Stderr;
        // One newline in all means a single report, with no second message after it.
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
    }

    std::string Path;
    ReferenceRun Reference;
};

TEST_P(RealFileTest, TsvPacketsAreTheGraphsDump) {
    const ToolRun run = RunQuorMkv({"packets", Path, "--format", "tsv"});
    ASSERT_FALSE(run.TimedOut);
    ExpectTruncationReport(run);
    // The dumps must agree byte for byte, so a change to the tool's TSV format has to be made in
    // the reference's dump as well.
    EXPECT_EQ(run.Stdout, Reference.Dump);

    // Read back: the format holds, and each pin's samples are the sinks' samples.
    std::vector<DumpLine> lines;
    // The parser returns the first fault as text, and an empty string means the dump is well
    // formed. Stopping on a fault matters because the loop below reads fields by number.
    ASSERT_EQ(ParsePacketDump(run.Stdout, &lines), "");
    for (const ReferencePin& pin : Reference.Pins) {
        SCOPED_TRACE(pin.Name);
        std::vector<std::string> digests;
        for (const DumpLine& line : lines) {
            // The fields of a sample line run: pin, event, start, stop, size, sync point,
            // discontinuity, preroll, MD5. Number 8 is therefore the payload's digest.
            if (line.Pin == pin.Name && line.Event == "sample") digests.push_back(line.Fields[8]);
        }
        // Must be fatal: the next line uses the same index for both lists.
        ASSERT_EQ(digests.size(), pin.Samples.size());
        for (size_t index = 0; index < digests.size(); ++index) EXPECT_EQ(digests[index], pin.Samples[index].PayloadMd5) << index;
    }
}

// The files whose chosen tracks ProbedFile knows: each pin's samples are its
// track's packets as ffprobe lists them, timed from the first Cluster. (Not
// the Opus files, which the model does not follow: ffprobe shifts ffmpeg's
// Opus packets by the CodecDelay, and on mkvmerge's file the counts differ.)
TEST(QuorMkvPacketsTest, TsvSamplesAreTheChosenTracksPacketsAsFfprobeListsThem) {
    // Not a parameterised test, so no reference graph is played here. The expected samples are
    // worked out from ffprobe's listing, which makes this a check of the tool against something
    // other than the splitter.
    for (const char* name : {"mpeg1_mp2_subtitles.mkv", "mpeg2_ac3_dts_nocues.mkv", "avc_aac_two_of_each.mkv",
                             "ffmpeg_avc_aac_file.mkv", "hevc10_flac.mkv", "ffmpeg_av1_eac3.mkv", "ffmpeg_vp8_pcm.mkv",
                             "pcm24_6ch.mkv", "ffmpeg_pcm_float.mkv", "avc_aac_two_of_each_zlib.mkv",
                             "chapters_mkvmerge.mkv", "chapters_ffmpeg.mkv",
                             "decode_mp2_stereo.mkv", "decode_mp2_mono.mkv", "decode_mp2_mono_mkvmerge.mkv",
                             "decode_mp3_stereo.mkv", "decode_mp3_mono.mkv", "decode_mp3_mono_mkvmerge.mkv",
                             "decode_cinepak.mkv", "decode_msvideo1.mkv", "decode_adpcm_ms.mkv", "decode_mpeg1_mp2.mkv",
                             "decode_adpcm_ima.mkv", "ffmpeg_theora_alac.mkv", "ffmpeg_mjpeg_truehd_webvtt.mkv",
                             "ffmpeg_msmpeg4v3_wma_vobsub.mkv", "bitmap_subtitles.mkv", "bitmap_subtitles_zlib.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = MediaPath(name);
        const ProbedFile file(path);
        ASSERT_EQ(file.Error(), "");
        // Asks the model for the samples of the chosen pins when play begins at the start of the
        // file. The result maps each pin's name to its packets in order.
        const auto expected = file.Deliver(file.ChosenPins(), file.FromTheStart());
        const ToolRun run = RunQuorMkv({"packets", path, "--format", "tsv"});
        ASSERT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitStatus, 0);
        std::vector<DumpLine> lines;
        ASSERT_EQ(ParsePacketDump(run.Stdout, &lines), "");
        // Holds pointers into `lines`, so that vector must not grow or go away while the map is in
        // use. It is filled completely before this point.
        std::map<std::string, std::vector<const DumpLine*>> samples;
        for (const DumpLine& line : lines) {
            if (line.Event == "sample") samples[line.Pin].push_back(&line);
        }
        ASSERT_EQ(samples.size(), expected.size());
        for (const auto& [pin, packets] : expected) {
            SCOPED_TRACE(pin);
            ASSERT_FALSE(packets.empty());
            // Indexing adds an empty list when the tool printed no sample for this pin. As the
            // expected packets were just found not to be empty, the size check below then fails,
            // and nothing is read out of range.
            const std::vector<const DumpLine*>& printed = samples[pin];
            ASSERT_EQ(printed.size(), packets.size());
            for (size_t index = 0; index < packets.size(); ++index) {
                SCOPED_TRACE("sample " + std::to_string(index));
                const ProbedSample& packet = packets[index];
                const std::vector<std::string>& fields = printed[index]->Fields;
                // A packet without a time must show a dash in both time fields, not a zero, which
                // would be a valid time.
                EXPECT_EQ(fields[2], packet.HasTime ? std::to_string(packet.Start) : "-");
                EXPECT_EQ(fields[3], packet.HasTime ? std::to_string(packet.Stop) : "-");
                EXPECT_EQ(fields[4], std::to_string(packet.Size));
                EXPECT_EQ(fields[5], packet.SyncPoint ? "1" : "0");
                // Play runs from the start without a seek, so the first sample of a pin carries
                // the discontinuity flag and the later ones do not.
                EXPECT_EQ(fields[6], index == 0 ? "1" : "0");
                EXPECT_EQ(fields[7], packet.Preroll ? "1" : "0");
                EXPECT_EQ(fields[8], packet.PayloadMd5);
            }
        }
    }
}

TEST_P(RealFileTest, JsonPacketsCarryEverySampleOfEveryPin) {
    const ToolRun run = RunQuorMkv({"packets", Path, "--format", "json"});
    ASSERT_FALSE(run.TimedOut);
    ExpectTruncationReport(run);
    // Parses without exceptions: output that is no JSON becomes a discarded value and fails on the
    // next line with its first characters shown.
    const Json output = Json::parse(run.Stdout, nullptr, false);
    ASSERT_FALSE(output.is_discarded()) << run.Stdout.substr(0, 200);
    EXPECT_EQ(output["file"], Path);
    // The pins are matched by position, so their number must agree before the loop indexes both
    // lists. The names are then compared to prove the same order.
    ASSERT_EQ(output["pins"].size(), Reference.Pins.size());
    for (size_t pinIndex = 0; pinIndex < Reference.Pins.size(); ++pinIndex) {
        const ReferencePin& pin = Reference.Pins[pinIndex];
        const Json& printed = output["pins"][pinIndex];
        SCOPED_TRACE(pin.Name);
        EXPECT_EQ(printed["name"], pin.Name);
        EXPECT_EQ(printed["bytes"].get<int64_t>(), pin.Bytes);
        std::vector<Json> samples;
        // The event list mixes samples with other events, such as the end of stream checked below,
        // so the samples are picked out before they are paired with the sinks' samples.
        for (const Json& event : printed["events"]) {
            if (event["event"] == "sample") samples.push_back(event);
        }
        ASSERT_EQ(samples.size(), pin.Samples.size());
        // The pin's own "samples" figure is compared as well as the number of sample events, so
        // the summary cannot drift from the list it sums up.
        EXPECT_EQ(printed["samples"].get<size_t>(), pin.Samples.size());
        for (size_t index = 0; index < samples.size(); ++index) {
            const SinkEvent& expected = pin.Samples[index];
            const Json& sample = samples[index];
            SCOPED_TRACE(index);
            EXPECT_EQ(sample["md5"], expected.PayloadMd5);
            EXPECT_EQ(sample["size"].get<long>(), expected.Size);
            // A sample without a time is written as null here, where the TSV form writes a dash.
            // Both branches are wrapped in Json so that the conditional has one type.
            EXPECT_EQ(sample["start"], expected.HasTime ? Json(expected.Start) : Json(nullptr));
            EXPECT_EQ(sample["stop"], expected.HasTime ? Json(expected.Stop) : Json(nullptr));
            EXPECT_EQ(sample["sync"].get<bool>(), expected.SyncPoint);
            EXPECT_EQ(sample["discont"].get<bool>(), expected.Discontinuity);
            EXPECT_EQ(sample["preroll"].get<bool>(), expected.Preroll);
        }
        // The end of stream must come last on every pin, on a cut file too, since this check does
        // not look at whether the file is truncated.
        EXPECT_EQ(printed["events"].back()["event"], "eos");
    }
}

TEST_P(RealFileTest, TextPacketsCountEachPinsSamples) {
    // No --format is given, so this covers the form the tool prints by default.
    const ToolRun run = RunQuorMkv({"packets", Path});
    ASSERT_FALSE(run.TimedOut);
    ExpectTruncationReport(run);
    for (const ReferencePin& pin : Reference.Pins) {
        SCOPED_TRACE(pin.Name);
        // A new stream for each pin, because every pin scans the whole output from its beginning
        // for its own lines.
        std::istringstream lines(run.Stdout);
        std::string line;
        size_t samples = 0;
        std::vector<std::string> digests;
        std::string total;
        // The pin's name becomes part of the pattern, and only its tilde, as in "~Subtitle", is
        // escaped. A name with another character that means something in a regular expression
        // would need escaping too. The one group captures the digest.
        const std::regex sampleLine("^" + std::regex_replace(pin.Name, std::regex("~"), "\\~") +
                                    " +sample .* md5 ([0-9a-f]{32})$");
        while (std::getline(lines, line)) {
            std::smatch match;
            if (std::regex_match(line, match, sampleLine)) {
                ++samples;
                digests.push_back(match[1]);
            }
            // A total line begins with the pin's name and a space. The search for " total " tells
            // it from the pin's sample lines, which begin the same way.
            if (line.rfind(pin.Name + " ", 0) == 0 && line.find(" total ") != std::string::npos) total = line;
        }
        EXPECT_EQ(samples, pin.Samples.size());
        // The count check above does not stop the test, so the loop stops at the shorter list and
        // a differing count still shows which digests agree.
        for (size_t index = 0; index < digests.size() && index < pin.Samples.size(); ++index) {
            EXPECT_EQ(digests[index], pin.Samples[index].PayloadMd5) << index;
        }
        // The space before the number keeps a count of 12 from being found inside 112. When no
        // total line was seen the string is empty and the check fails.
        EXPECT_NE(total.find(" " + std::to_string(pin.Samples.size()) + " samples, " + std::to_string(pin.Bytes) + " bytes"),
                  std::string::npos)
            << total;
    }
}

// The mkvmerge -J entry of the track with that TrackNumber; null when none.
const Json* MkvmergeTrack(const Json& mkvmerge, int trackNumber) {
    // Iterates by reference, because the address returned must be that of the entry inside the
    // caller's document. The pointer is valid as long as that document lives and is not changed.
    for (const Json& track : mkvmerge["tracks"]) {
        // An entry without a number reads as -1 and so matches no real track number.
        if (track["properties"].value("number", -1) == trackNumber) return &track;
    }
    return nullptr;
}

// The names info gives the codec IDs of the files.
const std::map<std::string, std::string> kCodecNames = {
    {"V_MPEG1", "MPEG-1 video"},        {"V_MPEG2", "MPEG-2 video"},       {"V_MPEG4/ISO/ASP", "MPEG-4 ASP"},
    {"V_MPEG4/ISO/AVC", "AVC"},         {"V_MS/VFW/FOURCC", "VFW"},        {"A_MPEG/L2", "MPEG audio"},
    {"A_MPEG/L3", "MPEG audio"},        {"A_AC3", "AC-3"},                 {"A_DTS", "DTS"},
    {"A_AAC", "AAC"},                   {"A_VORBIS", "Vorbis"},            {"S_TEXT/UTF8", "text (UTF-8)"},
    {"S_TEXT/SSA", "SSA"},              {"S_TEXT/ASS", "ASS"},             {"S_TEXT/USF", "USF"},
    {"V_MPEGH/ISO/HEVC", "HEVC"},       {"V_AV1", "AV1"},                  {"V_VP9", "VP9"},
    {"V_VP8", "VP8"},                   {"A_OPUS", "Opus"},                {"A_FLAC", "FLAC"},
    {"A_EAC3", "E-AC-3"},               {"A_PCM/INT/LIT", "PCM"},          {"A_PCM/INT/BIG", "PCM"},
    {"A_PCM/FLOAT/IEEE", "PCM"},
    {"A_MS/ACM", "ACM"},
    {"A_TRUEHD", "TrueHD"},
    {"A_ALAC", "ALAC"},
    {"V_THEORA", "Theora"},
    {"V_MJPEG", "MJPEG"},
    {"V_MPEG4/MS/V3", "MS-MPEG4 v3"},
    {"S_HDMV/PGS", "PGS"},
    {"S_VOBSUB", "VobSub"},
    {"S_TEXT/WEBVTT", "WebVTT"},
    {"D_WEBVTT/SUBTITLES", "WebVTT"},
};

TEST_P(RealFileTest, InfoDescribesTracksAsMkvmergeReadsThemAndThePinsTypes) {
    // The tool's reading is compared with three others: mkvmerge's and mkvinfo's listings stored
    // beside the file, ffprobe's packets, and the types offered by the pins of the reference
    // graph.
    const ToolRun run = RunQuorMkv({"info", Path, "--json"});
    ASSERT_FALSE(run.TimedOut);
    // A cut inside a Cluster shows only when the file is played.
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Stderr, "");
    const Json info = Json::parse(run.Stdout, nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << run.Stdout.substr(0, 200);

    EXPECT_EQ(info["size"].get<size_t>(), FileSize(Path));
    EXPECT_EQ(info["cues"].get<bool>(), GetParam().HasCues);
    // The path without its extension. The listings stored beside the media file share it:
    // .mkvmerge.json, .mkvinfo.txt and .packets.json.
    const std::string base = Path.substr(0, Path.rfind('.'));
    const Json mkvmerge = ReadJsonFile(base + ".mkvmerge.json");
    ASSERT_FALSE(mkvmerge.is_discarded());
    // The Segment Info's Duration, when the file has one (mkvinfo lists it).
    const bool hasDuration = ReadTextFile(base + ".mkvinfo.txt").find("+ Duration:") != std::string::npos;
    // Durations are on the samples' timeline, which starts at the first Cluster's timestamp.
    const ProbedFile probed(Path);
    ASSERT_EQ(probed.Error(), "");
    // Start time of the first Cluster in 100 ns units, the zero of the samples' timeline. Both
    // duration checks below subtract it.
    const int64_t origin = probed.FirstClusterTime();
    if (hasDuration) {
        // mkvmerge gives nanoseconds, so the division by 100 yields 100 ns units. 5,000,000,000
        // becomes 50,000,000, and with a first Cluster at 10,000,000 the tool must report
        // 40,000,000. When the duration does not exceed the origin, it is expected unchanged.
        const int64_t segmentDuration = mkvmerge["container"]["properties"]["duration"].get<int64_t>() / 100;
        EXPECT_EQ(info["duration_100ns"].get<int64_t>(), segmentDuration > origin ? segmentDuration - origin : segmentDuration);
    } else if (GetParam().HasCues) {
        // With Cues but no Duration the tool must answer null and not estimate a length.
        EXPECT_TRUE(info["duration_100ns"].is_null());
    } else {
        // Without either, the index of Clusters gives the end of the last
        // block: within a frame of where ffprobe's last packet ends.
        const Json packets = ReadJsonFile(base + ".packets.json");
        ASSERT_FALSE(packets.is_discarded());
        double end = 0;
        for (const Json& packet : packets["packets"]) {
            if (!packet.contains("pts_time")) continue;
            // Takes the largest end and not the last packet's, since packets of several tracks are
            // interleaved and need not end in order. A packet without a duration counts as ending
            // where it starts.
            end = std::max(end, std::stod(packet["pts_time"].get<std::string>()) +
                                    std::stod(packet.value("duration_time", std::string("0"))));
        }
        ASSERT_FALSE(info["duration_100ns"].is_null());
        // ffprobe's seconds become 100 ns units before the origin is taken off: an end of 2.04 s
        // is 20,400,000.
        EXPECT_NEAR(static_cast<double>(info["duration_100ns"].get<int64_t>()), end * 1e7 - static_cast<double>(origin),
                    kFrameTolerance);
    }

    // Every TrackEntry is listed, in file order, as mkvmerge reads it: of the
    // same kind, CodecID, compression and properties; every one of these files' tracks plays.
    const std::map<std::string, std::string> kinds = {{"video", "video"}, {"audio", "audio"}, {"subtitle", "subtitles"}};
    // Counts the chosen tracks by kind while the tracks are walked. The pin checks further down
    // use it to prove that each pin has exactly one.
    std::map<std::string, int> chosenOfKind;
    ASSERT_EQ(info["tracks"].size(), mkvmerge["tracks"].size());
    for (size_t index = 0; index < info["tracks"].size(); ++index) {
        const Json& track = info["tracks"][index];
        SCOPED_TRACE(track.dump());
        const Json* other = MkvmergeTrack(mkvmerge, track["track_number"]);
        ASSERT_NE(other, nullptr);
        // Compares addresses, not contents: the entry found by track number must also be the one
        // at this position, which proves that both tools list the tracks in the same order.
        EXPECT_EQ(other, &mkvmerge["tracks"][index]);
        // mkvmerge says "subtitles" where the tool says "subtitle", hence the map. A kind that is
        // not in it makes at() throw, which fails the test.
        EXPECT_EQ((*other)["type"], kinds.at(track["kind"]));
        const Json& properties = (*other)["properties"];
        const auto codecName = kCodecNames.find(properties["codec_id"].get<std::string>());
        if (codecName == kCodecNames.end()) {
            // Does not stop the test. A newly added file with a codec missing from kCodecNames is
            // reported here, and its other properties are still checked.
            ADD_FAILURE() << "no name written out here for " << properties["codec_id"];
        } else {
            EXPECT_EQ(track["codec"], codecName->second);
        }
        EXPECT_EQ(track["codec_id"], properties["codec_id"]);
        EXPECT_EQ(track["playable"], true);
        EXPECT_FALSE(track.contains("reason"));
        if (properties.contains("content_encoding_algorithms")) {
            // mkvmerge writes zlib, of the frames only.
            EXPECT_EQ(properties["content_encoding_algorithms"], "0");
            // Stops the test when the key is missing, so the lines below can index the list. They
            // require exactly one encoding, of the frames alone.
            ASSERT_TRUE(track.contains("content_encodings"));
            ASSERT_EQ(track["content_encodings"].size(), 1u);
            EXPECT_EQ(track["content_encodings"][0]["type"], "compression");
            EXPECT_EQ(track["content_encodings"][0]["algorithm"], "zlib");
            EXPECT_EQ(track["content_encodings"][0]["scope"], Json::array({"frames"}));
        } else {
            EXPECT_FALSE(track.contains("content_encodings"));
        }
        // Compared only when the tool reports a language, so a track for which it prints none
        // passes here whatever mkvmerge shows.
        if (track.contains("language")) {
            EXPECT_EQ(track["language"], properties["language"]);
        }
        // For a subtitle track, a name that mkvmerge shows must be reported, and a missing one
        // fails. For video and audio the name is compared only when the tool prints it.
        if (track.contains("name") || (track["kind"] == "subtitle" && properties.contains("track_name"))) {
            EXPECT_EQ(track.value("name", ""), properties.value("track_name", ""));
        }
        // The splitter reads only a FlagDefault of 1 that is there; mkvmerge
        // also counts an absent one, Matroska's default.
        if (!properties["default_track"].get<bool>()) {
            // Works one way only. A track that mkvmerge calls not default must not be default
            // here, but one it calls default may be either, because the flag may just be absent
            // from the file.
            EXPECT_FALSE(track["default"].get<bool>());
        }
        if (track["kind"] == "video") {
            const std::string pixels =
                std::to_string(track["width"].get<int>()) + "x" + std::to_string(track["height"].get<int>());
            EXPECT_EQ(pixels, properties["pixel_dimensions"]);
            // An absent display size is the pixel size, Matroska's default, on both sides.
            const std::string display = std::to_string(track["display_width"].get<int>()) + "x" +
                                        std::to_string(track["display_height"].get<int>());
            EXPECT_EQ(display, properties["display_dimensions"]);
            if (properties.contains("default_duration")) {
                // Both values are in nanoseconds, so they are compared without conversion or
                // tolerance. Tracks without a default duration are passed over.
                EXPECT_EQ(track["frame_duration_ns"].get<int64_t>(), properties["default_duration"].get<int64_t>());
            }
        }
        if (track["kind"] == "audio") {
            // A rate of 0 is how the tool shows that it has none, so there is nothing to compare.
            // A rate above 0 is compared as a floating-point number because mkvmerge may give a
            // fraction.
            if (track["sampling_rate"].get<int>() > 0) {
                EXPECT_EQ(track["sampling_rate"].get<double>(), properties["audio_sampling_frequency"].get<double>());
            }
            // An absent Channels is 0 here and 1, the default, there; an
            // absent BitDepth is 0 here and not shown there.
            const int channels = track["channels"].get<int>();
            // Brings the two conventions together: 0 channels here must meet 1 there, while a
            // stored 2 must meet 2.
            EXPECT_EQ(channels == 0 ? 1 : channels, properties["audio_channels"].get<int>());
            EXPECT_EQ(track["bit_depth"].get<int>(), properties.value("audio_bits_per_sample", 0));
        }
        if (track["chosen"].get<bool>()) {
            ++chosenOfKind[track["kind"]];
            // The summary by kind must name the same track as the flag on the track itself. The
            // pin checks below take the track number from that summary.
            EXPECT_EQ(info["chosen"][track["kind"].get<std::string>()], track["track_number"]);
        }
    }

    // One pin per chosen kind, in the graph's order, offering the graph's types.
    const std::map<std::string, std::string> pinKinds = {{"Video", "video"}, {"Audio", "audio"}, {"~Subtitle", "subtitle"}};
    ASSERT_EQ(info["pins"].size(), Reference.Pins.size());
    // As many kinds have a chosen track as there are pins. Together with the count of 1 for each
    // pin's kind below, this rules out a chosen track without a pin and a kind with two.
    EXPECT_EQ(chosenOfKind.size(), Reference.Pins.size());
    for (size_t pinIndex = 0; pinIndex < Reference.Pins.size(); ++pinIndex) {
        const Json& pin = info["pins"][pinIndex];
        SCOPED_TRACE(Reference.Pins[pinIndex].Name);
        EXPECT_EQ(pin["name"], Reference.Pins[pinIndex].Name);
        EXPECT_EQ(chosenOfKind[pinKinds.at(Reference.Pins[pinIndex].Name)], 1);
        // The media types this pin of the graph offers, in its order of preference. The tool must
        // print as many and in the same order, since they are compared by position.
        const std::vector<AM_MEDIA_TYPE*>& offered = Reference.OfferedTypes[pinIndex];
        ASSERT_EQ(pin["media_types"].size(), offered.size());
        int connected = 0;
        for (size_t typeIndex = 0; typeIndex < offered.size(); ++typeIndex) {
            const Json& type = pin["media_types"][typeIndex];
            EXPECT_EQ(type["major_type"]["guid"], GuidString(offered[typeIndex]->majortype));
            EXPECT_EQ(type["subtype"]["guid"], GuidString(offered[typeIndex]->subtype));
            EXPECT_EQ(type["format_type"]["guid"], GuidString(offered[typeIndex]->formattype));
            EXPECT_EQ(type["format_size"].get<unsigned long>(), offered[typeIndex]->cbFormat);
            // The GUIDs already agree by value. These lines ask in addition that the tool has a
            // name for each, so a type that is new to the splitter must be added to the tool's
            // names.
            EXPECT_NE(type["major_type"]["name"], "unknown");
            EXPECT_NE(type["subtype"]["name"], "unknown");
            EXPECT_NE(type["format_type"]["name"], "unknown");
            // The key must not appear for a real file's types, as these format blocks are expected
            // to be complete.
            EXPECT_FALSE(type["format"].contains("short_block"));
            connected += type["connected"].get<bool>() ? 1 : 0;
        }
        // A pin connects with one of its types, so exactly one of those offered may be marked as
        // connected.
        EXPECT_EQ(connected, 1);
        // The decoded block says what the chosen track is.
        const Json& format = pin["media_types"][0]["format"];
        // Goes from the pin's name to the kind, from the kind to the chosen track's number, and
        // from there to mkvmerge's entry, to compare the decoded format block with the track it
        // was built from.
        const Json* track = MkvmergeTrack(mkvmerge, info["chosen"][pinKinds.at(pin["name"])].get<int>());
        ASSERT_NE(track, nullptr);
        if (pin["name"] == "Video") {
            EXPECT_EQ(std::to_string(format["width"].get<int>()) + "x" + std::to_string(format["height"].get<int>()),
                      (*track)["properties"]["pixel_dimensions"]);
        }
        // Not every audio format block has a sample rate, so a block without one, or with 0, is
        // skipped.
        if (pin["name"] == "Audio" && format.contains("samples_per_sec") && format["samples_per_sec"].get<int>() > 0) {
            EXPECT_EQ(format["samples_per_sec"].get<double>(), (*track)["properties"]["audio_sampling_frequency"].get<double>());
        }
    }
}

// The languages the test files use, with their Windows locales and names.
struct KnownLanguage {
    LCID Locale;
    const char* Name;
};
// "und" has the locale 0 and no name. The test below takes the null name to mean that a stream's
// name carries no language.
const std::map<std::string, KnownLanguage> kFileLanguages = {
    {"eng", {0x0409, "English"}}, {"ger", {0x0407, "German"}},  {"fre", {0x040C, "French"}}, {"ita", {0x0410, "Italian"}},
    {"jpn", {0x0411, "Japanese"}}, {"spa", {0x040A, "Spanish"}}, {"dut", {0x0413, "Dutch"}},  {"und", {0, nullptr}}};

// IAMStreamSelect's list: every track of a kind that has a pin, in file
// order, grouped by kind, the chosen ones enabled, named and located as
// mkvmerge reads the file.
TEST_P(RealFileTest, InfoListsTheStreamsOfIAMStreamSelect) {
    const ToolRun run = RunQuorMkv({"info", Path, "--json"});
    ASSERT_FALSE(run.TimedOut);
    const Json info = Json::parse(run.Stdout, nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << run.Stdout.substr(0, 200);
    const Json mkvmerge = ReadJsonFile(Path.substr(0, Path.rfind('.')) + ".mkvmerge.json");
    const std::map<std::string, std::string> pinKinds = {{"Video", "video"}, {"Audio", "audio"}, {"~Subtitle", "subtitle"}};
    const std::map<std::string, unsigned> groups = {{"video", 0}, {"audio", 1}, {"subtitle", 2}};
    std::set<std::string> kindsWithPins;
    // A kind whose tracks have no pin gives no streams, so the kinds are collected from the pins
    // and not from the tracks.
    for (const Json& pin : info["pins"]) kindsWithPins.insert(pinKinds.at(pin["name"]));
    std::vector<const Json*> expected;
    // A track left out (not playable) is no stream.
    for (const Json& track : info["tracks"]) {
        // Stores addresses inside `info`, which is const and outlives the list. The file order of
        // the tracks is kept, since the stream index is compared with the position in this list.
        if (kindsWithPins.count(track["kind"]) > 0 && track.value("playable", true)) expected.push_back(&track);
    }
    const Json& streams = info["streams"];
    // Then the editions to choose from, as mkvinfo reads them.
    struct Edition {
        bool Default = false;
        bool Hidden = false;
        bool Ordered = false;
    };
    std::vector<Edition> editions;
    std::istringstream mkvinfo(ReadTextFile(Path.substr(0, Path.rfind('.')) + ".mkvinfo.txt"));
    for (std::string line; std::getline(mkvinfo, line);) {
        // The flag lines follow the entry they belong to, so each entry line opens a new Edition
        // and the flags go to the latest one. Lines before the first entry are skipped, as there
        // is no Edition yet to take them.
        if (line.find("+ Edition entry") != std::string::npos) editions.emplace_back();
        if (editions.empty()) continue;
        if (line.find("+ Edition flag default: 1") != std::string::npos) editions.back().Default = true;
        if (line.find("+ Edition flag hidden: 1") != std::string::npos) editions.back().Hidden = true;
        if (line.find("+ Edition flag ordered: 1") != std::string::npos) editions.back().Ordered = true;
    }
    size_t played = 0;
    while (played < editions.size() && !editions[played].Default) ++played;
    // The first edition flagged default is the one played, or the first of all when none is
    // flagged.
    if (played == editions.size()) played = 0;
    std::vector<size_t> listed;
    for (size_t edition = 0; edition < editions.size(); ++edition) {
        // A hidden edition is left out unless it is the one played. Of three editions with the
        // second hidden and the third default, 0 and 2 are listed and 2 is played.
        if (!editions[edition].Hidden || edition == played) listed.push_back(edition);
    }
    // With a single edition there is nothing to choose, so the streams then consist of the tracks
    // alone.
    if (listed.size() < 2) listed.clear();
    ASSERT_EQ(streams.size(), expected.size() + listed.size()) << streams.dump();
    for (size_t position = 0; position < listed.size(); ++position) {
        // The editions come after the tracks, so their positions start where the expected tracks
        // end.
        const Json& stream = streams[expected.size() + position];
        SCOPED_TRACE(stream.dump());
        EXPECT_EQ(stream["group"].get<unsigned>(), 3u);
        EXPECT_EQ(stream["enabled"], listed[position] == played);
        // The number is the edition's place in the file counted from 1, hidden ones included. With
        // the second of three left out, the names are "Edition 1" and "Edition 3".
        EXPECT_EQ(stream["name"], "Edition " + std::to_string(listed[position] + 1) +
                                      (editions[listed[position]].Ordered ? ", ordered" : ""));
    }
    for (size_t index = 0; index < expected.size(); ++index) {
        const Json& track = *expected[index];
        const Json& stream = streams[index];
        SCOPED_TRACE(stream.dump());
        EXPECT_EQ(stream["index"].get<size_t>(), index);
        EXPECT_EQ(stream["group"].get<unsigned>(), groups.at(track["kind"]));
        EXPECT_EQ(stream["enabled"], track["chosen"]);
        // Within a group, the chosen track must be both enabled and exclusive, and the other
        // tracks neither.
        EXPECT_EQ(stream["exclusive"], track["chosen"]);
        const Json* other = MkvmergeTrack(mkvmerge, track["track_number"]);
        ASSERT_NE(other, nullptr);
        const Json& properties = (*other)["properties"];
        const std::string name = stream["name"];
        // mkvmerge may show no language, which is looked up as "und". A language missing from the
        // table stops the test with the track's properties printed, as a sign that the table needs
        // a new row.
        const auto language = kFileLanguages.find(properties.value("language", "und"));
        ASSERT_NE(language, kFileLanguages.end()) << properties.dump();
        EXPECT_EQ(stream["lcid"].get<LCID>(), language->second.Locale);
        if (properties.contains("track_name")) {
            // A track's own name comes before its language: a named English track begins with that
            // name and not with "English". The locale checked above still follows the language.
            EXPECT_EQ(name.rfind(properties["track_name"].get<std::string>() + ", ", 0), 0u);
        } else if (language->second.Name != nullptr) {
            EXPECT_EQ(name.rfind(std::string(language->second.Name) + ", ", 0), 0u);
        } else {
            // With neither a track name nor a known language, the stream's name is the format
            // alone, such as "Opus stereo", and so has no comma.
            EXPECT_EQ(name.find(", "), std::string::npos);
        }
    }
}

// info decodes the format blocks of the new codecs: the WAVEFORMATEX an
// A_MS/ACM track stores, with its tag's name, and the size and palette of a
// VobSub header; the subtitle pin's later type is Media Foundation's.
TEST(QuorMkvInfoTest, DecodesTheStoredWaveFormatAndTheVobSubHeader) {
    const ToolRun run = RunQuorMkv({"info", MediaPath("ffmpeg_msmpeg4v3_wma_vobsub.mkv"), "--json"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const Json info = Json::parse(run.Stdout, nullptr, false);
    ASSERT_FALSE(info.is_discarded());
    std::map<std::string, const Json*> pins;
    // Keeps addresses of the pins inside `info`, which stays alive and unchanged to the end of the
    // test.
    for (const Json& pin : info["pins"]) pins[pin["name"]] = &pin;
    ASSERT_EQ(pins.size(), 3u);
    const Json& audio = (*pins.at("Audio"))["media_types"][0]["format"];
    EXPECT_EQ(audio["format_tag"], "0x0161");
    EXPECT_EQ(audio["format_tag_name"], "WAVE_FORMAT_WMAUDIO2");
    EXPECT_EQ(audio["channels"], 2);
    EXPECT_EQ(audio["samples_per_sec"], 44100);
    EXPECT_EQ(audio["extra_size"], 10);
    const Json& subtitleTypes = (*pins.at("~Subtitle"))["media_types"];
    ASSERT_EQ(subtitleTypes.size(), 2u);
    EXPECT_EQ(subtitleTypes[0]["subtype"]["name"], "MFSubtitleFormat_VobSub");
    EXPECT_EQ(subtitleTypes[1]["major_type"]["name"], "MFMediaType_Subtitle");
    // Both subtitle types must carry the same decoded header, so the size and the palette are
    // checked on each. The palette has 16 colours, and the first and the last are looked at to
    // catch a shift or a cut at either end.
    for (const Json& type : subtitleTypes) {
        EXPECT_EQ(type["format"]["vobsub_size"], "160x120");
        ASSERT_EQ(type["format"]["vobsub_palette"].size(), 16u);
        EXPECT_EQ(type["format"]["vobsub_palette"][0], "000000");
        EXPECT_EQ(type["format"]["vobsub_palette"][15], "aaaaaa");
    }
    const Json& video = (*pins.at("Video"))["media_types"];
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0]["subtype"]["name"], "MFVideoFormat_MP43");
    // The type with the richer VIDEOINFOHEADER2 block is offered first, with the plain
    // VIDEOINFOHEADER after it. Only the first has a picture aspect ratio, which is why that is
    // read from video[0]; 160:120 is not reduced to 4:3.
    EXPECT_EQ(video[0]["format_type"]["name"], "FORMAT_VideoInfo2");
    EXPECT_EQ(video[1]["format_type"]["name"], "FORMAT_VideoInfo");
    EXPECT_EQ(video[0]["format"]["aspect_ratio"], "160:120");
}

// The whole names players show for the tracks of today's codecs and for
// mkvmerge's mono tracks, which store no Channels (Matroska's default of one).
TEST(QuorMkvStreamsTest, NamesOfTodaysCodecsAndDefaultChannels) {
    // Each row has a file and its complete stream list, a locale and a full name for each in
    // order. Locale 0 goes with a name that has no language in front. "Mono, AAC mono" with 0x040C
    // shows a track name in place of the language while the locale stays French.
    const struct {
        const char* File;
        std::vector<std::pair<LCID, std::string>> Streams;
    } cases[] = {
        {"ffmpeg_hevc_opus.mkv", {{0, "HEVC 160x120"}, {0, "Opus stereo"}}},
        {"hevc10_flac.mkv", {{0, "HEVC 160x120"}, {0, "FLAC mono"}}},
        {"ffmpeg_av1_eac3.mkv", {{0, "AV1 160x120"}, {0, "E-AC-3 stereo"}}},
        {"vp9_opus.mkv", {{0, "VP9 160x120"}, {0x0409, "English, Opus stereo"}}},
        {"ffmpeg_vp8_pcm.mkv", {{0, "VP8 160x120"}, {0, "PCM stereo"}}},
        {"ffmpeg_pcm_big_endian.mkv", {{0, "PCM stereo"}, {0, "PCM stereo"}}},
        {"pcm24_6ch.mkv", {{0, "PCM 5.1"}}},
        {"ffmpeg_pcm_float.mkv", {{0, "PCM stereo"}}},
        {"avc_aac_two_of_each_zlib.mkv",
         {{0, "Test picture, H.264 160x120"}, {0x0409, "Stereo, AAC stereo"}, {0x040C, "Mono, AAC mono"},
          {0x0409, "English, UTF-8 text"}, {0x0407, "German, UTF-8 text"}}},
        {"decode_mp2_mono_mkvmerge.mkv", {{0, "MP2 mono"}}},
        {"decode_mp3_mono_mkvmerge.mkv", {{0, "MP3 mono"}}},
        {"decode_msvideo1.mkv", {{0, "MSVC 160x120"}}},
        {"decode_adpcm_ms.mkv", {{0, "MS ADPCM stereo"}}},
        {"decode_adpcm_ima.mkv", {{0, "IMA ADPCM stereo"}}},
        {"ffmpeg_theora_alac.mkv", {{0, "Theora 160x120"}, {0, "ALAC stereo"}}},
        {"ffmpeg_mjpeg_truehd_webvtt.mkv", {{0, "Motion JPEG 160x120"}, {0, "TrueHD stereo"}, {0x0409, "English, WebVTT"}}},
        {"ffmpeg_msmpeg4v3_wma_vobsub.mkv", {{0, "MS-MPEG4 v3 160x120"}, {0, "WMA stereo"}, {0, "VobSub"}}},
        {"bitmap_subtitles_zlib.mkv",
         {{0, "MPEG-1 Video 160x120"}, {0x0409, "English, PGS"}, {0x040C, "French, VobSub"}, {0x0407, "German, WebVTT"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const ToolRun run = RunQuorMkv({"info", MediaPath(c.File), "--json"});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        const Json info = Json::parse(run.Stdout, nullptr, false);
        ASSERT_FALSE(info.is_discarded());
        const Json& streams = info["streams"];
        // Stops the test before the loop reads the expected list by the tool's index. It also
        // fails when the tool lists a stream the row does not have.
        ASSERT_EQ(streams.size(), c.Streams.size()) << streams.dump();
        for (size_t index = 0; index < streams.size(); ++index) {
            EXPECT_EQ(streams[index]["lcid"].get<LCID>(), c.Streams[index].first) << index;
            EXPECT_EQ(streams[index]["name"], c.Streams[index].second) << index;
        }
    }
}

TEST_P(RealFileTest, InfoTextNamesEveryPinAndTrack) {
    const ToolRun run = RunQuorMkv({"info", Path});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Stderr, "");
    // Searching backwards from position 0 can match only at the very start, so this demands that
    // the file's line is the first one.
    EXPECT_EQ(run.Stdout.rfind("file        " + Path + "\n", 0), 0u);
    EXPECT_NE(run.Stdout.find(std::string("cue index   ") + (GetParam().HasCues ? "yes" : "no") + "\n"), std::string::npos);
    // The newlines on both sides make the pin's name a line of its own, indented by two spaces. A
    // mention of the name inside another line does not count.
    for (const ReferencePin& pin : Reference.Pins) EXPECT_NE(run.Stdout.find("\n  " + pin.Name + "\n"), std::string::npos) << pin.Name;
    size_t chosen = 0;
    // Each search resumes one character after the last hit, which counts every marker once and
    // ends when no more are found.
    for (size_t at = run.Stdout.find("[chosen]"); at != std::string::npos; at = run.Stdout.find("[chosen]", at + 1)) ++chosen;
    EXPECT_EQ(chosen, Reference.Pins.size());
}

TEST_P(RealFileTest, ExtractWritesEachPinsPayload) {
    // The directory is named after the file under test, so cases that run at the same time do not
    // write into or remove each other's output.
    const std::string directory = ScratchPath(TestNameOf(GetParam()) + "-extract");
    const ToolRun run = RunQuorMkv({"extract", Path, directory});
    ASSERT_FALSE(run.TimedOut);
    ExpectTruncationReport(run);
    std::istringstream lines(run.Stdout);
    std::string line;
    size_t pinIndex = 0;
    std::vector<std::string> attachmentLines;
    while (std::getline(lines, line)) {
        // The attachments follow the pins.
        if (line.rfind("attachment\t", 0) == 0) {
            attachmentLines.push_back(line);
            continue;
        }
        // Once an attachment line has been seen, no pin may follow. This fixes the order of the
        // output and keeps the two kinds of lines from mixing.
        ASSERT_TRUE(attachmentLines.empty()) << "a pin after the attachments: " << line;
        // More pin lines than the graph has pins stops the test here, before the index would run
        // past the list. Too few are caught by the count after the loop.
        ASSERT_LT(pinIndex, Reference.Pins.size()) << line;
        const ReferencePin& pin = Reference.Pins[pinIndex++];
        SCOPED_TRACE(pin.Name);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, std::regex("([^\t]+)\t([^\t]+)\t([0-9]+) samples\t([0-9]+) bytes"))) << line;
        EXPECT_EQ(match[1], pin.Name);
        const std::string written = match[2];
        EXPECT_EQ(written.rfind(directory + "/", 0), 0u) << written;
        EXPECT_EQ(std::stoul(match[3]), pin.Samples.size());
        EXPECT_EQ(std::stoll(match[4]), pin.Bytes);
        // The size on disk is checked apart from the number printed, and the digest covers the
        // pin's payloads joined in order. A sample that was dropped, repeated or misplaced
        // therefore shows in one or the other.
        EXPECT_EQ(FileSize(written), static_cast<size_t>(pin.Bytes));
        EXPECT_EQ(FileMd5(written), pin.StreamMd5);
        std::remove(written.c_str());
    }
    EXPECT_EQ(pinIndex, Reference.Pins.size());
    // Each attachment mkvmerge lists, in its order and size, in a file of its own under attachments/.
    const Json mkvmerge = ReadJsonFile(Path.substr(0, Path.rfind('.')) + ".mkvmerge.json");
    // mkvmerge's listing may have no attachments key. An empty array then stands in for it, so the
    // tool must print no attachment lines.
    const Json attachments = mkvmerge.value("attachments", Json::array());
    ASSERT_EQ(attachmentLines.size(), attachments.size());
    std::set<std::string> paths;
    for (size_t index = 0; index < attachments.size(); ++index) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(attachmentLines[index], match, std::regex("attachment\t([^\t]+)\t([0-9]+) bytes")))
            << attachmentLines[index];
        const std::string written = match[1];
        EXPECT_EQ(written.rfind(directory + "/attachments/", 0), 0u) << written;
        // After "attachments/" no further slash may follow, so whatever name an attachment has in
        // the file, it is written directly into that directory.
        EXPECT_EQ(written.find('/', directory.size() + std::string("/attachments/").size()), std::string::npos) << written;
        // The set refuses a path it already has, which shows two attachments of the same name
        // where the second would replace the first. The same set later says what to delete.
        EXPECT_TRUE(paths.insert(written).second) << "written twice: " << written;
        EXPECT_EQ(std::stoull(match[2]), attachments[index]["size"].get<uint64_t>());
        EXPECT_EQ(FileSize(written), attachments[index]["size"].get<size_t>());
    }
    // The order matters: std::remove deletes a directory only when it is empty, so the files go
    // first, then attachments/, then the directory around it. The pins' files were already removed
    // in the loop above.
    for (const std::string& written : paths) std::remove(written.c_str());
    std::remove((directory + "/attachments").c_str());
    std::remove(directory.c_str());
}

// Through sinks whose Receive never blocks, through sinks that say it can
// (the pins' queue threads), and with a sample kept to the end: the same.
TEST_P(RealFileTest, BenchCountsWhatThePinsDeliver) {
    // The totals of a single play over all pins. Although the bench makes two runs, it must report
    // these figures and not their double: pins with 100 and 50 samples give 150.
    int64_t bytes = 0;
    size_t samples = 0;
    for (const ReferencePin& pin : Reference.Pins) {
        bytes += pin.Bytes;
        samples += pin.Samples.size();
    }
    // The first list is spelled out with its type because the type of the others is deduced from
    // it.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--sinks-can-block"}, {"--sinks-can-block", "--keep-sample", "2"}}) {
        std::vector<std::string> arguments = {"bench", Path, "--runs", "2"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        SCOPED_TRACE(::testing::PrintToString(extra));
        const ToolRun run = RunQuorMkv(arguments);
        ASSERT_FALSE(run.TimedOut);
        ExpectTruncationReport(run);
        std::smatch match;
        // The pattern must match the whole output, so an added, missing or reordered line fails.
        // The seconds and the MB/s are checked for their form only, as they differ from run to
        // run.
        ASSERT_TRUE(std::regex_match(run.Stdout, match,
                                     std::regex("runs\t2\nbytes\t([0-9]+)\nsamples\t([0-9]+)\nseconds\t([0-9.]+)\n"
                                                "MB/s\t([0-9.]+)\nsamples in place\t([0-9]+)\nbytes in place\t([0-9]+)\n")))
            << run.Stdout;
        EXPECT_EQ(std::stoll(match[1]), bytes);
        EXPECT_EQ(std::stoul(match[2]), samples);
        // How many samples are delivered in place can depend on the sinks and the run, so the
        // total is only an upper limit here and for the bytes.
        EXPECT_LE(std::stoul(match[5]), samples);
        EXPECT_LE(std::stoll(match[6]), bytes);
    }
}

// GoogleTest allows only letters, digits and underscores in these names and needs them to be
// unique, so the name derived from the file is used and not the file name with its dot.
std::string FileCaseName(const ::testing::TestParamInfo<RealMediaFile>& info) { return TestNameOf(info.param); }

// Makes one instance of every RealFileTest for each entry of kRealMediaFiles. A file added there
// is covered at once, but it needs its stored listings beside it and its codecs in kCodecNames.
INSTANTIATE_TEST_SUITE_P(Muxed, RealFileTest, ::testing::ValuesIn(kRealMediaFiles), FileCaseName);

}  // namespace
}  // namespace QuorTest
