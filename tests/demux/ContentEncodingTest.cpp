// Compressed tracks: ContentEncodings read with their defaults and order,
// frames leaving the block scanner decoded (zlib, header stripping, both
// chained) in every window size, frames that do not decode dropped within
// their limit, CodecPrivate data decoded before it is read, and the tracks
// whose encoding cannot be undone left out with the reason.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DemuxTestFile.h"
#include "WindowFeeder.h"

namespace QuorTest {
namespace {

// FramesOf tells the two tracks apart by these numbers alone, so they must differ.
// DecodedFramesKeepTheirTimesAndFlags writes them as plain 1 and 2 in its expected frames and has
// to change with them.
constexpr uint64_t kCompressedTrack = 1;
constexpr uint64_t kPlainTrack = 2;
// Window sizes the frames must not depend on: tiny, an odd prime, a page, whole.
constexpr size_t kWindowSizes[] = {17, 101, 4096, SIZE_MAX};
// Raw algorithm numbers as a file stores them. The first two are used only for tracks that must be
// refused; kHeaderStripping also tells the tests below how a case's stored bytes have to be built.
constexpr uint64_t kBzlib = 1;
constexpr uint64_t kLzo1x = 2;
constexpr uint64_t kHeaderStripping = 3;

// The sum wraps at 256: Payload(3, 250) is 250, 7, 20. Since 13 is odd, the pattern repeats only
// after 256 bytes, and another seed gives other bytes at every index, so a swapped, shifted or
// shortened frame does not compare equal.
Bytes Payload(size_t count, uint8_t seed) {
    Bytes bytes(count);
    for (size_t index = 0; index < count; ++index) bytes[index] = static_cast<uint8_t>(seed + index * 13);
    return bytes;
}

// The prefix must not be longer than the bytes. A prefix of 0 gives a plain copy, one of the full
// length an empty result. What is cut off is not checked against the header a track declares; the
// caller has to make them agree.
Bytes WithoutPrefix(const Bytes& bytes, size_t prefix) { return Bytes(bytes.begin() + static_cast<long>(prefix), bytes.end()); }

// A file with a compressed audio track 1 (AC-3, as mkvmerge compresses it)
// and a plain audio track 2, followed by `clusters`.
struct EncodedFile {
    // This ends at the first Cluster only because MakeFile passes no further children to
    // FileWithTracks.
    Bytes Header;  // the file up to the first Cluster
    // Kept apart from the header because OpenAndFeed opens both joined, but feeds only this part
    // in windows.
    Bytes Clusters;
};

// An Info element (without one Open reports failure), the tracks, `after`.
Bytes FileWithTracks(const std::vector<TrackEntryFields>& entries, const std::vector<Bytes>& after) {
    InfoFields info;
    // In nanoseconds, so one timecode tick is a millisecond and the times in the tests can be read
    // as milliseconds.
    info.TimecodeScale = 1000000;
    std::vector<Bytes> children{InfoElement(info), TracksElement(entries)};
    // The order counts: Info and Tracks stand before whatever the caller adds, so the tracks are
    // known before the first Cluster is reached.
    children.insert(children.end(), after.begin(), after.end());
    return SegmentFile(children);
}

// Nothing is encoded here. The encodings are only declared on track 1, and the caller must have
// put that track's frames into the Clusters in their stored form already.
EncodedFile MakeFile(const std::vector<ContentEncodingFields>& encodings, const Bytes& clusters) {
    TrackEntryFields compressed = AudioTrack(kCompressedTrack, "A_AC3");
    compressed.ContentEncodings = encodings;
    EncodedFile file;
    file.Header = FileWithTracks({compressed, AudioTrack(kPlainTrack)}, {});
    file.Clusters = clusters;
    return file;
}

// Opens the file's header and feeds its Clusters in windows of `windowSize`
// under `windowLimit`; `limit` (0: none set) goes to SetDecodedFrameLimit of
// the compressed track.
FeedResult OpenAndFeed(const EncodedFile& file, size_t windowSize, uint64_t limit = 0, uint64_t windowLimit = 0) {
    // The file is opened whole, Clusters included, although only the Clusters are fed afterwards.
    OpenedFile opened(Concat({file.Header, file.Clusters}));
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a result.
    EXPECT_TRUE(opened.Opened);
    // The limit has to be in place before the first window, or frames would already have been
    // decoded under the default one.
    if (limit != 0) opened.Demux.SetDecodedFrameLimit(static_cast<int32_t>(kCompressedTrack), limit);
    // SIZE_MAX is cut to the size of the Clusters here, which is how that entry of kWindowSizes
    // comes to mean one window holding everything.
    return FeedInWindows(opened.Demux, file.Clusters, std::min(windowSize, file.Clusters.size()), true, windowLimit);
}

// Keeps the order in which the frames came out and drops their times and flags, so comparing the
// result checks content, order and count at once. A track without frames gives an empty list.
std::vector<Bytes> FramesOf(const FeedResult& result, uint64_t track) {
    std::vector<Bytes> frames;
    for (const CollectedFrame& frame : result.Frames) {
        if (frame.TrackNumber == static_cast<int32_t>(track)) frames.push_back(frame.Data);
    }
    return frames;
}

// ------------------------------------------------------------------- reading

TEST(ContentEncodingTest, EncodingsAreDescribedWithDefaultsInTheOrderTheyAreUndone) {
    ContentEncodingFields bare;  // no children at all: every default applies
    // Leaves the encoding without its compression part, yet the description is expected to name
    // zlib below: the algorithm has a default of its own.
    bare.HasCompression = false;
    ContentEncodingFields stripping = HeaderStrippingEncoding({0x0B, 0x77});
    stripping.Order = 0;
    ContentEncodingFields zlib = ZlibEncoding(kEncodingScopeFrames | kEncodingScopeCodecPrivate);
    zlib.Order = 1;
    TrackEntryFields plain = VideoTrack(1);
    TrackEntryFields encoded = AudioTrack(2);
    // Written with order 0 first, while the description is expected with order 1 first. If the
    // entries were merely copied in file order, the checks on Encodings[0] would fail.
    encoded.ContentEncodings = {stripping, zlib};
    TrackEntryFields defaults = SubtitleTrack(3);
    defaults.ContentEncodings = {bare};
    const OpenedFile opened(FileWithTracks({plain, encoded, defaults}, {OneBlockCluster(0)}));
    ASSERT_TRUE(opened.Opened);
    const std::vector<TrackEntryDescription>& entries = opened.Demux.GetTrackEntries();
    // An ASSERT, since the entries are indexed below. They are in file order: the plain track, the
    // one with two encodings, the one with defaults.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].Encodings.empty());

    ASSERT_EQ(entries[1].Encodings.size(), 2u);
    const ContentEncodingInfo& first = entries[1].Encodings[0];
    EXPECT_EQ(first.Order, 1u);  // the highest order is undone first
    // Both scope flags given to ZlibEncoding above, joined into one value.
    EXPECT_EQ(first.Scope, 3u);
    EXPECT_EQ(first.Type, kEncodingTypeCompression);
    EXPECT_EQ(first.CompressionAlgorithm, kCompressionZlib);
    EXPECT_TRUE(first.CompressionSettings.empty());
    const ContentEncodingInfo& second = entries[1].Encodings[1];
    EXPECT_EQ(second.Order, 0u);
    EXPECT_EQ(second.CompressionAlgorithm, kCompressionHeaderStripping);
    EXPECT_EQ(second.CompressionSettings, (std::vector<uint8_t>{0x0B, 0x77}));

    ASSERT_EQ(entries[2].Encodings.size(), 1u);
    const ContentEncodingInfo& bareInfo = entries[2].Encodings[0];
    EXPECT_EQ(bareInfo.Order, 0u);
    EXPECT_EQ(bareInfo.Scope, kEncodingScopeFrames);
    EXPECT_EQ(bareInfo.Type, kEncodingTypeCompression);
    EXPECT_EQ(bareInfo.CompressionAlgorithm, kCompressionZlib);
    // Compression alone must not make a track unusable; if one is, its reason is printed with the
    // failure.
    for (const TrackEntryDescription& entry : entries) EXPECT_TRUE(entry.Usable) << entry.Reason;
}

// -------------------------------------------------------------------- frames

struct DecodedCase {
    const char* Name;
    std::vector<ContentEncodingFields> Encodings;
    Bytes Clusters;
    std::vector<Bytes> Expected;  // the compressed track's frames as played
};

// Each case has a Cluster of its own with the frames in stored form, and lists in Expected what
// must come out for the compressed track alone. Frames of the plain track are there to lie between
// or after the compressed ones and are not listed.
std::vector<DecodedCase> DecodedCases() {
    const Bytes prefix{0x0B, 0x77};  // an AC-3 sync word, as mkvmerge strips it
    const Bytes first = Concat({prefix, Payload(700, 1)});
    const Bytes second = Concat({prefix, Payload(300, 2)});
    // Three bytes in all, so with the prefix stripped a single byte is stored: the shortest frame
    // here that is not empty.
    const Bytes third = Concat({prefix, Payload(1, 3)});
    std::vector<DecodedCase> cases;

    {
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        cluster.AddSimpleBlock(kCompressedTrack, 0, kKeyframeFlag, ZlibCompress(first));
        cluster.AddSimpleBlock(kPlainTrack, 0, kKeyframeFlag, Payload(50, 9));
        // The same encoding in a BlockGroup, so both kinds of block are decoded within one
        // Cluster.
        cluster.AddBlockGroup(kCompressedTrack, 32, ZlibCompress(second), 32);
        cases.push_back({"zlib, one frame a block", {ZlibEncoding()}, cluster.Finish(), {first, second}});
    }
    {
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        // Each frame is compressed by itself, as an encoding applies to single frames and not to
        // the block. The lace sizes are therefore those of the compressed frames, and the lace has
        // to be split before anything is inflated.
        cluster.AddLacedSimpleBlock(kCompressedTrack, 0, kKeyframeFlag, Lacing::Ebml,
                                    {ZlibCompress(first), ZlibCompress(second), ZlibCompress(third)});
        cases.push_back({"zlib, every frame of an EBML lace", {ZlibEncoding()}, cluster.Finish(), {first, second, third}});
    }
    {
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        // Stored as 700 bytes and expected as 702, the two header bytes put back in front.
        cluster.AddSimpleBlock(kCompressedTrack, 0, kKeyframeFlag, WithoutPrefix(first, 2));
        // Stored sizes are 300, 1 and 700. Putting the header back once for the whole block would
        // leave the second and third frames two bytes short.
        cluster.AddLacedSimpleBlock(kCompressedTrack, 32, kKeyframeFlag, Lacing::Xiph,
                                    {WithoutPrefix(second, 2), WithoutPrefix(third, 2), WithoutPrefix(first, 2)});
        cases.push_back({"header stripping, each lace frame its own header", {HeaderStrippingEncoding(prefix)},
                         cluster.Finish(), {first, second, third, first}});
    }
    {
        // Written order 0 first: the muxer stripped, then compressed; so
        // zlib (order 1) is undone first, then the header put back.
        ContentEncodingFields stripping = HeaderStrippingEncoding(prefix);
        stripping.Order = 0;
        ContentEncodingFields zlib = ZlibEncoding();
        zlib.Order = 1;
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        // A fixed-size lace needs frames of equal length, which compressed frames rarely have, so
        // this one holds a single frame.
        cluster.AddLacedSimpleBlock(kCompressedTrack, 0, kKeyframeFlag, Lacing::FixedSize,
                                    {ZlibCompress(WithoutPrefix(first, 2))});
        cluster.AddSimpleBlock(kCompressedTrack, 32, kKeyframeFlag, ZlibCompress(WithoutPrefix(second, 2)));
        cases.push_back({"two encodings, the higher order undone first", {stripping, zlib}, cluster.Finish(),
                         {first, second}});
    }
    {
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        // Stored as it is, although the track declares zlib. The encoding's scope leaves out the
        // frames, so inflating this one would be wrong and would fail, as it is no zlib stream.
        cluster.AddSimpleBlock(kCompressedTrack, 0, kKeyframeFlag, first);
        cases.push_back({"an encoding of the CodecPrivate only leaves the frames alone",
                         {ZlibEncoding(kEncodingScopeCodecPrivate)}, cluster.Finish(), {first}});
    }
    {
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        // No stored bytes at all, and still a frame has to come out, made of the header alone.
        cluster.AddSimpleBlock(kCompressedTrack, 0, kKeyframeFlag, Bytes{});
        cluster.AddSimpleBlock(kPlainTrack, 0, kKeyframeFlag, Payload(20, 9));  // more than a scan's reserve
        cases.push_back({"header stripping of an empty frame gives the header", {HeaderStrippingEncoding(prefix)},
                         cluster.Finish(), {prefix}});
    }
    return cases;
}

TEST(ContentEncodingTest, FramesLeaveTheDemultiplexerDecodedInEveryWindowSize) {
    for (const DecodedCase& testCase : DecodedCases()) {
        SCOPED_TRACE(testCase.Name);
        const EncodedFile file = MakeFile(testCase.Encodings, testCase.Clusters);
        // The first frame stored with its header stripped is 700 bytes, longer than the windows of
        // 17 and 101 bytes, so it has to be put together from several of them. The expected frames
        // stay the same for every size and limit.
        for (size_t windowSize : kWindowSizes) {
            for (uint64_t windowLimit : kWindowLimits) {
                SCOPED_TRACE("window " + std::to_string(windowSize) + ", window limit " + std::to_string(windowLimit));
                const FeedResult result = OpenAndFeed(file, windowSize, 0, windowLimit);
                EXPECT_FALSE(result.Stalled);
                EXPECT_EQ(FramesOf(result, kCompressedTrack), testCase.Expected);
            }
        }
    }
}

TEST(ContentEncodingTest, DecodedFramesKeepTheirTimesAndFlags) {
    const Bytes frame = Payload(400, 4);
    ClusterBuilder cluster;
    cluster.SetTimecode(1000);
    // Two ticks before the Cluster's time of 1000, hence the 998 expected below. The duration of
    // 64 belongs to the block as a whole.
    cluster.AddLacedBlockGroup(kCompressedTrack, -2, Lacing::Xiph, {ZlibCompress(frame), ZlibCompress(frame)}, 64);
    cluster.AddSimpleBlock(kPlainTrack, 5, kKeyframeFlag, frame);
    const FeedResult result = OpenAndFeed(MakeFile({ZlibEncoding()}, cluster.Finish()), SIZE_MAX);
    ASSERT_EQ(result.Frames.size(), 3u);
    EXPECT_EQ(result.Frames[0], (CollectedFrame{1, 998, 1, 1, 64, frame}));
    // A later frame of a lace has no time of its own and gets -1. The block's duration stays with
    // the first frame and is not repeated here.
    EXPECT_EQ(result.Frames[1], (CollectedFrame{1, -1, 0, 0, 0, frame}));
    // 1000 + 5. A SimpleBlock cannot carry a duration, so it comes out as 0.
    EXPECT_EQ(result.Frames[2], (CollectedFrame{2, 1005, 1, 1, 0, frame}));
}

// A frame that does not decode is dropped with the later frames of its lace
// (their times count from it); every other frame plays.
struct DroppedCase {
    const char* Name;
    std::vector<ContentEncodingFields> Encodings;
    Bytes Stored;        // the frame that must not be played
    uint64_t Limit;      // SetDecodedFrameLimit; 0 leaves the default
};

TEST(ContentEncodingTest, AFrameThatDoesNotDecodeWithinItsLimitIsDroppedNotTheTrack) {
    // A run of zeros shrinks to about a thousandth, so the stored frame is far below the limit of
    // 65536 while its 1048576 decoded bytes are far above it. Only a check on the decoded size can
    // catch this.
    const Bytes zlibOfOneMebibyte = ZlibCompress(Bytes(1u << 20, 0));
    const Bytes valid = ZlibCompress(Payload(1000, 7));
    Bytes flipped = valid;
    // The middle lies in the compressed data, past the two-byte zlib header and before the
    // four-byte checksum.
    flipped[flipped.size() / 2] ^= 0xFF;
    Bytes badChecksum = valid;
    badChecksum.back() ^= 0x01;  // the stream's Adler-32
    // The cut stream loses its four checksum bytes and the last two of its data. In the last case
    // the stored 65530 bytes are within the limit, but with the ten header bytes they make 65540,
    // over 65536: the limit counts the frame as decoded, for header stripping too.
    const DroppedCase cases[] = {
        {"not zlib at all", {ZlibEncoding()}, Payload(64, 5), 0},
        {"a zlib stream cut short", {ZlibEncoding()}, Bytes(valid.begin(), valid.end() - 6), 0},
        {"a damaged zlib stream", {ZlibEncoding()}, flipped, 0},
        {"a zlib stream whose checksum is wrong", {ZlibEncoding()}, badChecksum, 0},
        {"an empty frame is no zlib stream", {ZlibEncoding()}, Bytes{}, 0},
        {"a small stream inflating past the track's limit", {ZlibEncoding()}, zlibOfOneMebibyte, 65536},
        {"header stripping past the track's limit", {HeaderStrippingEncoding(Bytes(10, 0x0B))}, Bytes(65530, 1), 65536},
    };
    const Bytes good = Payload(900, 3);
    for (const DroppedCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // Each case has exactly one encoding, so the first one decides how the good frames are
        // stored.
        const bool stripping = testCase.Encodings[0].CompressionAlgorithm == kHeaderStripping;
        // For header stripping the good frame is stored unchanged, and the ten header bytes are
        // expected in front of it; for zlib it is compressed and expected back as it was.
        const Bytes storedGood = stripping ? WithoutPrefix(good, 0) : ZlibCompress(good);
        const Bytes expectedGood = stripping ? Concat({Bytes(10, 0x0B), good}) : good;
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        cluster.AddSimpleBlock(kCompressedTrack, 0, kKeyframeFlag, storedGood);
        // Alone in its block, so no other frame may be lost with it.
        cluster.AddSimpleBlock(kCompressedTrack, 10, kKeyframeFlag, testCase.Stored);
        cluster.AddSimpleBlock(kPlainTrack, 10, kKeyframeFlag, good);
        // Frame 0 plays; the bad frame 1 takes frame 2 with it.
        cluster.AddLacedSimpleBlock(kCompressedTrack, 20, kKeyframeFlag, Lacing::Ebml,
                                    {storedGood, testCase.Stored, storedGood});
        // A good frame after both failures, which would be missing if a failed frame ended the
        // whole track.
        cluster.AddSimpleBlock(kCompressedTrack, 30, kKeyframeFlag, storedGood);
        const EncodedFile file = MakeFile(testCase.Encodings, cluster.Finish());
        // The braces around 101 give both values the type size_t, which a braced list in a
        // range-for needs.
        for (size_t windowSize : {size_t{101}, SIZE_MAX}) {
            for (uint64_t windowLimit : kWindowLimits) {
                SCOPED_TRACE("window " + std::to_string(windowSize) + ", window limit " + std::to_string(windowLimit));
                const FeedResult result = OpenAndFeed(file, windowSize, testCase.Limit, windowLimit);
                // Of the six stored frames three are left: the one at 0, the first of the lace at
                // 20 and the one at 30.
                EXPECT_EQ(FramesOf(result, kCompressedTrack),
                          (std::vector<Bytes>{expectedGood, expectedGood, expectedGood}));
                EXPECT_EQ(FramesOf(result, kPlainTrack), std::vector<Bytes>{good});
            }
        }
    }
}

TEST(ContentEncodingTest, TheLimitIsInclusiveAndNeverAboveSixtyFourMebibytes) {
    const struct {
        const char* Name;
        size_t DecodedSize;
        uint64_t Limit;  // 0 leaves the default
        bool Played;
    } cases[] = {
        {"exactly the limit", 65536, 65536, true},
        {"one byte more", 65537, 65536, false},
        {"the default limit is 64 MiB", MKVDemux::kMaxDecodedFrameSize, 0, true},
        {"a larger limit is held to 64 MiB", MKVDemux::kMaxDecodedFrameSize + 1, UINT64_MAX, false},
    };
    // The first two cases set the limit at 65536 and try both sides of it. The last asks for the
    // largest possible limit with a frame one byte over 64 MiB; it is dropped only if the request
    // is held to that maximum.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        // Equal bytes compress to a small fraction, so even the frames of 64 MiB take little room
        // in the file.
        cluster.AddSimpleBlock(kCompressedTrack, 0, kKeyframeFlag, ZlibCompress(Bytes(testCase.DecodedSize, 0x55)));
        const FeedResult result = OpenAndFeed(MakeFile({ZlibEncoding()}, cluster.Finish()), SIZE_MAX, testCase.Limit);
        const std::vector<Bytes> frames = FramesOf(result, kCompressedTrack);
        // This has to be an ASSERT, as the first frame is read right after it when one is
        // expected.
        ASSERT_EQ(frames.size(), testCase.Played ? 1u : 0u);
        if (testCase.Played) {
            EXPECT_EQ(frames[0], Bytes(testCase.DecodedSize, 0x55));
        }
    }
}

// ------------------------------------------------------------- CodecPrivate

// The CodecPrivate bytes as the record holds them, whatever the codec.
Bytes PrivateBytesOf(const TrackInfo& record) {
    // Each codec keeps its data in other fields of the record. A codec not named here falls
    // through to the subtitle fields, which suits the ASS case; a new audio or video codec in the
    // test below needs a branch of its own.
    switch (record.Codec) {
    case MKV_CODEC_AVC:
        // The parameter sets are stored separately and are joined here, so that a difference in
        // either one shows.
        return Concat({Bytes(record.Video.PrivateData, record.Video.PrivateData + record.Video.PrivateSize),
                       Bytes(record.Video.PpsData, record.Video.PpsData + record.Video.PpsSize)});
    case MKV_CODEC_AAC:
        return Bytes(record.Audio.PrivateData, record.Audio.PrivateData + record.Audio.PrivateSize);
    case MKV_CODEC_VORBIS: {
        const int32_t* sizes = record.Audio.VorbisHeaderSize;
        // The three headers lie one after another, so the sum of their sizes is the length of the
        // whole; for the test below 30 + 300 + 90 = 420 bytes.
        return Bytes(record.Audio.VorbisHeaders, record.Audio.VorbisHeaders + sizes[0] + sizes[1] + sizes[2]);
    }
    case MKV_CODEC_OPUS:
        return Bytes(record.Audio.ExtraData, record.Audio.ExtraData + record.Audio.ExtraSize);
    case MKV_CODEC_HEVC:
    case MKV_CODEC_AV1:
        return Bytes(record.Video.ExtraData, record.Video.ExtraData + record.Video.ExtraSize);
    default:
        return Bytes(record.Subtitle.PrivateData, record.Subtitle.PrivateData + record.Subtitle.PrivateSize);
    }
}

TEST(ContentEncodingTest, TheCodecPrivateIsDecodedBeforeItIsRead) {
    const Bytes avc{0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x04, 0x67, 0x64, 0x00, 0x1F, 0x01, 0x00, 0x02, 0x68, 0xEE};
    // Sizes in a Xiph lace are written in steps of 255, so the middle header's 300 takes two
    // bytes, 255 and 45, while 30 takes one. The last size is not written, as it follows from the
    // total.
    const Bytes vorbis = Concat({ClusterBuilder::LaceHeader(Lacing::Xiph, {Bytes(30, 1), Bytes(300, 3), Bytes(90, 5)}),
                                 Bytes(30, 1), Bytes(300, 3), Bytes(90, 5)});
    const std::string ass = "[Script Info]\nScriptType: v4.00+\n";
    const Bytes hevc{0x01, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x5D, 0xF0, 0, 0xFC, 0xFD, 0xF8, 0xF8, 0, 0, 0x0F,
                     0x01,                       // one array
                     0xA0, 0x00, 0x01,           // VPS, one unit
                     0x00, 0x03, 0x40, 0x01, 0x0C};
    const struct {
        const char* Name;
        TrackEntryFields Track;
        Bytes CodecPrivate;
        ContentEncodingFields Encoding;
    } cases[] = {
        {"AVC configuration, zlib", VideoTrack(1, "V_MPEG4/ISO/AVC"), avc, ZlibEncoding(kEncodingScopeCodecPrivate)},
        {"AAC, header stripping", AudioTrack(1, "A_AAC"), Bytes{0x12, 0x10}, HeaderStrippingEncoding({0x12}, kEncodingScopeCodecPrivate)},
        {"Vorbis headers, zlib on frames and CodecPrivate", AudioTrack(1, "A_VORBIS"), vorbis,
         ZlibEncoding(kEncodingScopeFrames | kEncodingScopeCodecPrivate)},
        {"Opus head, zlib", AudioTrack(1, "A_OPUS"), Bytes{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1},
         ZlibEncoding(kEncodingScopeCodecPrivate)},
        {"HEVC record, zlib", VideoTrack(1, "V_MPEGH/ISO/HEVC"), hevc, ZlibEncoding(kEncodingScopeCodecPrivate)},
        {"AV1 configuration, header stripping", VideoTrack(1, "V_AV1"), Bytes{0x81, 0x08, 0x0C, 0x00},
         HeaderStrippingEncoding({0x81, 0x08}, kEncodingScopeCodecPrivate)},
        {"ASS header, zlib", SubtitleTrack(1, "S_TEXT/ASS"), Bytes(ass.begin(), ass.end()), ZlibEncoding(kEncodingScopeCodecPrivate)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // Each case opens the same track twice, once with the plain CodecPrivate and once with the
        // encoded one. The plain file supplies the expected values, so no parsed result has to be
        // written out here.
        TrackEntryFields plain = testCase.Track;
        plain.CodecPrivate = testCase.CodecPrivate;
        TrackEntryFields encoded = testCase.Track;
        encoded.ContentEncodings = {testCase.Encoding};
        // Header stripping cuts as many bytes as the settings hold, so a case's CodecPrivate must
        // begin with exactly those bytes. For AAC one of the two bytes goes and one is stored.
        encoded.CodecPrivate = testCase.Encoding.CompressionAlgorithm == kHeaderStripping
                                   ? WithoutPrefix(testCase.CodecPrivate, testCase.Encoding.CompressionSettings->size())
                                   : ZlibCompress(testCase.CodecPrivate);
        const OpenedFile reference(FileWithTracks({plain}, {OneBlockCluster(0)}));
        const OpenedFile decoded(FileWithTracks({encoded}, {OneBlockCluster(0)}));
        ASSERT_EQ(reference.Tracks.Count, 1);
        // A CodecPrivate that cannot be decoded leaves the track out, so the count would be 0; the
        // reason is then printed.
        ASSERT_EQ(decoded.Tracks.Count, 1) << decoded.Demux.GetTrackEntries()[0].Reason;
        const TrackInfo& expected = *reference.Tracks.ItemAt(0);
        const TrackInfo& actual = *decoded.Tracks.ItemAt(0);
        // Without this, two records that are both empty would compare equal and the case would
        // pass without testing anything.
        EXPECT_FALSE(PrivateBytesOf(actual).empty());
        EXPECT_EQ(PrivateBytesOf(actual), PrivateBytesOf(expected));
        EXPECT_EQ(actual.Video.AvcProfile, expected.Video.AvcProfile);  // the first fields of every layout
        EXPECT_EQ(actual.Video.AvcLevel, expected.Video.AvcLevel);
    }
}

// ------------------------------------------------------------------ refused

TEST(ContentEncodingTest, TracksWhoseEncodingCannotBeUndoneAreLeftOutWithTheReason) {
    ContentEncodingFields encrypted;
    encrypted.Type = kEncodingTypeEncryption;
    // Without this the entry would carry a compression part beside the encryption.
    encrypted.HasCompression = false;
    encrypted.HasEncryption = true;
    ContentEncodingFields bzlib = ZlibEncoding();
    // Only the algorithm differs from an encoding that is accepted, so the refusal can come from
    // nothing else.
    bzlib.CompressionAlgorithm = kBzlib;
    ContentEncodingFields lzo = ZlibEncoding();
    lzo.CompressionAlgorithm = kLzo1x;
    ContentEncodingFields unknownAlgorithm = ZlibEncoding();
    unknownAlgorithm.CompressionAlgorithm = 7;
    ContentEncodingFields unknownType = ZlibEncoding();
    // The compression part stays valid, so the type alone must lead to the refusal.
    unknownType.Type = 2;
    // The reasons are compared word for word, so a change to a message has to be made here as
    // well. The last CodecPrivate inflates to 10485761 bytes, one more than 10 MiB, though it is
    // stored in far less.
    const struct {
        const char* Name;
        std::vector<ContentEncodingFields> Encodings;
        std::optional<Bytes> CodecPrivate;
        const char* Reason;
    } cases[] = {
        {"encrypted", {encrypted}, std::nullopt, "the track is encrypted"},
        {"encrypted after a compression", {ZlibEncoding(), encrypted}, std::nullopt, "the track is encrypted"},
        {"bzlib", {bzlib}, std::nullopt, "bzlib compression is not supported"},
        {"lzo1x", {lzo}, std::nullopt, "lzo1x compression is not supported"},
        {"an unknown algorithm", {unknownAlgorithm}, std::nullopt, "compression algorithm 7 is not supported"},
        {"an unknown encoding type", {unknownType}, std::nullopt, "content encoding type 2 is not supported"},
        {"a CodecPrivate that is no zlib stream", {ZlibEncoding(kEncodingScopeCodecPrivate)}, Payload(40, 1),
         "the CodecPrivate cannot be decompressed"},
        {"a CodecPrivate inflating past the header's 10 MiB", {ZlibEncoding(kEncodingScopeCodecPrivate)},
         ZlibCompress(Bytes((10u << 20) + 1, 0)), "the CodecPrivate cannot be decompressed"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TrackEntryFields refused = AudioTrack(2, "A_AAC");
        refused.ContentEncodings = testCase.Encodings;
        refused.CodecPrivate = testCase.CodecPrivate;
        // Placed after the refused track, so the test also shows that leaving one out does not mix
        // up the encodings of those that follow.
        TrackEntryFields compressedNeighbour = AudioTrack(3, "A_AC3");
        compressedNeighbour.ContentEncodings = {HeaderStrippingEncoding({0x0B, 0x77})};
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        cluster.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(20, 1));
        cluster.AddSimpleBlock(2, 0, kKeyframeFlag, Payload(20, 2));
        cluster.AddSimpleBlock(3, 0, kKeyframeFlag, Payload(20, 3));
        const Bytes clusters = cluster.Finish();
        OpenedFile opened(FileWithTracks({VideoTrack(1), refused, compressedNeighbour}, {clusters}));
        ASSERT_TRUE(opened.Opened);
        // The refused track is missing from the list of playable tracks but keeps its place among
        // the three entries below, where its reason can be read.
        ASSERT_EQ(opened.Tracks.Count, 2);
        EXPECT_EQ(opened.Tracks.ItemAt(0)->TrackNumber, 1);
        EXPECT_EQ(opened.Tracks.ItemAt(1)->TrackNumber, 3);
        const std::vector<TrackEntryDescription>& entries = opened.Demux.GetTrackEntries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_TRUE(entries[0].Usable);
        EXPECT_FALSE(entries[1].Usable);
        EXPECT_EQ(entries[1].Reason, testCase.Reason);
        // The encodings stay listed for a refused track too, including those that cannot be
        // undone.
        EXPECT_EQ(entries[1].Encodings.size(), testCase.Encodings.size());
        EXPECT_TRUE(entries[2].Usable);

        // The other tracks play, the neighbour decoded; the refused track's
        // frames come out as stored, for nobody to deliver.
        const FeedResult result = FeedInWindows(opened.Demux, clusters, 17);
        EXPECT_EQ(FramesOf(result, 1), std::vector<Bytes>{Payload(20, 1)});
        // Stored as 20 bytes and expected as 22, with the header put back.
        EXPECT_EQ(FramesOf(result, 3), std::vector<Bytes>{Concat({{0x0B, 0x77}, Payload(20, 3)})});
    }
}

}  // namespace
}  // namespace QuorTest
