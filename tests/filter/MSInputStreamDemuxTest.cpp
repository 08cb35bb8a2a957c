// The file header read through the file source's IAsyncReader gives what
// the same bytes give read from memory: tracks, first Cluster, time scale,
// duration and cues.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "CFileSource.h"
#include "ComPtr.h"
#include "MKVDemux.h"
#include "MSInputStream.h"
#include "MatroskaWriter.h"
#include "MemoryInputStream.h"

namespace QuorTest {
namespace {

constexpr uint64_t kTimecodeScale = 1000000;
constexpr uint64_t kMebibyte = 1048576;

// What one Open produced. It outlives the stream it was read from, so the memory and reader
// results can be compared side by side.
struct OpenResult {
    bool Opened = false;
    TrackList Tracks;
    int64_t FirstClusterPosition = -1;
    MKVDemux Demux;
    // TrackList does not get its entries freed by Open's caller anywhere else, so they are deleted
    // here, also when an ASSERT leaves the test early.
    ~OpenResult() { Tracks.DeleteAll(); }
};

void Open(QuorMP::InputStream* stream, OpenResult* result) {
    result->Opened = result->Demux.Open(stream, &result->Tracks, &result->FirstClusterPosition);
}

// One block each for tracks 1 and 2, the video and audio tracks of ThreeKinds; the subtitle tracks
// get none.
Bytes ClusterAt(uint64_t timecode) {
    ClusterBuilder cluster;
    cluster.SetTimecode(timecode);
    cluster.AddSimpleBlock(1, 0, kKeyframeFlag, {0x00, 0x01, 0x02});
    cluster.AddSimpleBlock(2, 0, kKeyframeFlag, {0x0B, 0x77, 0x00});
    return cluster.Finish();
}

// Four entries of three kinds. The two subtitle tracks differ in codec, and the last one carries a
// language and a name, so the subtitle comparison has set values to work on. Its number 3 comes
// after 4, so list order and number order differ.
Bytes ThreeKinds() {
    TrackEntryFields subtitle = SubtitleTrack(3);
    subtitle.Language = "ger";
    subtitle.Name = "Deutsch";
    return TracksElement({VideoTrack(1), AudioTrack(2), SubtitleTrack(4, "S_TEXT/ASS"), subtitle});
}

// Matroska counts the duration in units of the time scale: 5000 units of 1,000,000 ns are 5
// seconds.
Bytes Info() {
    InfoFields info;
    info.TimecodeScale = kTimecodeScale;
    info.Duration = FloatValue{5000.0, 8};
    return InfoElement(info);
}

// One file layout, and what the demuxer must find in it when it reads from memory.
struct FileCase {
    const char* Name;
    std::function<void(MatroskaFileBuilder&)> Segment;  // the Segment's children, the first Cluster labelled "Cluster"
    // Fills in positions once the layout is known; may be empty.
    std::function<void(MatroskaFileBuilder&)> FillPositions;
    // Whether the label "Cluster" exists, and with it an offset to compare against.
    bool WithCluster;
    bool WithCues;
};

TEST(MSInputStreamDemuxTest, OpensAsFromMemory) {
    const FileCase cases[] = {
        {"the header and one Cluster",
         [](MatroskaFileBuilder& file) {
             file.Add(Info());
             file.Add(ThreeKinds());
             file.Add(ClusterAt(0), "Cluster");
         },
         nullptr, true, false},
        {"no Cluster: the scan runs into the end of the file",
         [](MatroskaFileBuilder& file) {
             file.Add(Info());
             file.Add(ThreeKinds());
         },
         nullptr, false, false},
        {"Cues after the Clusters, reached by a seek",
         [](MatroskaFileBuilder& file) {
             file.AddSeekHead({{MatroskaId::kCues, "Cues"}});
             file.Add(Info());
             file.Add(ThreeKinds());
             file.Add(ClusterAt(0), "Cluster");
             file.Add(ClusterAt(2000), "Cluster2");
             file.Add(CuesElement({}), "Cues");
         },
         [](MatroskaFileBuilder& file) {
             // Cues stand last in the Segment, so filling them leaves the positions of both
             // Clusters as they were.
             file.Replace("Cues", CuesElement({{0, {{1, file.SegmentPosition("Cluster")}}},
                                               {2000, {{1, file.SegmentPosition("Cluster2")}}}}));
         },
         true, true},
        {"a megabyte of padding before the first Cluster",
         [](MatroskaFileBuilder& file) {
             file.Add(Info());
             file.Add(ThreeKinds());
             file.Add(VoidElement(kMebibyte));
             file.Add(ClusterAt(0), "Cluster");
         },
         nullptr, true, false},
    };
    for (const FileCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        MatroskaFileBuilder file;
        file.AddEbmlHeader();
        file.BeginSegment();
        testCase.Segment(file);
        // The first Build settles the layout. FillPositions then asks for positions in it, and the
        // second Build writes them out.
        Bytes bytes = file.Build();
        if (testCase.FillPositions) {
            testCase.FillPositions(file);
            bytes = file.Build();
        }

        const std::string path = std::string(QUOR_TEST_SCRATCH_DIR) + "/MSInputStreamDemuxTest.mkv";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        // Closing flushes the buffered bytes, so the source opened below sees the whole file.
        std::fclose(out);

        HRESULT hr = S_OK;
        CFileSource* source = new CFileSource(nullptr, &hr);
        // This reference keeps the source alive until the matching NonDelegatingRelease below; no
        // smart pointer holds it.
        source->NonDelegatingAddRef();
        // Widens char by char, which gives the right UTF-16 name only for an ASCII path.
        const std::u16string name(path.begin(), path.end());
        ASSERT_EQ(source->Load(name.c_str(), nullptr), S_OK);
        ComPtr<IAsyncReader> reader;
        ASSERT_EQ(source->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.GetAddressOf())),
                  S_OK);

