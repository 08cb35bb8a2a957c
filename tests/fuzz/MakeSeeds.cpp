// Writes the seed corpora of the fuzz targets:
//   OUTDIR/files   whole files for the Open and parser targets: files of the
//                  test writer (header variants, every lacing mode, unknown
//                  sizes, cues) and the head of each real-muxer file in MEDIADIR
//   OUTDIR/blocks  the same files behind window-size prefixes, for the
//                  ParseBlock target (see ParseBlockFuzzer.cpp for the layout)
// Usage: fuzz_seeds OUTDIR [MEDIADIR]

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "MatroskaWriter.h"
#include "ParserTestTracks.h"
#include "TrackEntryDescription.h"

namespace fs = std::filesystem;
using namespace QuorTest;

namespace {

// Real-muxer files are cut here: the header and the first Clusters are what
// mutations reach in a short run; whole files would only slow every execution.
constexpr size_t kRealFileHead = 32768;

// These numbers tie three places together: the track entries, the blocks in the Clusters and the
// cue points. Tracks beyond these three take the literal number 4.
constexpr uint64_t kVideo = 1, kAudio = 2, kSubtitle = 3;

// The bytes count up from the tag and wrap at 256: Payload(0x65, 3) is 65 66 67, and Payload(2,
// 300) passes FF at index 253 and goes on from 00. A different tag for each frame makes swapped or
// shifted frames visible.
Bytes Payload(uint8_t tag, size_t size) {
    Bytes bytes(size);
    for (size_t index = 0; index < size; ++index) bytes[index] = static_cast<uint8_t>(tag + index);
    return bytes;
}

// A plain value holding what Build needs for one file, so a variant is made by copying a layout
// and changing a few fields. The Clusters are finished bytes: changing Info or Tracks afterwards
// does not touch the blocks in them.
struct Layout {
    EbmlHeaderFields Header;
    InfoFields Info;
    std::vector<TrackEntryFields> Tracks;
    std::vector<Bytes> Clusters;
    bool WithCues = false;
    bool UnknownSegmentSize = false;
};

// Lays the file out twice when it has cues, so that they point at the Clusters.
Bytes Build(const Layout& layout) {
    // Both passes go through this one lambda, so they differ in the cue points alone. The Cues are
    // added behind the last Cluster, so filling them in the second pass leaves the elements ahead
    // of them in the Segment as they were, and the positions taken from the first pass still hold.
    auto lay = [&](const std::vector<CuePointFields>& points) {
        MatroskaFileBuilder file;
        file.AddEbmlHeader(layout.Header);
        if (layout.UnknownSegmentSize) {
            file.BeginSegmentWithUnknownSize();
        } else {
            file.BeginSegment();
        }
        if (layout.WithCues) file.AddSeekHead({{MatroskaId::kCues, "Cues"}});
        file.Add(InfoElement(layout.Info));
        file.Add(TracksElement(layout.Tracks));
        for (size_t index = 0; index < layout.Clusters.size(); ++index) {
            // The label is how the Cluster is found again: the cue points below ask for the
            // position of "Cluster0", "Cluster1" and so on, so both spellings must stay the same.
            file.Add(layout.Clusters[index], "Cluster" + std::to_string(index));
        }
        if (layout.WithCues) file.Add(CuesElement(points), "Cues");
        return file;
    };
    MatroskaFileBuilder first = lay({});
    Bytes bytes = first.Build();
    if (!layout.WithCues) return bytes;
    std::vector<CuePointFields> points;
    for (size_t index = 0; index < layout.Clusters.size(); ++index) {
        // The cue time comes from the Cluster's index alone, since Layout holds no timecodes: the
        // third Cluster gets 2000. Each point names the video track, so a layout with cues needs a
        // track numbered kVideo.
        points.push_back({index * 1000, {{kVideo, first.SegmentPosition("Cluster" + std::to_string(index))}}});
    }
    return lay(points).Build();
}

// Callers change these entries by index, so the order matters: 0 is video, 1 is audio, 2 is
// subtitle.
std::vector<TrackEntryFields> ThreeKinds() {
    return {AvcTrack(kVideo, 2), SoundTrack(kAudio, "A_AAC", 48000, 2), SubtitleTrack(kSubtitle)};
}

// Block times are relative to the Cluster's timecode: PlainCluster(1000) has its blocks at 1000,
// 1010, 1020 and 1040. The blocks name all three tracks, so a layout using this needs tracks 1 to
// 3.
Bytes PlainCluster(uint64_t timecode) {
    ClusterBuilder cluster;
    cluster.SetTimecode(timecode);
    // The video data carries a two-byte big-endian length in front: 00 03, then the three bytes 65
    // 66 67. A changed payload size needs a changed prefix.
    cluster.AddSimpleBlock(kVideo, 0, kKeyframeFlag, Concat({{0x00, 0x03}, Payload(0x65, 3)}));
    cluster.AddSimpleBlock(kAudio, 10, kKeyframeFlag, Payload(0x21, 6));
    cluster.AddBlockGroup(kSubtitle, 20, Payload(0x41, 5), 500);
    // The -40 counts from this block's own time of 40, so it refers back to the keyframe at 0.
    cluster.AddBlockGroup(kVideo, 40, Concat({{0x00, 0x02}, Payload(0x41, 2)}), 40, -40);
    return cluster.Finish();
}

Bytes LacedCluster(uint64_t timecode, bool unknownSize) {
    // The 300-byte frame forces sizes of more than one byte in the lace header: Xiph lacing writes
    // 300 as 255 + 45, and EBML lacing stores the step from 4 to 300 as a difference of 296, too
    // large for one byte.
    const std::vector<Bytes> frames = {Payload(1, 4), Payload(2, 300), Payload(3, 4)};
    // Fixed-size lacing stores no sizes; a reader divides the data by the frame count, here 15 / 3
    // = 5. The frames must therefore be equally long.
    const std::vector<Bytes> sameSize = {Payload(4, 5), Payload(5, 5), Payload(6, 5)};
    ClusterBuilder cluster;
    cluster.SetTimecode(timecode);
    cluster.AddSimpleBlock(kVideo, 0, kKeyframeFlag, Concat({{0x00, 0x01}, Payload(0x65, 1)}));
    cluster.AddLacedSimpleBlock(kAudio, 0, kKeyframeFlag, Lacing::Xiph, frames);
    cluster.AddLacedSimpleBlock(kAudio, 20, kKeyframeFlag, Lacing::FixedSize, sameSize);
    cluster.AddLacedSimpleBlock(kAudio, 40, kKeyframeFlag, Lacing::Ebml, frames);
    cluster.AddLacedBlockGroup(kAudio, 60, Lacing::Ebml, frames, 30);
    cluster.AddLacedBlockGroup(kAudio, 80, Lacing::Xiph, sameSize);
    cluster.AddLacedBlockGroup(kAudio, 90, Lacing::FixedSize, sameSize, 10);
    return unknownSize ? cluster.FinishWithUnknownSize() : cluster.Finish();
}

// Each kind of damage sits in a block of its own, with its own LaceDamage, so a reader has to
// recover from one before it meets the next.
Bytes DamagedLaceCluster(uint64_t timecode) {
    const std::vector<Bytes> frames = {Payload(1, 4), Payload(2, 8), Payload(3, 4)};
    ClusterBuilder cluster;
    cluster.SetTimecode(timecode);
    LaceDamage tooMany;
    // The header announces 201 frames where three follow.
    tooMany.FrameCountMinusOne = 200;
    cluster.AddLacedSimpleBlock(kAudio, 0, 0, Lacing::Xiph, frames, tooMany);
    LaceDamage oversized;
    // The second frame is announced as 1048576 bytes, though it has 8.
    oversized.AnnouncedSizes = std::vector<uint64_t>{4, 1u << 20};
    cluster.AddLacedSimpleBlock(kAudio, 10, 0, Lacing::Ebml, frames, oversized);
    LaceDamage cut;
    cut.TruncateHeaderAt = 2;
    cluster.AddLacedSimpleBlock(kAudio, 20, 0, Lacing::Xiph, frames, cut);
    // The size byte 0x88 says 8, but only 0x81 follows, so seven bytes are lacking. It has to stay
    // last: blocks added behind it would supply those bytes.
    cluster.AddRaw({0xA3, 0x88, 0x81});  // a SimpleBlock whose size runs past the Cluster
    return cluster.Finish();
}

// Compressed tracks: zlib frames and CodecPrivate on the video, header
// stripping on the audio, zlib frames in laces, a bzlib track left out.
Layout CompressedLayout() {
    constexpr uint64_t kBzlib = 1;
    const Bytes strippedHeader{0xFF, 0xF1};
    Layout layout;
    layout.Info.TimecodeScale = 1000000;
    layout.Tracks = ThreeKinds();
    // This reference holds only until the push_back below, which may move the vector's elements;
    // finish the changes to the video track before that.
    TrackEntryFields& video = layout.Tracks[0];
    // The encoding's scope on the next line includes CodecPrivate, so its bytes must be compressed
    // as well as the frames.
    video.CodecPrivate = ZlibCompress(*video.CodecPrivate);
    video.ContentEncodings = {ZlibEncoding(kEncodingScopeFrames | kEncodingScopeCodecPrivate)};
    // The audio frames below are written without these two bytes, which a reader puts back: the
    // 6-byte frame 21 to 26 becomes FF F1 21 to 26, 8 bytes.
    layout.Tracks[1].ContentEncodings = {HeaderStrippingEncoding(strippedHeader)};
    layout.Tracks[2].ContentEncodings = {ZlibEncoding()};
    TrackEntryFields refused = SoundTrack(4, "A_AC3", 48000, 2);
    ContentEncodingFields bzlib = ZlibEncoding();
    // Only the announced algorithm changes; the track's blocks below hold plain bytes. They are in
    // both Clusters, so a reader meets blocks of a track it has left out.
    bzlib.CompressionAlgorithm = kBzlib;
    refused.ContentEncodings = {bzlib};
    layout.Tracks.push_back(refused);
    for (uint64_t timecode : {0u, 1000u}) {
        ClusterBuilder cluster;
        cluster.SetTimecode(timecode);
        cluster.AddSimpleBlock(kVideo, 0, kKeyframeFlag, ZlibCompress(Concat({{0x00, 0x03}, Payload(0x65, 3)})));
        cluster.AddLacedSimpleBlock(kAudio, 10, kKeyframeFlag, Lacing::Xiph, {Payload(0x21, 6), Payload(0x22, 300)});
        // Each frame is compressed by itself before lacing, so the lace sizes are those of the
        // compressed data.
        cluster.AddLacedBlockGroup(kSubtitle, 20, Lacing::Ebml, {ZlibCompress(Payload(0x41, 5)), ZlibCompress(Payload(0x42, 9))}, 500);
        cluster.AddSimpleBlock(4, 30, kKeyframeFlag, Payload(0x0B, 40));
        layout.Clusters.push_back(cluster.Finish());
    }
    return layout;
}

// The names become file names in main, where an existing file is overwritten, so they must differ
// from one another.
std::vector<std::pair<std::string, Bytes>> WriterFiles() {
    std::vector<std::pair<std::string, Bytes>> files;

    Layout plain;
    plain.Info.TimecodeScale = 1000000;
    plain.Info.Duration = FloatValue{3000.0, 8};
    plain.Tracks = ThreeKinds();
    plain.Clusters = {PlainCluster(0), PlainCluster(1000), PlainCluster(2000)};
    plain.WithCues = true;
    files.emplace_back("writer_cues", Build(plain));

    Layout variants = plain;
    variants.WithCues = false;
    variants.Header.DocTypeFirst = false;
    variants.Info.DurationFirst = true;
    variants.Info.Duration = FloatValue{3000.0, 4};
    // The same tick counts now mean a tenth of the time: the duration of 3000 ticks is 0.3 s
    // instead of 3 s, and the Cluster at 2000 starts at 0.2 s.
    variants.Info.TimecodeScale = 100000;
    // This replaces the whole list, so the changes by index below must come after it. Track 4 has
    // no blocks in the Clusters.
    variants.Tracks = {Flagged(AvcTrack(kVideo, 4, 1280, 720), 1), SoundTrack(kAudio, "A_MPEG/L3", 44100, 1),
                       Flagged(SubtitleTrack(kSubtitle, "S_TEXT/ASS"), 0), VideoTrack(4, "V_MS/VFW/FOURCC")};
    variants.Tracks[1].TrackTimecodeScale = FloatValue{1.0, 8};
    variants.Tracks[1].Language = "ger";
    variants.Tracks[2].Name = "Styled";
    variants.Tracks[2].CodecPrivate = Payload('[', 12);
    files.emplace_back("writer_header_variants", Build(variants));

    Layout laced;
    laced.Info.TimecodeScale = 1000000;
    laced.Tracks = {VideoTrack(kVideo, "V_MPEG2"), SoundTrack(kAudio, "A_AC3", 48000, 2)};
    laced.Clusters = {LacedCluster(0, false), LacedCluster(1000, false)};
    laced.WithCues = true;
    files.emplace_back("writer_every_lacing", Build(laced));

    Layout open = laced;
    open.WithCues = false;
    open.UnknownSegmentSize = true;
    // A Cluster of unknown size ends only where the next element of its level begins; the last one
    // has a known size, so both endings occur in one file.
    open.Clusters = {LacedCluster(0, true), LacedCluster(1000, true), PlainCluster(2000)};
    // The PlainCluster added here has subtitle blocks, for which the two tracks copied from
    // `laced` have no entry.
    open.Tracks = ThreeKinds();
    files.emplace_back("writer_unknown_sizes", Build(open));

    Layout damaged = laced;
    damaged.Clusters = {LacedCluster(0, false), DamagedLaceCluster(500), LacedCluster(1000, false)};
    files.emplace_back("writer_damaged_laces", Build(damaged));
    files.emplace_back("writer_compressed", Build(CompressedLayout()));
    return files;
}

// A failed open leaves the stream in a failed state, in which write does nothing, so the state
// returned at the end reports that case too.
bool Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Window-size prefixes for the ParseBlock target: 17-byte windows, odd primes
// in turn, and windows of 256 times its large factor.
const std::vector<std::pair<std::string, Bytes>> kWindowPrefixes = {
    {"w17", {0x00, 16}},
    {"wprimes", {0x03, 6, 12, 30, 100}},
    {"wlarge", {0x08, 255}},
    // The same under window limits of 600 bytes and of the parser's.
    {"w17-limit600", {0x20, 16}},
    {"wprimes-limitlarge", {0x33, 6, 12, 30, 100}},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTDIR [MEDIADIR]\n", argv[0]);
        return 2;
    }
    const fs::path files = fs::path(argv[1]) / "files";
    const fs::path blocks = fs::path(argv[1]) / "blocks";
    fs::create_directories(files);
    fs::create_directories(blocks);

