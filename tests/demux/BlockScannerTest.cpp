// The block scanner: finding and collecting Clusters across windows,
// skipping what lies between them, resynchronising, and splitting blocks
// into frames in every lacing mode.

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "MKVDemux.h"
#include "MatroskaWriter.h"
#include "WindowFeeder.h"

using namespace QuorTest;

namespace {

// Relative block times are added to this, so a block at 3 is expected at 1003.
constexpr uint64_t kClusterTimecode = 1000;

// `count` bytes counting up from `seed`, so frames can be told apart.
Bytes Payload(size_t count, uint8_t seed = 1) {
    // The default seed gives 1, 8, 15 and so on, wrapping at 256. A shorter payload is a prefix of
    // a longer one with the same seed, so tests that compare contents also rely on the length or
    // on different seeds. Neighbouring bytes differ by 7, so a payload cannot contain the Cluster
    // ID 1F 43 B6 75 and start a false match.
    Bytes bytes(count);
    for (size_t index = 0; index < count; ++index) bytes[index] = static_cast<uint8_t>(seed + index * 7);
    return bytes;
}

// Sizes in delivery order. The tests give their blocks distinct sizes where they can, so this list
// alone shows which blocks arrived and which were dropped.
std::vector<size_t> FrameSizes(const FeedResult& result) {
    std::vector<size_t> sizes;
    for (const CollectedFrame& frame : result.Frames) sizes.push_back(frame.Data.size());
    return sizes;
}

// One Cluster at kClusterTimecode holding the blocks `add` writes.
template <typename AddBlocks>
Bytes OneCluster(AddBlocks add, uint64_t timecode = kClusterTimecode) {
    ClusterBuilder cluster;
    // The Timecode is written ahead of the blocks, so they can be timed as soon as they are read.
    // Tests that need another order, or no Timecode, use ClusterBuilder themselves.
    cluster.SetTimecode(timecode);
    add(cluster);
    return cluster.Finish();
}

// Names the failing combination in a trace, since the same expectations run under many window
// sizes and limits.
std::string Feeding(size_t window, uint64_t limit) {
    return "windows of " + std::to_string(window) + ", window limit " + std::to_string(limit);
}

FeedResult FeedWhole(const Bytes& bytes) {
    // A new demuxer for each call, so nothing collected or skipped for one stream carries over to
    // the next.
    MKVDemux demux;
    return FeedInWindows(demux, bytes, bytes.size());
}

// A stream of mixed blocks over several Clusters, some of unknown size.
Bytes MixedStream(bool unknownSizes) {
    // Each Cluster yields 11 frames: 1 from the plain block, 3 from the Xiph lace, 1 from the
    // BlockGroup, 4 from the EBML lace and 2 from the fixed-size lace. Six Clusters give the 66
    // frames that the window test counts on, so a block added here changes that number.
    Bytes stream;
    for (uint64_t index = 0; index < 6; ++index) {
        ClusterBuilder cluster;
        cluster.SetTimecode(index * 500);
        // Size and seed both vary with the Cluster, so a frame taken from the wrong one shows up
        // in a comparison.
        cluster.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(3000 + index * 11, static_cast<uint8_t>(index)));
        cluster.AddLacedSimpleBlock(2, 5, 0, Lacing::Xiph, {Payload(300), Payload(301), Payload(299)});
        cluster.AddBlockGroup(1, 40, Payload(1200), 40, -40);
        cluster.AddLacedSimpleBlock(2, 30, 0, Lacing::Ebml, {Payload(400), Payload(380), Payload(410), Payload(2)});
        cluster.AddLacedBlockGroup(2, 60, Lacing::FixedSize, {Payload(64), Payload(64)}, 20);
        // With unknownSizes, Clusters 1, 3 and 5 have no declared size. The first two end where
        // the next Cluster begins; the last has nothing behind it and ends only with the data.
        Append(stream, unknownSizes && index % 2 == 1 ? cluster.FinishWithUnknownSize() : cluster.Finish());
    }
    return stream;
}

}  // namespace

TEST(BlockScannerTest, RefusesNullArguments) {
    MKVDemux demux;
    FrameList frames;
    bool discontinuity = false;
    const Bytes bytes(64, 0);
    // The return value is the number of bytes consumed, so zero tells the caller that the window
    // has not moved.
    EXPECT_EQ(demux.ParseBlock(nullptr, 64, &frames, &discontinuity), 0);
    EXPECT_EQ(demux.ParseBlock(bytes.data(), 64, nullptr, &discontinuity), 0);
}

TEST(BlockScannerTest, KeepsTheLastSixteenBytesOfAWindowWhileScanning) {
    const Bytes zeros(17, 0);
    MKVDemux demux;
    FrameList frames;
    bool discontinuity = false;
    // A window of 16 bytes is held back whole, because an element header could begin in it and
    // continue in the next window. One byte more frees exactly one byte. This is why 17 is the
    // smallest window used by the tests below: with 16 a scan could not advance.
    EXPECT_EQ(demux.ParseBlock(zeros.data(), 16, &frames, &discontinuity), 0);
    EXPECT_EQ(demux.ParseBlock(zeros.data(), 17, &frames, &discontinuity), 1);
    // Bytes passed over before the first Cluster do not count as a break.
    EXPECT_FALSE(discontinuity);
}

