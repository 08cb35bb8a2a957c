// A bitmap subtitle larger than the subtitle pin's buffer (a PGS display set
// can be hundreds of KB), stored zlib-compressed as mkvmerge stores it or
// plain: it arrives whole, split across samples as a picture is, the first
// carrying its time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../../host/Md5.h"
#include "MatroskaWriter.h"
#include "ScratchFile.h"
#include "SplitterGraphSupport.h"
#include "ZlibStream.h"

namespace QuorTest {
namespace {

constexpr uint64_t kVideoTrack = 1;
constexpr uint64_t kSubtitleTrack = 3;
constexpr size_t kBitmapBufferSize = 512000;  // the pin's buffers for bitmap subtitles
constexpr size_t kDisplaySetSize = 700000;

// Stored with zlib, the display set is decoded into a buffer of the
// demultiplexer's and copied; stored plain, it lies in the input ring, where
// frames that fit a buffer go out in place: this one must not.
TEST(SplitterBitmapSubtitleTest, ADisplaySetLargerThanABufferArrivesWholeAcrossSamples) {
    Bytes displaySet(kDisplaySetSize);
    uint32_t noise = 12345;
    for (uint8_t& byte : displaySet) {
        noise = noise * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(noise >> 24);
    }
    const struct {
        const char* Name;
        bool Zlib;
    } cases[] = {{"zlib-compressed", true}, {"uncompressed, in the input ring", false}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TrackEntryFields video = VideoTrack(kVideoTrack);
        video.Video->PixelWidth = 1920;
        video.Video->PixelHeight = 1080;
        TrackEntryFields subtitle = SubtitleTrack(kSubtitleTrack, "S_HDMV/PGS");
        if (testCase.Zlib) subtitle.ContentEncodings = {ZlibEncoding()};
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        cluster.AddSimpleBlock(kVideoTrack, 0, kKeyframeFlag, Bytes{0x00, 0x00, 0x01, 0xB3});
        cluster.AddSimpleBlock(kSubtitleTrack, 500, kKeyframeFlag, testCase.Zlib ? ZlibCompress(displaySet) : displaySet);
        cluster.AddSimpleBlock(kVideoTrack, 1000, kKeyframeFlag, Bytes{0x00, 0x00, 0x01, 0xB3});
        MatroskaFileBuilder file;
        file.AddEbmlHeader();
        file.BeginSegment();
        InfoFields info;
        info.TimecodeScale = 1000000;
        file.Add(InfoElement(info));
        file.Add(TracksElement({video, subtitle}));
        file.Add(cluster.Finish());
        const Bytes bytes = file.Build();
        const std::string path = ScratchFilePath("bitmap-subtitle.mkv");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(out.good());
        }

        CSplitterGraph graph;
        std::string reason;
        ASSERT_EQ(graph.Open(path, {}, &reason), S_OK) << reason;
        ASSERT_EQ(graph.RunToCompletion(kGraphWatchdogMilliseconds), S_OK);
        size_t pin = graph.OutputCount();
        for (size_t index = 0; index < graph.OutputCount(); ++index) {
            if (graph.OutputName(index) == "~Subtitle") pin = index;
        }
        ASSERT_LT(pin, graph.OutputCount());
        std::vector<SinkEvent> samples;
        for (const SinkEvent& event : graph.Sink(pin)->Events()) {
            if (event.EventKind == SinkEvent::Kind::Sample) samples.push_back(event);
        }
        ASSERT_EQ(samples.size(), 2u);
        EXPECT_EQ(samples[0].Size, static_cast<LONG>(kBitmapBufferSize));
        EXPECT_EQ(samples[0].PayloadMd5, QuorHost::Md5::HexDigest(displaySet.data(), kBitmapBufferSize));
        EXPECT_EQ(samples[1].Size, static_cast<LONG>(kDisplaySetSize - kBitmapBufferSize));
        EXPECT_EQ(samples[1].PayloadMd5,
                  QuorHost::Md5::HexDigest(displaySet.data() + kBitmapBufferSize, kDisplaySetSize - kBitmapBufferSize));
        EXPECT_TRUE(samples[0].HasTime);
        EXPECT_EQ(samples[0].Start, 5000000);
        EXPECT_TRUE(samples[0].SyncPoint);
        EXPECT_FALSE(samples[1].SyncPoint);
        graph.Stop();
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace QuorTest
