// Files made to hurt a reader, written by the test writer and played through
// the whole graph: element sizes that announce terabytes the file does not
// hold, SeekHeads that point at themselves or at each other, a Cues element
// of 9 MiB, 100,000 tiny Clusters, elements nested 100,000 deep. Each must
// end within the watchdog (EC_COMPLETE) or be refused at connection, without
// a crash or leak, and deliver on each pin exactly the frames the case
// leaves intact, in order.
//
// Every file has a video and an audio track; every frame has a payload of
// its own, so the sinks' payload digests tell which frames arrived. Where the
// damage breaks the data, nothing is flushed: the first frame after the break
// carries the discontinuity mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "../../host/Md5.h"
#include "MatroskaWriter.h"
#include "ScratchFile.h"
#include "SplitterGraphSupport.h"

namespace QuorTest {
namespace {

constexpr uint64_t kVideoTrack = 1;
constexpr uint64_t kAudioTrack = 2;
constexpr uint64_t kTerabyte = 1ull << 40;
// Not an element of EBML or Matroska: readers must step over it by its size.
constexpr uint32_t kUnknownId = 0x4F4F;
constexpr int kNestingDepth = 100000;
constexpr int kTinyClusterCount = 100000;
constexpr uint64_t kCuesSize = 9ull << 20;

// What one pin must deliver: the payloads in order; those from `BreakAt` on
// follow a break in the data (npos: none).
struct PinExpectation {
    std::vector<Bytes> Payloads;
    size_t BreakAt = std::string::npos;
};

struct HostileFile {
    Bytes Data;
    bool Refused = false;
    std::map<std::string, PinExpectation> Pins;  // by pin name
};

// Payloads unique in the whole file: the frame's serial number, then filler.
class Frames {
public:
    Bytes Next(size_t size = 24) {
        Bytes payload(size, static_cast<uint8_t>(0xA5));
        const uint32_t serial = Serial++;
        for (int index = 0; index < 4 && index < static_cast<int>(size); ++index)
            payload[index] = static_cast<uint8_t>(serial >> (24 - 8 * index));
        return payload;
    }

private:
    uint32_t Serial = 1;
};

TrackEntryFields Video() {
    TrackEntryFields track = VideoTrack(kVideoTrack);
    track.Video->PixelWidth = 320;
    track.Video->PixelHeight = 240;
    return track;
}

TrackEntryFields Audio() {
    TrackEntryFields track = AudioTrack(kAudioTrack);
    track.Audio->SamplingFrequency = FloatValue{48000, 8};
    track.Audio->Channels = 2;
    return track;
}

// The EBML header, then in the Segment an optional SeekHead to the Cues, the
// Info and the Tracks (video and audio unless given).
void BeginFile(MatroskaFileBuilder& file, bool seekToCues, const Bytes& tracks = TracksElement({Video(), Audio()})) {
    file.AddEbmlHeader();
    file.BeginSegment();
    if (seekToCues) file.AddSeekHead({{MatroskaId::kCues, "Cues"}});
    InfoFields info;
    info.TimecodeScale = 1000000;
    file.Add(InfoElement(info));
    file.Add(tracks);
}

// A Cluster's children: its timecode (ms), a video keyframe and an audio
// frame, whose payloads join `expected` (null for frames the case loses).
Bytes PairChildren(uint64_t timecode, Frames& frames, HostileFile* expected) {
    const Bytes video = frames.Next();
    const Bytes audio = frames.Next();
    if (expected != nullptr) {
        expected->Pins["Video"].Payloads.push_back(video);
        expected->Pins["Audio"].Payloads.push_back(audio);
    }
    return Concat({UnsignedElement(MatroskaId::kClusterTimecode, timecode),
                   Element(MatroskaId::kSimpleBlock,
                           ClusterBuilder::BlockBody(kVideoTrack, 0, kKeyframeFlag, Lacing::None, {video})),
                   Element(MatroskaId::kSimpleBlock,
                           ClusterBuilder::BlockBody(kAudioTrack, 0, kKeyframeFlag, Lacing::None, {audio}))});
}

Bytes PairCluster(uint64_t timecode, Frames& frames, HostileFile* expected) {
    return Element(MatroskaId::kCluster, PairChildren(timecode, frames, expected));
}

// What follows a break in the data is counted from here on each pin.
void MarkBreak(HostileFile& file) {
    for (auto& [name, pin] : file.Pins) pin.BreakAt = pin.Payloads.size();
}

// `depth` elements of `id`, each the only child of the one before, the
// innermost holding `core`; written outside in, in one pass.
Bytes Nested(uint32_t id, int depth, const Bytes& core) {
    constexpr int kSizeWidth = 8;
    const uint64_t headerLength = EncodeId(id).size() + kSizeWidth;
    Bytes nest;
    nest.reserve(static_cast<size_t>(depth) * headerLength + core.size());
    for (int level = 0; level < depth; ++level) {
        Append(nest, EncodeId(id));
        Append(nest, EncodeSize(static_cast<uint64_t>(depth - level - 1) * headerLength + core.size(), kSizeWidth));
    }
    Append(nest, core);
    return nest;
}

// A Cues element of exactly `totalSize` bytes: CuePoints, one a millisecond,
// all for the Cluster at `clusterPosition`, then a Void for the rest. The
// points differ only in their 4-byte CueTime, written into a copy of the first.
Bytes CuesOfSize(uint64_t totalSize, uint64_t clusterPosition) {
    const uint64_t room = totalSize - EncodeId(MatroskaId::kCues).size() - kMaximalSizeWidth;
    constexpr uint64_t kSmallestVoid = 9;  // ID and an 8-byte size field
    const Bytes point =
        Master(MatroskaId::kCuePoint, {UnsignedElement(MatroskaId::kCueTime, 0, 4),
                                       Master(MatroskaId::kCueTrackPositions,
                                              {UnsignedElement(MatroskaId::kCueTrack, kVideoTrack),
                                               UnsignedElement(MatroskaId::kCueClusterPosition, clusterPosition, 8)})});
    constexpr size_t kTimeOffset = 2 + 2;  // the CuePoint's header, then CueTime's
    const size_t count = static_cast<size_t>((room - kSmallestVoid) / point.size());
    Bytes cues = Concat({EncodeId(MatroskaId::kCues), EncodeSize(room, kMaximalSizeWidth)});
    cues.reserve(static_cast<size_t>(totalSize));
    for (size_t time = 0; time < count; ++time) {
        const size_t at = cues.size();
        Append(cues, point);
        for (int byte = 0; byte < 4; ++byte) cues[at + kTimeOffset + byte] = static_cast<uint8_t>(time >> (24 - 8 * byte));
    }
    const uint64_t rest = room - count * point.size() - kSmallestVoid;
    Append(cues, Concat({EncodeId(MatroskaId::kVoid), EncodeSize(rest, 8), Bytes(static_cast<size_t>(rest), 0)}));
    return cues;
}

// Three Clusters, the middle one made by `middle` (its expected frames are
// its own affair), with the given tracks.
HostileFile AroundMiddleCluster(const std::function<Bytes(Frames&, HostileFile&)>& middle,
                                const Bytes& tracks = TracksElement({Video(), Audio()})) {
    HostileFile expected;
    Frames frames;
    MatroskaFileBuilder file;
    BeginFile(file, false, tracks);
    file.Add(PairCluster(0, frames, &expected));
    file.Add(middle(frames, expected));
    file.Add(PairCluster(200, frames, &expected));
    expected.Data = file.Build();
    return expected;
}

// A file whose Segment holds `between` after the Tracks and before three
// ordinary Clusters, all of whose frames must arrive.
HostileFile BeforeClusters(const Bytes& between, const Bytes& tracks = TracksElement({Video(), Audio()})) {
    HostileFile expected;
    Frames frames;
    MatroskaFileBuilder file;
    BeginFile(file, false, tracks);
    file.Add(between);
    for (uint64_t index = 0; index < 3; ++index) file.Add(PairCluster(index * 100, frames, &expected));
    expected.Data = file.Build();
    return expected;
}

struct HostileCase {
    const char* Name;
    std::function<HostileFile()> Build;
};

const HostileCase kHostileCases[] = {
    // Sizes that announce a terabyte the file does not hold.
    {"segment_announces_a_terabyte",
     [] {
         HostileFile expected;
         Frames frames;
         MatroskaFileBuilder file;
         file.AddEbmlHeader();
         file.BeginSegmentWithDeclaredSize(kTerabyte);
         InfoFields info;
         info.TimecodeScale = 1000000;
         file.Add(InfoElement(info));
         file.Add(TracksElement({Video(), Audio()}));
         for (uint64_t index = 0; index < 3; ++index) file.Add(PairCluster(index * 100, frames, &expected));
         expected.Data = file.Build();
         return expected;
     }},
    {"cluster_announces_a_terabyte",
     // More than the file holds is taken for a false match: the Cluster's
     // frames are lost, the scan resumes byte by byte (a break) and finds the next.
     [] {
         return AroundMiddleCluster([](Frames& frames, HostileFile& expected) {
             const Bytes children = PairChildren(100, frames, nullptr);
             MarkBreak(expected);
             return ElementWithDeclaredSize(MatroskaId::kCluster, kTerabyte, children, kMaximalSizeWidth);
         });
     }},
    {"last_cluster_announces_a_terabyte",
     [] {
         HostileFile expected;
         Frames frames;
         MatroskaFileBuilder file;
         BeginFile(file, false);
         file.Add(PairCluster(0, frames, &expected));
         file.Add(PairCluster(100, frames, &expected));
         const Bytes children = PairChildren(200, frames, nullptr);
         MarkBreak(expected);
         file.Add(ElementWithDeclaredSize(MatroskaId::kCluster, kTerabyte, children, kMaximalSizeWidth));
         expected.Data = file.Build();
         return expected;
     }},
    {"block_announces_a_terabyte",
     // Inside a Cluster of the right size: the blocks before it stand, the
     // Cluster ends there, and the scan resumes at it (a break): the rest of
     // the Cluster is lost.
     [] {
         return AroundMiddleCluster([](Frames& frames, HostileFile& expected) {
             const Bytes video = frames.Next();
             expected.Pins["Video"].Payloads.push_back(video);
             MarkBreak(expected);
             return Element(MatroskaId::kCluster,
                            Concat({UnsignedElement(MatroskaId::kClusterTimecode, 100),
                                    Element(MatroskaId::kSimpleBlock,
                                            ClusterBuilder::BlockBody(kVideoTrack, 0, kKeyframeFlag, Lacing::None, {video})),
                                    ElementWithDeclaredSize(MatroskaId::kSimpleBlock, kTerabyte,
                                                            ClusterBuilder::BlockBody(kAudioTrack, 0, kKeyframeFlag,
                                                                                      Lacing::None, {frames.Next()}),
                                                            kMaximalSizeWidth),
                                    Element(MatroskaId::kSimpleBlock, ClusterBuilder::BlockBody(kVideoTrack, 10, kKeyframeFlag,
                                                                                                Lacing::None, {frames.Next()}))}));
         });
     }},
    {"tracks_announce_a_terabyte",
     // Nothing of the Tracks can be read: nothing to play.
     [] {
         HostileFile refused;
         MatroskaFileBuilder file;
         Frames frames;
         file.AddEbmlHeader();
         file.BeginSegment();
         InfoFields info;
         info.TimecodeScale = 1000000;
         file.Add(InfoElement(info));
         const Bytes entries = Concat({TrackEntryElement(Video()), TrackEntryElement(Audio())});
         file.Add(ElementWithDeclaredSize(MatroskaId::kTracks, kTerabyte, entries, kMaximalSizeWidth));
         for (uint64_t index = 0; index < 3; ++index) file.Add(PairCluster(index * 100, frames, nullptr));
         refused.Data = file.Build();
         refused.Refused = true;
         return refused;
     }},
    {"tags_before_the_clusters_announce_a_terabyte",
     [] {
         return BeforeClusters(ElementWithDeclaredSize(MatroskaId::kTags, kTerabyte, {}, kMaximalSizeWidth));
     }},
    {"nested_unknown_sized_unknown_elements_before_the_clusters",
     [] {
         Bytes nest;
         for (int level = 0; level < kNestingDepth; ++level) Append(nest, ElementWithUnknownSize(kUnknownId, {}));
         return BeforeClusters(nest);
     }},
    {"track_entry_in_tracks_announces_a_terabyte",
     [] {
         const Bytes entries = Concat({TrackEntryElement(Video()),
                                       ElementWithDeclaredSize(MatroskaId::kTrackEntry, kTerabyte,
                                                               TrackEntryElement(Audio()), kMaximalSizeWidth)});
         return BeforeClusters({}, Element(MatroskaId::kTracks, entries));
     }},
    {"video_master_in_tracks_announces_a_terabyte",
     // The entry it overruns is dropped; the audio track plays alone.
     [] {
         TrackEntryFields video = Video();
         video.Video.reset();
         video.ExtraChildren.push_back(ElementWithDeclaredSize(
             MatroskaId::kVideo, kTerabyte,
             Concat({UnsignedElement(MatroskaId::kPixelWidth, 320), UnsignedElement(MatroskaId::kPixelHeight, 240)}),
             kMaximalSizeWidth));
         HostileFile expected = BeforeClusters({}, TracksElement({video, Audio()}));
         expected.Pins.erase("Video");
         return expected;
     }},

    // IDs that loop.
    {"seek_head_points_at_itself",
     [] {
         HostileFile expected;
         Frames frames;
         MatroskaFileBuilder file;
         file.AddEbmlHeader();
         file.BeginSegment();
         file.AddSeekHead({{MatroskaId::kSeekHead, "SeekHead"}, {MatroskaId::kCues, "Cues"}}, "SeekHead");
         InfoFields info;
         info.TimecodeScale = 1000000;
         file.Add(InfoElement(info));
         file.Add(TracksElement({Video(), Audio()}));
         for (uint64_t index = 0; index < 3; ++index)
             file.Add(PairCluster(index * 100, frames, &expected), "Cluster" + std::to_string(index));
         file.Add(CuesElement({}), "Cues");
         file.Build();
         file.Replace("Cues", CuesElement({{0, {{kVideoTrack, file.SegmentPosition("Cluster0")}}}}));
         expected.Data = file.Build();
         return expected;
     }},
    {"seek_head_sends_the_cues_to_itself",
     // Its Cues entry holds the SeekHead's own position: no Cues there.
     [] {
         HostileFile expected;
         Frames frames;
         MatroskaFileBuilder file;
         file.AddEbmlHeader();
         file.BeginSegment();
         file.AddSeekHead({{MatroskaId::kCues, "SeekHead"}}, "SeekHead");
         InfoFields info;
         info.TimecodeScale = 1000000;
         file.Add(InfoElement(info));
         file.Add(TracksElement({Video(), Audio()}));
         for (uint64_t index = 0; index < 3; ++index) file.Add(PairCluster(index * 100, frames, &expected));
         expected.Data = file.Build();
         return expected;
     }},
    {"seek_heads_point_at_each_other",
     [] {
         HostileFile expected;
         Frames frames;
         MatroskaFileBuilder file;
         file.AddEbmlHeader();
         file.BeginSegment();
         file.AddSeekHead({{MatroskaId::kSeekHead, "SecondSeekHead"}}, "FirstSeekHead");
         InfoFields info;
         info.TimecodeScale = 1000000;
         file.Add(InfoElement(info));
         file.Add(TracksElement({Video(), Audio()}));
         for (uint64_t index = 0; index < 3; ++index)
             file.Add(PairCluster(index * 100, frames, &expected), "Cluster" + std::to_string(index));
         file.AddSeekHead({{MatroskaId::kSeekHead, "FirstSeekHead"}, {MatroskaId::kCues, "Cues"}}, "SecondSeekHead");
         file.Add(CuesElement({}), "Cues");
         file.Build();
         file.Replace("Cues", CuesElement({{0, {{kVideoTrack, file.SegmentPosition("Cluster0")}}}}));
         expected.Data = file.Build();
         return expected;
     }},

    // Sheer size and number.
    {"cues_of_9_mib",
     [] {
         HostileFile expected;
         Frames frames;
         MatroskaFileBuilder file;
         BeginFile(file, true);
         for (uint64_t index = 0; index < 3; ++index)
             file.Add(PairCluster(index * 100, frames, &expected), "Cluster" + std::to_string(index));
         file.Add(CuesOfSize(kCuesSize, 0), "Cues");
         file.Build();
         file.Replace("Cues", CuesOfSize(kCuesSize, file.SegmentPosition("Cluster0")));
         expected.Data = file.Build();
         return expected;
     }},
    {"hundred_thousand_tiny_clusters",
     // One frame each, video keyframes and audio frames in turn.
     [] {
         HostileFile expected;
         Frames frames;
         MatroskaFileBuilder file;
         BeginFile(file, false);
         for (int index = 0; index < kTinyClusterCount; ++index) {
             const bool video = index % 2 == 0;
             const Bytes payload = frames.Next(4);
             expected.Pins[video ? "Video" : "Audio"].Payloads.push_back(payload);
             file.Add(Element(MatroskaId::kCluster,
                              Concat({UnsignedElement(MatroskaId::kClusterTimecode, static_cast<uint64_t>(index)),
                                      Element(MatroskaId::kSimpleBlock,
                                              ClusterBuilder::BlockBody(video ? kVideoTrack : kAudioTrack, 0,
                                                                        kKeyframeFlag, Lacing::None, {payload}))})));
         }
         expected.Data = file.Build();
         return expected;
     }},

    // Nesting 100,000 deep.
    {"nested_unknown_elements_before_the_clusters",
     [] { return BeforeClusters(Nested(kUnknownId, kNestingDepth, {})); }},
    {"nested_unknown_elements_in_a_track_entry",
     [] {
         TrackEntryFields video = Video();
         video.ExtraChildren.push_back(Nested(kUnknownId, kNestingDepth, {}));
         return BeforeClusters({}, TracksElement({video, Audio()}));
     }},
    {"nested_unknown_elements_in_a_cluster",
     [] {
         return AroundMiddleCluster([](Frames& frames, HostileFile& expected) {
             return Element(MatroskaId::kCluster,
                            Concat({Nested(kUnknownId, kNestingDepth, {}), PairChildren(100, frames, &expected)}));
         });
     }},
    {"nested_unknown_elements_between_clusters",
     // Not a top-level element the scanner knows: a break, then the next Cluster.
     [] {
         return AroundMiddleCluster([](Frames&, HostileFile& expected) {
             MarkBreak(expected);
             return Nested(kUnknownId, kNestingDepth, {});
         });
     }},
    {"nested_chapter_atoms_before_the_clusters",
     // ChapterAtoms may hold ChapterAtoms: a reader that descends would recurse.
     [] {
         return BeforeClusters(Element(MatroskaId::kChapters,
                                       Element(MatroskaId::kEditionEntry, Nested(MatroskaId::kChapterAtom, kNestingDepth, {}))));
     }},
};

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) { return info.param.Name; }
void PrintTo(const HostileCase& hostile, std::ostream* stream) { *stream << hostile.Name; }

std::string Digest(const Bytes& payload) { return QuorHost::Md5::HexDigest(payload.data(), payload.size()); }

bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(output);
}

class SplitterHostileFilesTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(SplitterHostileFilesTest, EndsAndDeliversTheIntactFrames) {
    const HostileFile expected = GetParam().Build();
    const std::string path = ScratchFilePath(std::string("hostile-") + GetParam().Name + ".mkv");
    ASSERT_TRUE(WriteBytes(path, expected.Data)) << path;

    CSplitterGraph graph;
    std::string reason;
    const HRESULT opened = graph.Open(path, {}, &reason);
    if (expected.Refused) {
        EXPECT_NE(opened, S_OK);
        EXPECT_EQ(reason, "the splitter refused the file");
        EXPECT_EQ(graph.OutputCount(), 0u);
        std::remove(path.c_str());
        return;
    }
    ASSERT_EQ(opened, S_OK) << reason;
    std::vector<std::string> names;
    for (const auto& [name, pin] : expected.Pins) names.push_back(name);
    std::vector<std::string> got = OutputNames(graph);
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, names);
    ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);

    for (size_t index = 0; index < graph.OutputCount(); ++index) {
        SCOPED_TRACE(graph.OutputName(index));
        const PinExpectation& pin = expected.Pins.at(graph.OutputName(index));
        const std::vector<SinkEvent> events = graph.Sink(index)->Events();
        // A break in the data flushes nothing: every frame arrives, and the
        // first after the break (like the first of all) is a discontinuity.
        std::vector<std::string> delivered;
        std::vector<size_t> discontinuities;
        EXPECT_EQ(CountEvents(events, SinkEvent::Kind::BeginFlush), 0u);
        for (const SinkEvent& event : events) {
            if (event.EventKind != SinkEvent::Kind::Sample) continue;
            if (event.Discontinuity) discontinuities.push_back(delivered.size());
            delivered.push_back(event.PayloadMd5);
        }
        std::vector<std::string> wanted;
        for (const Bytes& payload : pin.Payloads) wanted.push_back(Digest(payload));
        EXPECT_EQ(delivered, wanted);
        std::vector<size_t> marks{0};
        if (pin.BreakAt != std::string::npos && pin.BreakAt > 0 && pin.BreakAt < wanted.size()) marks.push_back(pin.BreakAt);
        if (wanted.empty()) marks.clear();
        EXPECT_EQ(discontinuities, marks);
    }
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Hostile, SplitterHostileFilesTest, ::testing::ValuesIn(kHostileCases), CaseName);

}  // namespace
}  // namespace QuorTest