TEST(BlockScannerTest, CollectsALargeClusterAcrossWindows) {
    // About 5,000,000 bytes, preceded by 10 bytes that are not a Cluster.
    constexpr size_t kWindow = 1000000;
    // The prefix shifts the Cluster off the start of the window, so the scan has to find it first.
    constexpr size_t kPrefix = 10;
    // A payload of 999,960 bytes leaves 40 bytes of each window for headers. A block with its
    // headers is thus a little shorter than a window, and the n-th block ends inside the n-th
    // window, which gives one frame per call.
    const Bytes cluster = OneCluster([](ClusterBuilder& builder) {
        for (uint8_t block = 0; block < 5; ++block) builder.AddSimpleBlock(1, block, kKeyframeFlag, Payload(999960, block));
    });
    Bytes stream(kPrefix, 0);
    Append(stream, cluster);
    Append(stream, Bytes(kWindow, 0));  // room for the last window to be full
    // Together these two bounds place the end of the Cluster inside the fifth window, as the
    // expected list of consumed bytes requires.
    ASSERT_GT(cluster.size(), 4 * kWindow);
    ASSERT_LT(cluster.size() + kPrefix, 5 * kWindow);

    // Each block goes out in the call that completes it (the first lies
    // wholly in the first window, the others are collected across two), its
    // frame valid until the next call.
    MKVDemux demux;
    FrameList frames;
    size_t offset = 0;
    std::vector<int32_t> consumed;
    for (uint8_t call = 0; call < 5; ++call) {
        bool discontinuity = false;
        consumed.push_back(demux.ParseBlock(stream.data() + offset, kWindow, &frames, &discontinuity));
        // The next call must start exactly where the last one stopped, since what was not consumed
        // is not kept by the demuxer.
        offset += static_cast<size_t>(consumed.back());
        std::vector<CollectedFrame> collected;
        // Copied at once, because the next ParseBlock may reuse the memory that the frame points
        // to.
        TakeFrames(frames, collected);
        ASSERT_EQ(collected.size(), 1u) << "call " << int{call};
        EXPECT_EQ(collected[0].Data, Payload(999960, call)) << "call " << int{call};
    }
    // Four windows are taken whole. The fifth stops at the end of the Cluster, although zeros
    // follow it in the window, so its count is what remains of prefix and Cluster after 4,000,000
    // bytes.
    const std::vector<int32_t> expected{kWindow, kWindow, kWindow, kWindow,
                                        static_cast<int32_t>(cluster.size() + kPrefix - 4 * kWindow)};
    EXPECT_EQ(consumed, expected);
}

TEST(BlockScannerTest, TwoClustersInOneWindowComeOneCallEach) {
    const Bytes first = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(100)); });
    const Bytes second = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(200)); }, 2000);
    const Bytes stream = Concat({first, second});

    MKVDemux demux;
    FrameList frames;
    bool discontinuity = false;
    const int32_t firstCall = demux.ParseBlock(stream.data(), static_cast<int32_t>(stream.size()), &frames, &discontinuity);
    // The call stops at the end of the first Cluster even though the second lies whole in the same
    // window. A caller must therefore present the rest again and not treat the window as used up.
    EXPECT_EQ(firstCall, static_cast<int32_t>(first.size()));
    std::vector<CollectedFrame> collected;
    TakeFrames(frames, collected);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0].Timecode, 1000);

    const int32_t secondCall = demux.ParseBlock(stream.data() + firstCall, static_cast<int32_t>(second.size()), &frames, &discontinuity);
    EXPECT_EQ(secondCall, static_cast<int32_t>(second.size()));
    TakeFrames(frames, collected);
    // TakeFrames appends, so the frame of the first call is still at index 0 and the new one comes
    // at index 1.
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected[1].Timecode, 2000);
    EXPECT_FALSE(discontinuity);
}

TEST(BlockScannerTest, WhatLiesBetweenClusters) {
    const Bytes first = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(100)); });
    const Bytes second = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(200)); }, 2000);
    const Bytes cues = Master(MatroskaId::kCues, {Master(MatroskaId::kCuePoint, {UnsignedElement(MatroskaId::kCueTime, 0)})});
    struct Case {
        const char* Name;
        Bytes Between;
        int Discontinuities;
    };
    // Elements known to stand between Clusters are stepped over by their size and leave the stream
    // unbroken. Bytes that are not such an element force a search for the next Cluster, which
    // counts as one break however many bytes it passes.
    const Case cases[] = {
        {"Cues", cues, 0},
        {"Tags of 3 MiB", ElementOfTotalSize(MatroskaId::kTags, 3u << 20, false), 0},
        {"Void", ElementOfTotalSize(MatroskaId::kVoid, 100, false), 0},
        {"20 zero bytes", Bytes(20, 0), 1},
        {"an unknown element", Element(0x4321, Payload(30)), 1},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const Bytes stream = Concat({first, testCase.Between, second});
        // Both windows are far smaller than the 3 MiB of Tags, so the skip has to be carried from
        // call to call: at 65,536 bytes it spans about 48 windows.
        for (size_t window : {size_t{65536}, size_t{4099}}) {
            for (uint64_t limit : kWindowLimits) {
                SCOPED_TRACE(Feeding(window, limit));
                MKVDemux demux;
                const FeedResult result = FeedInWindows(demux, stream, window, true, limit);
                EXPECT_FALSE(result.Stalled);
                EXPECT_EQ(result.Discontinuities, testCase.Discontinuities);
                // Both Clusters must survive in every case; only the number of breaks tells a skip
                // from a search.
                EXPECT_EQ(FrameSizes(result), (std::vector<size_t>{100, 200}));
            }
        }
    }
}