        OpenResult throughReader;
        {
            // The stream keeps no reference to the reader between calls, so this scope ends it
            // while the reader is still held. The demuxer is queried further down without it: the
            // getters and FindCuePoints must answer from what Open parsed.
            MSInputStream stream(reader.Get(), name.c_str());
            Open(&stream, &throughReader);
        }
        // The pin's interface goes before the source that owns the pin, and the file is removed
        // last, because Windows may refuse to delete a file that is still open.
        reader.Reset();
        source->NonDelegatingRelease();
        std::remove(path.c_str());

        MemoryInputStream memory(bytes);
        OpenResult fromMemory;
        Open(&memory, &fromMemory);

        // The memory result is the yardstick, so it is asserted first. Otherwise two equal
        // failures would pass as a match.
        ASSERT_TRUE(fromMemory.Opened);
        ASSERT_EQ(fromMemory.Demux.HasCues(), testCase.WithCues);
        EXPECT_TRUE(throughReader.Opened);
        if (testCase.WithCluster) {
            // The builder's own offset is independent of the demuxer, so this catches a wrong
            // position that both streams would agree on.
            EXPECT_EQ(throughReader.FirstClusterPosition, static_cast<int64_t>(file.OffsetOf("Cluster")));
        }
        EXPECT_EQ(throughReader.FirstClusterPosition, fromMemory.FirstClusterPosition);
        EXPECT_EQ(throughReader.Demux.GetTimecodeScale(), fromMemory.Demux.GetTimecodeScale());
        EXPECT_EQ(throughReader.Demux.GetDuration(), fromMemory.Demux.GetDuration());
        EXPECT_EQ(throughReader.Demux.HasCues(), fromMemory.Demux.HasCues());
        // Pins the number that ThreeKinds wrote, so the loop below cannot pass by comparing two
        // empty lists.
        ASSERT_EQ(fromMemory.Tracks.Count, 4);
        ASSERT_EQ(throughReader.Tracks.Count, fromMemory.Tracks.Count);
        for (int32_t index = 0; index < fromMemory.Tracks.Count; ++index) {
            SCOPED_TRACE(index);
            const TrackInfo& expected = *fromMemory.Tracks.ItemAt(index);
            const TrackInfo& actual = *throughReader.Tracks.ItemAt(index);
            EXPECT_EQ(actual.Kind, expected.Kind);
            EXPECT_EQ(actual.TrackNumber, expected.TrackNumber);
            EXPECT_EQ(actual.Codec, expected.Codec);
            EXPECT_EQ(actual.IsDefault, expected.IsDefault);
            // The Subtitle fields are compared for subtitle tracks alone. memcmp covers the whole
            // Language array, including whatever follows a shorter code.
            if (expected.Kind == MKV_TRACK_SUBTITLE) {
                EXPECT_EQ(std::memcmp(actual.Subtitle.Language, expected.Subtitle.Language, sizeof expected.Subtitle.Language), 0);
                EXPECT_EQ(std::u16string(actual.Subtitle.Name), std::u16string(expected.Subtitle.Name));
            }
        }
        if (testCase.WithCues) {
            uint64_t expectedBefore[2] = {};
            uint64_t expectedAfter[2] = {};
            uint64_t actualBefore[2] = {};
            uint64_t actualAfter[2] = {};
            // 1000 units of 1,000,000 ns make 1 second, halfway between the cues at 0 and 2000.
            // There is thus one cue on each side, and the two answers must come from different
            // entries.
            EXPECT_TRUE(fromMemory.Demux.FindCuePoints(1, 1000 * kTimecodeScale, &expectedBefore[0], &expectedBefore[1],
                                                       &expectedAfter[0], &expectedAfter[1]));
            EXPECT_TRUE(throughReader.Demux.FindCuePoints(1, 1000 * kTimecodeScale, &actualBefore[0], &actualBefore[1],
                                                          &actualAfter[0], &actualAfter[1]));
            EXPECT_EQ(actualBefore[0], expectedBefore[0]);
            EXPECT_EQ(actualAfter[0], expectedAfter[0]);
        }
    }
}

}  // namespace
}  // namespace QuorTest