    std::vector<std::pair<std::string, Bytes>> seeds = WriterFiles();
    // A MEDIADIR that is not a directory is passed over without an error; the writer's seeds are
    // still written.
    if (argc == 3 && fs::is_directory(argv[2])) {
        for (const auto& entry : fs::directory_iterator(argv[2])) {
            if (entry.path().extension() != ".mkv") continue;
            std::ifstream file(entry.path(), std::ios::binary);
            // The extra parentheses keep this from being read as the declaration of a function.
            Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (bytes.size() > kRealFileHead) bytes.resize(kRealFileHead);
            // The prefix keeps media files apart from the "writer_" seeds, whatever their own
            // names are.
            seeds.emplace_back("real_" + entry.path().stem().string(), std::move(bytes));
        }
    }
    // Every seed gives one whole file and one block file per window prefix: the six writer seeds
    // alone make 6 and 30. The first failed write ends the program with 1 and leaves the earlier
    // files in place.
    for (const auto& [name, bytes] : seeds) {
        if (!Write(files / (name + ".mkv"), bytes)) return 1;
        for (const auto& [prefixName, prefix] : kWindowPrefixes) {
            if (!Write(blocks / (name + "." + prefixName), Concat({prefix, bytes}))) return 1;
        }
    }
    std::printf("fuzz_seeds: %zu files in %s and %s\n", seeds.size(), files.c_str(), blocks.c_str());
    return 0;
}