// Elements of 2 GiB and more between Clusters (which libebml's header probe
// refuses) are skipped by their size, and the caller may jump over what is
// left of them instead of presenting it.
TEST(BlockScannerTest, ElementsOfAnySizeBetweenClustersAreJumpedOver) {
    const Bytes first = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(100)); });
    const Bytes second = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(200)); }, 2000);
    for (uint32_t id : {MatroskaId::kVoid, MatroskaId::kAttachments, MatroskaId::kTags}) {
        // The sizes are the largest signed 32-bit value, 4.5 GiB, which no longer fits in 32 bits
        // at all, and 1 TiB. A skip counter narrower than 64 bits would fail on the later ones.
        for (uint64_t size : {uint64_t{0x7FFFFFFF}, uint64_t{9} << 29, uint64_t{1} << 40}) {
            SCOPED_TRACE("ID " + std::to_string(id) + ", " + std::to_string(size) + " bytes of data");
            // The size is written in 8 bytes whatever its value, so the header has the same layout
            // for each size. The 64 bytes behind it are the start of the element's data and exceed
            // the 16 that a scan holds back, so the header is acted on.
            const Bytes head = Concat({first, EncodeId(id), EncodeSize(size, 8), Bytes(64, 0)});
            MKVDemux demux;
            // The data is not ended here, because the same demuxer goes on with the second Cluster
            // below.
            FeedResult result = FeedInWindows(demux, head, 4099, false, kWindowLimits[1]);
            const uint64_t presented = 64;
            // Only what has been presented is deducted: of 2,147,483,647 bytes, 64 were seen and
            // 2,147,483,583 remain.
            EXPECT_EQ(demux.GetSkipRemaining(), size - presented);
            // The caller reports the jump. Without this call the demuxer would take the bytes of
            // the second Cluster for more of the skipped element.
            demux.PassedOver(size - presented);
            EXPECT_EQ(demux.GetSkipRemaining(), 0u);
            const FeedResult rest = FeedInWindows(demux, second, 4099, true, kWindowLimits[1]);
            // The two feeds are counted apart, so their breaks are added: neither the skip nor the
            // jump may cause one.
            EXPECT_EQ(result.Discontinuities + rest.Discontinuities, 0);
            result.Frames.insert(result.Frames.end(), rest.Frames.begin(), rest.Frames.end());
            EXPECT_EQ(FrameSizes(result), (std::vector<size_t>{100, 200}));
        }
    }
    // One that announces more than the source holds is damage, not an element to skip.
    BlockScanner scanner;
    // The source is said to hold 1 MiB while the Void announces 2 MiB, so its size cannot be true.
    // Without a known length the same header would pass for a long element.
    scanner.SetSourceLength(1 << 20);
    const Bytes stream = Concat({first, EncodeId(MatroskaId::kVoid), EncodeSize(2u << 20, 8), second});
    FrameList frames;
    bool discontinuity = false;
    size_t offset = 0;
    // The scanner is driven by hand, with a cap of four calls so that a scan that makes no
    // progress fails the test instead of looping. It stops once no more than the held-back bytes
    // remain.
    for (int call = 0; call < 4 && stream.size() - offset > BlockScanner::kScanReserve; ++call) {
        offset += static_cast<size_t>(scanner.ParseBlock(stream.data() + offset, static_cast<int32_t>(stream.size() - offset),
                                                         &frames, &discontinuity));
    }
    EXPECT_TRUE(discontinuity);
    EXPECT_EQ(scanner.GetSkipRemaining(), 0u);
    std::vector<CollectedFrame> collected;
    // The list was not emptied between the calls, so it now holds the frames of both Clusters.
    TakeFrames(frames, collected);
    ASSERT_EQ(collected.size(), 2u);
    // The second Cluster follows the false header directly. Finding it shows that the announced 2
    // MiB were not skipped.
    EXPECT_EQ(collected[1].Data, Payload(200));
}

TEST(BlockScannerTest, AfterResetStartsInsideAClusterAndFindsTheNext) {
    const Bytes first = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(5000)); });
    const Bytes second = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(200)); }, 2000);
    const Bytes stream = Concat({first, second});

    for (uint64_t limit : kWindowLimits) {
        SCOPED_TRACE("window limit " + std::to_string(limit));
        MKVDemux demux;
        // Leaves the first Cluster in progress, its block collected or left for the next window.
        FeedInWindows(demux, stream.data(), 3000, 3000, false, limit);
        // Forgets the Cluster in progress. Otherwise the bytes presented next, from another
        // position, would be joined to the half-read block.
        demux.Reset();
        // Byte 1234 lies inside the 5000-byte block, as after a seek to an arbitrary position.
        // There is no header to start from, so the demuxer has to search.
        const FeedResult result = FeedInWindows(demux, stream.data() + 1234, stream.size() - 1234, 4096, true, limit);
        // A search that follows a Reset is expected and is not reported as a break, unlike one in
        // the middle of a running stream.
        EXPECT_EQ(result.Discontinuities, 0);
        ASSERT_EQ(result.Frames.size(), 1u);
        EXPECT_EQ(result.Frames[0].Timecode, 2000);
        EXPECT_EQ(result.Frames[0].Data, Payload(200));
    }
}

