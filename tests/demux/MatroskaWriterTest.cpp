// The test writer's encodings, byte for byte: every other demultiplexer test
// trusts them, so a wrong size field or lace header here would hide faults.

#include <gtest/gtest.h>

#include "MatroskaWriter.h"

namespace QuorTest {
namespace {

// Both sides are finished byte strings, so a wrong ID, size or payload fails the same comparison,
// under the case's name.
struct EncodingCase {
    const char* Name;
    Bytes Actual;
    Bytes Expected;
};

TEST(MatroskaWriterTest, EncodesEbmlPrimitives) {
    // A size carries a leading 1 bit that marks its width: 126 is 0x80 | 0x7E = 0xFE. Signed sizes
    // add a bias first, 63 in one byte, so 0 becomes 0xBF and -1 becomes 0xBE. For 64 the sum
    // would be 127, the reserved value, so two bytes with a bias of 8191 are used: 8255 is 0x203F,
    // written as 0x60 0x3F. Signed elements are plain two's complement, where 128 needs a leading
    // zero byte because 0x80 alone reads as -128.
    const EncodingCase cases[] = {
        {"4-byte ID", EncodeId(MatroskaId::kEbml), {0x1A, 0x45, 0xDF, 0xA3}},
        {"1-byte ID", EncodeId(MatroskaId::kTrackEntry), {0xAE}},
        {"size 0", EncodeSize(0), {0x80}},
        {"126 is the largest 1-byte size", EncodeSize(126), {0xFE}},
        // 127 in one byte would be the reserved unknown-size value.
        {"127 needs two bytes", EncodeSize(127), {0x40, 0x7F}},
        {"size 5 in a chosen width of 4", EncodeSize(5, 4), {0x10, 0x00, 0x00, 0x05}},
        {"8-byte unknown size", EncodeUnknownSize(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"1-byte unknown size", EncodeUnknownSize(1), {0xFF}},
        {"signed 0", EncodeSignedSize(0), {0xBF}},
        {"signed -1", EncodeSignedSize(-1), {0xBE}},
        {"signed 64 needs two bytes", EncodeSignedSize(64), {0x60, 0x3F}},
        {"unsigned element", UnsignedElement(MatroskaId::kTrackNumber, 0x1234), {0xD7, 0x82, 0x12, 0x34}},
        {"unsigned 0", UnsignedElement(MatroskaId::kFlagDefault, 0), {0x88, 0x81, 0x00}},
        {"signed element -2", SignedElement(MatroskaId::kReferenceBlock, -2), {0xFB, 0x81, 0xFE}},
        {"signed element 128 keeps its sign", SignedElement(MatroskaId::kReferenceBlock, 128), {0xFB, 0x82, 0x00, 0x80}},
        {"4-byte float 1.5", FloatElement(MatroskaId::kDuration, 1.5, 4), {0x44, 0x89, 0x84, 0x3F, 0xC0, 0x00, 0x00}},
        {"8-byte float 1.5", FloatElement(MatroskaId::kDuration, 1.5, 8),
         {0x44, 0x89, 0x88, 0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"string", StringElement(MatroskaId::kDocType, "webm"), {0x42, 0x82, 0x84, 'w', 'e', 'b', 'm'}},
        {"master", Master(MatroskaId::kVideo, {UnsignedElement(MatroskaId::kPixelWidth, 2)}), {0xE0, 0x83, 0xB0, 0x81, 0x02}},
        {"master of unknown size", MasterWithUnknownSize(MatroskaId::kCluster, {UnsignedElement(MatroskaId::kClusterTimecode, 1)}),
         {0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7, 0x81, 0x01}},
        {"Void of 2 bytes", VoidElement(2), {0xEC, 0x80}},
        {"Tags of 7 bytes hold a Void", TagsElement(7), {0x12, 0x54, 0xC3, 0x67, 0x82, 0xEC, 0x80}},
    };
    for (const EncodingCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        EXPECT_EQ(testCase.Actual, testCase.Expected);
    }
}

TEST(MatroskaWriterTest, ElementsOfATotalSizeComeOutAtThatSize) {
    // 16386 is the awkward total: one ID byte, a 2-byte size and its largest payload, 16382, make
    // 16385. One byte more needs a 3-byte size field for the same 16382, wider than that number
    // requires.
    for (uint64_t total : {2ull, 9ull, 130ull, 131ull, 16386ull, 11ull << 20}) {
        SCOPED_TRACE(total);
        EXPECT_EQ(VoidElement(total).size(), total);
        // Seven bytes is the smallest such element, as the Tags case above shows: a 4-byte ID, one
        // size byte and a 2-byte Void.
        if (total >= 7) {
            EXPECT_EQ(AttachmentsElement(total).size(), total);
        }
    }
}

TEST(MatroskaWriterTest, WritesBlocksAndLaceHeaders) {
    // 300 does not fit in one Xiph byte, and the drop from 300 to 2 gives a negative EBML
    // difference.
    const std::vector<Bytes> frames{Bytes(300, 0xA0), Bytes(2, 0xB0), Bytes(1, 0xC0)};
    // The first lace byte is the frame count minus one, so three frames give 0x02. The last
    // frame's size is not written, since it is whatever remains of the block. In the damaged
    // header the count byte is replaced by 5 and the size list by 1000 alone: 3 * 255 + 235, or
    // 0xFF three times and 0xEB.
    const EncodingCase cases[] = {
        {"Xiph sizes: 300 as 255 + 45, then 2", ClusterBuilder::LaceHeader(Lacing::Xiph, frames), {0x02, 0xFF, 0x2D, 0x02}},
        // 300 as a 2-byte size, then 2 - 300 = -298 as a signed 2-byte difference.
        {"EBML sizes", ClusterBuilder::LaceHeader(Lacing::Ebml, frames), {0x02, 0x41, 0x2C, 0x5E, 0xD5}},
        {"fixed size has only the count", ClusterBuilder::LaceHeader(Lacing::FixedSize, frames), {0x02}},
        {"announced sizes replace the true ones",
         ClusterBuilder::LaceHeader(Lacing::Xiph, frames, LaceDamage{uint8_t{5}, std::vector<uint64_t>{1000}, std::nullopt}),
         {0x05, 0xFF, 0xFF, 0xFF, 0xEB}},
        {"simple block header", ClusterBuilder::BlockBody(129, -2, kKeyframeFlag, Lacing::None, {{0x11}}),
         {0x40, 0x81, 0xFF, 0xFE, 0x80, 0x11}},
        {"laced block sets its lacing bits",
         ClusterBuilder::BlockBody(1, 0, kKeyframeFlag, Lacing::FixedSize, {{0x11}, {0x22}}),
         {0x81, 0x00, 0x00, 0x84, 0x01, 0x11, 0x22}},
    };
    for (const EncodingCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        EXPECT_EQ(testCase.Actual, testCase.Expected);
    }
}

TEST(MatroskaWriterTest, FileBuilderReportsOffsetsAndResolvesTheSeekHead) {
    MatroskaFileBuilder file;
    file.AddEbmlHeader();
    file.BeginSegment();
    // Names its target by label, because the Cues element is added later and its offset is not
    // known yet.
    file.AddSeekHead({{MatroskaId::kCues, "Cues"}});
    file.Add(VoidElement(10), "Void");
    file.Add(CuesElement({}), "Cues");
    const Bytes bytes = file.Build();
    const uint64_t headerSize = EbmlHeader().size();
    EXPECT_EQ(file.OffsetOf("Segment"), headerSize);
    // The 4 is the length of the Segment ID; the size field after it has the full width however
    // small the Segment is.
    EXPECT_EQ(file.SegmentDataStart(), headerSize + 4 + kMaximalSizeWidth);
    EXPECT_EQ(file.OffsetOf("SeekHead"), file.SegmentDataStart());
    EXPECT_EQ(file.OffsetOf("Cues") - file.OffsetOf("Void"), 10u);
    // The Segment's size is everything after its size field.
    const Bytes segmentSize(bytes.begin() + static_cast<long>(headerSize) + 4,
                            bytes.begin() + static_cast<long>(file.SegmentDataStart()));
    // The width must be passed here too: the shortest encoding of this size would not match the
    // fixed-width field.
    EXPECT_EQ(segmentSize, EncodeSize(bytes.size() - file.SegmentDataStart(), kMaximalSizeWidth));
    // The SeekPosition ends the SeekHead: 8 bytes, big-endian.
    const size_t positionEnd = file.OffsetOf("Void");
    uint64_t position = 0;
    for (size_t index = positionEnd - kSeekPositionWidth; index < positionEnd; ++index) position = (position << 8) | bytes[index];
    // The stored position counts from the start of the Segment's data, not from the start of the
    // file, hence SegmentPosition rather than OffsetOf.
    EXPECT_EQ(position, file.SegmentPosition("Cues"));
}

}  // namespace
}  // namespace QuorTest