TEST(BlockScannerTest, BlockFlagsTimesAndDurations) {
    struct Case {
        const char* Name;
        // Each case writes its block through this, into a Cluster whose time is already set.
        std::function<void(ClusterBuilder&)> Add;
        uint8_t IsKeyframe;
        int64_t Timecode;
        int32_t Duration;
    };
    // The cases capture this by reference, so it has to outlive them.
    const Bytes data = Payload(10);
    const Case cases[] = {
        {"keyframe SimpleBlock", [&](ClusterBuilder& b) { b.AddSimpleBlock(1, 0, kKeyframeFlag, data); }, 1, 1000, 0},
        {"delta SimpleBlock", [&](ClusterBuilder& b) { b.AddSimpleBlock(1, 3, 0, data); }, 0, 1003, 0},
        {"BlockGroup without reference", [&](ClusterBuilder& b) { b.AddBlockGroup(1, 0, data); }, 1, 1000, 0},
        {"BlockGroup with reference", [&](ClusterBuilder& b) { b.AddBlockGroup(1, 0, data, std::nullopt, -33); }, 0, 1000, 0},
        {"BlockGroup with duration 40", [&](ClusterBuilder& b) { b.AddBlockGroup(1, 0, data, 40); }, 1, 1000, 40},
        {"relative timecode 0xFFFF", [&](ClusterBuilder& b) { b.AddSimpleBlock(1, -1, kKeyframeFlag, data); }, 1, 999, 0},
        {"relative timecode -32768", [&](ClusterBuilder& b) { b.AddSimpleBlock(1, -32768, 0, data); }, 0, 1000 - 32768, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const FeedResult result = FeedWhole(OneCluster(testCase.Add));
        ASSERT_EQ(result.Frames.size(), 1u);
        const CollectedFrame& frame = result.Frames[0];
        EXPECT_EQ(frame.HasTimecode, 1);
        // An unlaced block gives one frame, and that frame carries the block's time itself.
        EXPECT_EQ(frame.IsKeyframe, testCase.IsKeyframe);
        // The relative time is a signed 16-bit value, so 0xFFFF means -1 and gives 999. With
        // -32768 the sum is 1000 - 32768 = -31768, and it is passed on as a negative time, not
        // clamped to zero.
        EXPECT_EQ(frame.Timecode, testCase.Timecode);
        // Zero stands for a block that states no duration; SimpleBlocks have no place for one.
        EXPECT_EQ(frame.Duration, testCase.Duration);
        EXPECT_EQ(frame.TrackNumber, 1);
        EXPECT_EQ(frame.Data, data);
    }
}

TEST(BlockScannerTest, SplitsTheWorkedXiphExampleByteForByte) {
    // SimpleBlock data: track 1, relative timecode -2, flags keyframe + Xiph,
    // 3 frames, lace sizes 100 and 200, then 350 bytes of frames.
    Bytes block = {
        0x81,        // track number 1
        0xFF, 0xFE,  // relative timecode -2
        0x82,        // keyframe, Xiph lacing
        0x02,        // 3 frames
        0x64,        // first frame: 100 bytes
        0xC8,        // second frame: 200 bytes
    };
    // Only the first two sizes are written in the block. The third follows from what is left: 350
    // - 100 - 200 = 50 bytes.
    const Bytes frames = Payload(350);
    Append(block, frames);
    ClusterBuilder cluster;
    cluster.SetTimecode(1000);
    // Added raw so that the bytes above reach the scanner exactly as written, without the
    // builder's own lacing code.
    cluster.AddRaw(Element(MatroskaId::kSimpleBlock, block));
    const FeedResult result = FeedWhole(cluster.Finish());

    ASSERT_EQ(result.Frames.size(), 3u);
    const CollectedFrame& first = result.Frames[0];
    EXPECT_EQ(first.HasTimecode, 1);
    EXPECT_EQ(first.IsKeyframe, 1);
    // 1000 from the Cluster and -2 from the block.
    EXPECT_EQ(first.Timecode, 998);
    EXPECT_EQ(first.Data, Bytes(frames.begin(), frames.begin() + 100));
    EXPECT_EQ(result.Frames[1].Data, Bytes(frames.begin() + 100, frames.begin() + 300));
    EXPECT_EQ(result.Frames[2].Data, Bytes(frames.begin() + 300, frames.end()));
    // Time and keyframe flag belong to the first frame of a lace only. The later ones are marked
    // as having no time, and their -1 is a filler, not a moment in the stream.
    for (size_t later = 1; later < 3; ++later) {
        EXPECT_EQ(result.Frames[later].HasTimecode, 0);
        EXPECT_EQ(result.Frames[later].IsKeyframe, 0);
        EXPECT_EQ(result.Frames[later].Timecode, -1);
        EXPECT_EQ(result.Frames[later].Duration, 0);
    }
}

TEST(BlockScannerTest, LacingModes) {
    struct Case {
        const char* Name;
        Lacing Mode;
        std::vector<Bytes> Frames;
        LaceDamage Header;             // for sizes the frames alone cannot say
        std::vector<size_t> Expected;
    };
    std::vector<Bytes> many;
    // A count byte holds the number of frames less one, so 256 is the most a lace can have. The
    // seeds differ from frame to frame, so a shift by one frame is noticed although all have 3
    // bytes.
    for (int frame = 0; frame < 256; ++frame) many.push_back(Payload(3, static_cast<uint8_t>(frame)));
    // The last size is not stored in the Xiph and EBML modes. In the EBML case 500 is followed by
    // 500 - 100 = 400, and the rest is 1221 - 900 = 321. Fixed-size lacing divides evenly: 1001 /
    // 4 = 250, with 1 byte over. Its count byte of 3 is set by hand because the builder is given
    // the data as a single piece.
    const Case cases[] = {
        // Lace bytes 255, 45 and 100 over 500 bytes of frames.
        {"Xiph", Lacing::Xiph, {Payload(300), Payload(100), Payload(100)}, {}, {300, 100, 100}},
        // 4 frames over 1,001 bytes: the last byte belongs to none.
        {"fixed-size with remainder", Lacing::FixedSize, {Payload(1001)}, {uint8_t{3}, std::nullopt, std::nullopt},
         {250, 250, 250, 250}},
        // First size 500, difference -100, the rest.
        {"EBML", Lacing::Ebml, {Payload(500), Payload(400), Payload(321)}, {}, {500, 400, 321}},
        {"EBML of one frame", Lacing::Ebml, {Payload(77)}, {}, {77}},
        {"Xiph of one frame", Lacing::Xiph, {Payload(77)}, {}, {77}},
        {"256 frames", Lacing::Xiph, many, {}, std::vector<size_t>(256, 3)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const Bytes cluster = OneCluster([&](ClusterBuilder& builder) {
            builder.AddLacedSimpleBlock(5, 0, kKeyframeFlag, testCase.Mode, testCase.Frames, testCase.Header);
        });
        const FeedResult result = FeedWhole(cluster);
        EXPECT_EQ(FrameSizes(result), testCase.Expected);
        // Frames follow each other in the block's data.
        Bytes joined;
        for (const Bytes& frame : testCase.Frames) Append(joined, frame);
        size_t offset = 0;
        for (const CollectedFrame& frame : result.Frames) {
            // Ends the test before the iterators below could run past the joined data.
            ASSERT_LE(offset + frame.Data.size(), joined.size());
            // Comparing with the joined data and not with the single frames also covers the
            // fixed-size case, where four frames are cut from one piece.
            EXPECT_EQ(frame.Data, Bytes(joined.begin() + offset, joined.begin() + offset + frame.Data.size()));
            offset += frame.Data.size();
            // The track number is repeated on each frame of a lace, unlike the time.
            EXPECT_EQ(frame.TrackNumber, 5);
        }
    }
}

// A block whose lacing does not fit ends its Cluster: the blocks before it
// stand, and the scan resumes at the block (a break), finding the next Cluster.
TEST(BlockScannerTest, ABlockWhoseLacesDoNotFitEndsItsCluster) {
    struct Case {
        const char* Name;
        Lacing Mode;
        std::vector<Bytes> Frames;
        LaceDamage Damage;
    };
    // In each case the header asks for more than the block holds: a size of 5000 or 900 against 20
    // bytes of frames, 20 + 20 against 30, or 200 further lace sizes where only two bytes follow.
    // The last case ends before the count byte.
    const Case cases[] = {
        {"Xiph sizes beyond the data", Lacing::Xiph, {Payload(10), Payload(10)}, {std::nullopt, std::vector<uint64_t>{5000}, std::nullopt}},
        {"Xiph lace bytes run out", Lacing::Xiph, {Payload(1), Payload(1)}, {uint8_t{200}, std::nullopt, std::nullopt}},
        {"EBML first size beyond the data", Lacing::Ebml, {Payload(10), Payload(10)}, {std::nullopt, std::vector<uint64_t>{900}, std::nullopt}},
        {"EBML sizes beyond the data", Lacing::Ebml, {Payload(10), Payload(10), Payload(10)}, {std::nullopt, std::vector<uint64_t>{20, 20}, std::nullopt}},
        {"no count byte", Lacing::Xiph, {Bytes{}}, {std::nullopt, std::nullopt, size_t{0}}},
    };
    // The sizes 11, 12 and 13 name the blocks: before the damage, after it in the same Cluster,
    // and in the next Cluster.
    const Bytes next = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(13)); },
                                  2 * kClusterTimecode);
    auto expectFrames = [&](const Bytes& cluster, const std::vector<size_t>& expected) {
        const Bytes stream = Concat({cluster, next});
        // The smallest window that can advance splits almost everything, and the other holds the
        // whole stream. The damage must be judged alike whether the block is collected or read in
        // place.
        for (size_t window : {size_t{17}, stream.size()}) {
            for (uint64_t limit : kWindowLimits) {
                SCOPED_TRACE(Feeding(window, limit));
                MKVDemux demux;
                const FeedResult result = FeedInWindows(demux, stream, window, true, limit);
                EXPECT_EQ(FrameSizes(result), expected);
                // One break for the whole search from the damaged block to the next Cluster, not
                // one per window.
                EXPECT_EQ(result.Discontinuities, 1);
            }
        }
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        Bytes cluster = OneCluster([&](ClusterBuilder& builder) {
            builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(11));
            // The damage affects only the lacing; the element's own size is right. The scanner
            // could step over the block but must not, and this is what the missing 12-byte frame
            // shows.
            builder.AddLacedSimpleBlock(2, 0, 0, testCase.Mode, testCase.Frames, testCase.Damage);
            builder.AddSimpleBlock(1, 1, 0, Payload(12));
        });
        expectFrames(cluster, {11, 13});
    }
    // Blocks whose exact bytes are the point.
    Bytes negativeDifference = {
        0x82,        // track number 2
        0x00, 0x00,  // relative timecode 0
        0x06,        // EBML lacing
        0x02,        // 3 frames
        0x8A,        // first frame: 10 bytes
        0xAB,        // difference -20: a second frame of -10 bytes
    };
    // A one-byte EBML difference is stored with 63 added: 0xAB without its length bit is 43, and
    // 43 - 63 = -20. The 30 bytes leave room for the first frame of 10, so it is the size of 10 -
    // 20 = -10 that makes the lacing fail, not a lack of data.
    Append(negativeDifference, Payload(30));
    // A block needs at least four bytes before its data: one for the track number, two for the
    // time and one for the flags.
    const Bytes tooShortForItsHeader = {0x81, 0x00};
    for (const Bytes& block : {negativeDifference, tooShortForItsHeader}) {
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        cluster.AddSimpleBlock(1, 0, 0, Payload(11));
        cluster.AddRaw(Element(MatroskaId::kSimpleBlock, block));
        cluster.AddSimpleBlock(1, 0, 0, Payload(12));
        expectFrames(cluster.Finish(), {11, 13});
    }
}

TEST(BlockScannerTest, AClusterWithoutTimecodeYieldsNothingAndScanningGoesOn) {
    ClusterBuilder untimed;
    untimed.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(50));
    // The Cluster without a time is well formed otherwise, so its end is known and the scan
    // continues right behind it. Its 50-byte block is dropped because it has no base time.
    const Bytes second = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(60)); });
    const FeedResult result = FeedWhole(Concat({untimed.Finish(), second}));
    EXPECT_EQ(FrameSizes(result), (std::vector<size_t>{60}));
}

// The first Timecode times every block of its Cluster, those before it too
// (which are kept until it comes); a Cluster without one yields nothing.
TEST(BlockScannerTest, TheFirstTimecodeOfAClusterTimesAllItsBlocks) {
    struct Case {
        const char* Name;
        std::function<void(ClusterBuilder&)> Add;
        std::vector<int64_t> Timecodes;  // of the frames with a time of their own, then the next Cluster's
        std::vector<size_t> Sizes;
    };
    const Case cases[] = {
        {"blocks before the Timecode",
         [](ClusterBuilder& b) {
             // This block comes before the time is known, so it must be held back, and still be
             // delivered ahead of the later ones.
             b.AddSimpleBlock(1, 1, kKeyframeFlag, Payload(700, 1));
             // A waiting lace keeps its shape: the first frame gets 1000 + 2 = 1002 and the second
             // stays without a time, at -1.
             b.AddLacedBlockGroup(2, 2, Lacing::Xiph, {Payload(30, 2), Payload(20, 3)}, 5);
             b.SetTimecode(kClusterTimecode);
             b.AddSimpleBlock(1, 3, 0, Payload(40, 4));
         },
         {1001, 1002, -1, 1003, 2000},
         {700, 30, 20, 40, 13}},
        {"a second Timecode",
         [](ClusterBuilder& b) {
             b.SetTimecode(kClusterTimecode);
             b.AddSimpleBlock(1, 1, kKeyframeFlag, Payload(700, 1));
             // Ignored: the block behind it is expected at 1002, not at 5002.
             b.SetTimecode(5000);
             b.AddSimpleBlock(1, 2, 0, Payload(40, 4));
         },
         {1001, 1002, 2000},
         {700, 40, 13}},
        {"no Timecode",
         [](ClusterBuilder& b) {
             // Both blocks wait for a time until the Cluster ends and are then discarded, leaving
             // just the frame of the next Cluster.
             b.AddSimpleBlock(1, 1, kKeyframeFlag, Payload(700, 1));
             b.AddSimpleBlock(1, 2, 0, Payload(40, 4));
         },
         {2000},
         {13}},
    };
    // Its time of 2000 shows that neither a base time nor waiting blocks leak from one Cluster
    // into the next.
    const Bytes next = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(13)); },
                                  2 * kClusterTimecode);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        ClusterBuilder cluster;
        testCase.Add(cluster);
        const Bytes stream = Concat({cluster.Finish(), next});
        // Windows of 17 and 301 bytes cannot hold the 700-byte block, so it is presented in
        // pieces; the last window holds everything at once.
        for (size_t window : {size_t{17}, size_t{301}, stream.size()}) {
            for (uint64_t limit : kWindowLimits) {
                SCOPED_TRACE(Feeding(window, limit));
                MKVDemux demux;
                const FeedResult result = FeedInWindows(demux, stream, window, true, limit);
                std::vector<int64_t> timecodes;
                for (const CollectedFrame& frame : result.Frames) timecodes.push_back(frame.Timecode);
                EXPECT_EQ(timecodes, testCase.Timecodes);
                EXPECT_EQ(FrameSizes(result), testCase.Sizes);
                // Stops here if nothing arrived, since the first frame is read below.
                ASSERT_FALSE(result.Frames.empty());
                // The case without a Timecode delivers a single frame, which is not the 700-byte
                // one.
                if (result.Frames.size() > 1) {
                    // Sizes and times could be right while the bytes are not. This checks the
                    // contents of a block that had to outlast several windows, in the first case
                    // without a time as well.
                    EXPECT_EQ(result.Frames[0].Data, Payload(700, 1));
                }
            }
        }
    }
}

// With a window limit, a block that is not yet whole and fits the limit is
// left for the next window and then parsed where it lies; a larger one is
// collected, so that every byte of the window is taken.
TEST(BlockScannerTest, AWindowLimitLeavesSmallBlocksForTheNextWindow) {
    constexpr uint64_t kLimit = 1000;
    const Bytes cluster = OneCluster([](ClusterBuilder& builder) {
        builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(900, 1));   // fits the limit
        builder.AddSimpleBlock(1, 1, 0, Payload(3000, 2));              // does not
    });
    // Counted back from the end, so the length of the Cluster's own header need not be known. A
    // block of this size has 3 bytes of ID and size and 4 bytes of block header, which makes 907
    // bytes for the first and 3007 for the second.
    const size_t firstBlock = cluster.size() - 3000 - 4 - 3 - (900 + 4 + 3);  // where the first block's element begins
    const size_t secondBlock = firstBlock + 900 + 4 + 3;
    MKVDemux demux;
    // The limit is a promise by the caller that it can present that many bytes in one window. A
    // block left behind could otherwise never become whole.
    demux.SetWindowLimit(kLimit);
    FrameList frames;
    bool discontinuity = false;
    std::vector<CollectedFrame> collected;

    // The window ends inside the first block: it is left unconsumed.
    const size_t cut = firstBlock + 500;
    // The bytes before the block are consumed and its first 500 are not. The whole element takes
    // 907 bytes, which is within the limit of 1000, so it is worth waiting for.
    EXPECT_EQ(demux.ParseBlock(cluster.data(), static_cast<int32_t>(cut), &frames, &discontinuity),
              static_cast<int32_t>(firstBlock));
    // An incomplete block puts nothing in the list.
    EXPECT_EQ(frames.Count, 0);
    // Presented again without more behind it, nothing moves.
    EXPECT_EQ(demux.ParseBlock(cluster.data() + firstBlock, static_cast<int32_t>(cut - firstBlock), &frames, &discontinuity), 0);
    // Whole in the next window, it is parsed where it lies; the second block,
    // larger than the limit, is collected: the window is taken whole.
    const Bytes window(cluster.begin() + static_cast<std::ptrdiff_t>(firstBlock),
                       cluster.begin() + static_cast<std::ptrdiff_t>(secondBlock + 100));
    // The window holds the 907 bytes of the first block and 100 of the second. Those 100 are
    // consumed too, because a block of 3007 bytes would not fit in any window the limit promises.
    EXPECT_EQ(demux.ParseBlock(window.data(), static_cast<int32_t>(window.size()), &frames, &discontinuity),
              static_cast<int32_t>(window.size()));
    ASSERT_EQ(frames.Count, 1);
    const FrameInfo& inPlace = *frames.Head->Item;
    // The frame points into the caller's window and not into a copy, so that memory must stay as
    // it is until the frame has been taken.
    EXPECT_GE(inPlace.Data, window.data());
    EXPECT_LE(inPlace.Data + inPlace.Size, window.data() + window.size());
    // Has to happen before the next call, after which the frame's data is no longer valid.
    TakeFrames(frames, collected);
    const size_t rest = secondBlock + 100;
    // Brings the other 2907 bytes of the second block, which join the 100 already collected.
    EXPECT_EQ(demux.ParseBlock(cluster.data() + rest, static_cast<int32_t>(cluster.size() - rest), &frames, &discontinuity),
              static_cast<int32_t>(cluster.size() - rest));
    TakeFrames(frames, collected);
    // Wrapped in a FeedResult only so that FrameSizes can be used; the other fields play no part.
    EXPECT_EQ(FrameSizes(FeedResult{collected, 0, 0, false}), (std::vector<size_t>{900, 3000}));
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected[0].Data, Payload(900, 1));
    EXPECT_EQ(collected[1].Data, Payload(3000, 2));
    EXPECT_FALSE(discontinuity);
}

// The last bytes of the data reach only EndOfData, which passes over a
// block that does not fit where ParseBlock would end the Cluster. A block
// left for the next window under a limit must not change which bytes go
// which way: the caller without a limit would never have presented them.
TEST(BlockScannerTest, TheLastBytesAreReadAsWithoutAWindowLimit) {
    ClusterBuilder builder;
    builder.SetTimecode(kClusterTimecode);
    builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(50));
    // Track 1, relative time 0 and the Xiph flag, then the block ends. With its ID and size it
    // takes 6 bytes.
    builder.AddRaw(Element(MatroskaId::kSimpleBlock, {0x81, 0x00, 0x00, 0x02}));  // Xiph lacing without its count byte
    builder.AddSimpleBlock(1, 1, 0, Payload(1));
    const Bytes cluster = builder.Finish();
    // The last window brings the first block's last byte and the two blocks after it.
    constexpr size_t kLastWindow = 1 + 6 + 7;
    // Fourteen bytes are no more than a scan holds back. If they were more, a caller without a
    // limit would present them to ParseBlock and the case would not arise.
    ASSERT_LE(kLastWindow, BlockScanner::kScanReserve);
    for (uint64_t limit : kWindowLimits) {
        SCOPED_TRACE("window limit " + std::to_string(limit));
        MKVDemux demux;
        // The window is 14 bytes shorter than the Cluster and so ends one byte before the end of
        // the first block, which is then collected or left, depending on the limit.
        const FeedResult result = FeedInWindows(demux, cluster, cluster.size() - kLastWindow, true, limit);
        EXPECT_FALSE(result.Stalled);
        // EndOfData passes over the damaged block and still delivers the one-byte block behind it,
        // under each limit alike.
        EXPECT_EQ(FrameSizes(result), (std::vector<size_t>{50, 1}));
    }
    // Presented whole, the damaged block ends the Cluster.
    EXPECT_EQ(FrameSizes(FeedWhole(cluster)), (std::vector<size_t>{50}));
}

TEST(BlockScannerTest, FramesDoNotDependOnTheWindowSize) {
    for (bool unknownSizes : {false, true}) {
        SCOPED_TRACE(unknownSizes ? "some Clusters of unknown size" : "Clusters of known size");
        const Bytes stream = MixedStream(unknownSizes);
        const FeedResult whole = FeedWhole(stream);
        // Checked first, so that the comparisons below cannot succeed on two equally incomplete
        // lists.
        ASSERT_EQ(whole.Frames.size(), 6u * 11u);
        EXPECT_EQ(whole.Discontinuities, 0);
        // Windows of 17 and 31 bytes cut through headers and lace sizes, 4099 lets the cuts drift
        // through the Clusters, and 65,536 is more than the whole stream.
        for (size_t window : {size_t{17}, size_t{31}, size_t{4099}, size_t{65536}}) {
            for (uint64_t limit : kWindowLimits) {
                SCOPED_TRACE(Feeding(window, limit));
                MKVDemux demux;
                const FeedResult result = FeedInWindows(demux, stream, window, true, limit);
                EXPECT_FALSE(result.Stalled);
                EXPECT_EQ(result.Discontinuities, 0);
                // The full lists are compared, not just their sizes, so a block put together
                // wrongly from pieces is noticed.
                EXPECT_TRUE(result.Frames == whole.Frames);
            }
        }
    }
}

TEST(BlockScannerTest, ClustersOfUnknownSizeYieldTheSameFramesAsKnownOnes) {
    // Both streams carry the same blocks and differ only in how the Clusters state their size, so
    // the frames must agree exactly.
    const FeedResult known = FeedWhole(MixedStream(false));
    const FeedResult unknown = FeedWhole(MixedStream(true));
    EXPECT_TRUE(known.Frames == unknown.Frames);
}

TEST(BlockScannerTest, AClusterOfUnknownSizeEndsAtTheNextTopLevelElement) {
    ClusterBuilder open;
    open.SetTimecode(0);
    open.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(40));
    // Cues cannot stand inside a Cluster, so their ID is what ends the open one. They are then
    // skipped like any element between Clusters.
    const Bytes cues = Master(MatroskaId::kCues, {Master(MatroskaId::kCuePoint, {UnsignedElement(MatroskaId::kCueTime, 0)})});
    const Bytes last = OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(50)); });
    const Bytes stream = Concat({open.FinishWithUnknownSize(), cues, last});
    for (size_t window : {size_t{17}, size_t{stream.size()}}) {
        for (uint64_t limit : kWindowLimits) {
            SCOPED_TRACE(Feeding(window, limit));
            MKVDemux demux;
            const FeedResult result = FeedInWindows(demux, stream, window, true, limit);
            EXPECT_EQ(FrameSizes(result), (std::vector<size_t>{40, 50}));
            // Ending a Cluster in this way is regular, so no break is reported.
            EXPECT_EQ(result.Discontinuities, 0);
        }
    }
}

TEST(BlockScannerTest, EndOfDataCompletesWhatIsWhole) {
    const Bytes cluster = OneCluster([](ClusterBuilder& builder) {
        builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(100));
        builder.AddSimpleBlock(1, 1, 0, Payload(200));
        builder.AddSimpleBlock(1, 2, 0, Payload(300));
    });
    // The third block takes 307 bytes in all, so a cut here falls exactly between two blocks.
    const size_t thirdBlockStart = cluster.size() - 300 - 4 - 3;  // its data, header and ID/size
    struct Case {
        const char* Name;
        size_t Length;
        std::vector<size_t> Expected;
    };
    // A cut block is dropped and the whole ones before it are kept. In the last case nothing is
    // missing, but the end of the data still has to deliver what the demuxer was holding.
    const Case cases[] = {
        {"cut inside the third block", cluster.size() - 10, {100, 200}},
        {"cut before the third block", thirdBlockStart, {100, 200}},
        {"whole but for a tail of 10 bytes the caller could not present", cluster.size(), {100, 200, 300}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        for (size_t window : {size_t{17}, size_t{4096}}) {
            for (uint64_t limit : kWindowLimits) {
                SCOPED_TRACE(Feeding(window, limit));
                MKVDemux demux;
                const FeedResult result = FeedInWindows(demux, cluster.data(), testCase.Length, window, true, limit);
                EXPECT_EQ(FrameSizes(result), testCase.Expected);
                // The Cluster declares its full size, so the shortfall is known: 10 bytes in the
                // first case, 307 in the second and 0 in the last.
                EXPECT_EQ(demux.GetMissingClusterBytes(), cluster.size() - testCase.Length);
            }
        }
    }
}

// The same 1 TiB is accepted for a Void between Clusters, where a skip costs nothing. A Cluster of
// that size is refused, as it would take in everything behind it.
TEST(BlockScannerTest, ImplausibleClusterSizesAreFalseMatches) {
    // A Cluster ID in damaged data announcing 1 TiB, then a real Cluster.
    Bytes stream = ElementWithDeclaredSize(MatroskaId::kCluster, 1ull << 40, Payload(40));
    // Lies inside the range that the false Cluster claims, so it is found only if that claim is
    // rejected and the search goes on behind the false ID.
    Append(stream, OneCluster([](ClusterBuilder& builder) { builder.AddSimpleBlock(1, 0, kKeyframeFlag, Payload(70)); }));
    for (size_t window : {size_t{64}, size_t{65536}}) {
        for (uint64_t limit : kWindowLimits) {
            SCOPED_TRACE(Feeding(window, limit));
            MKVDemux demux;
            const FeedResult result = FeedInWindows(demux, stream, window, true, limit);
            // The 40 bytes of the false Cluster give no frame, and the real block arrives whether
            // the header is seen in a small window or together with everything else.
            EXPECT_EQ(FrameSizes(result), (std::vector<size_t>{70}));
        }
    }
}
