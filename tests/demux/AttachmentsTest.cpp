// The Attachments of a file as the demultiplexer lists them: names, types,
// descriptions, UIDs and where each FileData lies, read header by header
// whether the Attachments come before the Clusters or after them (through
// the SeekHead); the data read only when asked for.

#include <gtest/gtest.h>

#include "DemuxTestFile.h"

namespace QuorTest {
namespace {

using namespace MatroskaId;

// Builds small Matroska files in memory, opens them and compares the listed attachments with what
// was written, then reads attachment data back through the demuxer. Sequence and AttachedFile
// produce the content; the label given to the builder when an element is added yields the offset
// that a test later expects. Byte counts taken from the stream show that listing attachments
// leaves their data unread. For a size too large to build, GappedStream stands in for the stream
// and makes up the missing bytes as it is read.
Bytes Sequence(size_t size) {
    Bytes bytes(size);
    // The pattern repeats only after 256 bytes, since 7 and 256 share no factor, so data read from
    // a slightly wrong offset does not compare equal. Byte 0 is 3, byte 1 is 10, and byte 295 is
    // 2068 mod 256 = 20.
    for (size_t index = 0; index < size; ++index) bytes[index] = static_cast<uint8_t>(index * 7 + 3);
    return bytes;
}

// FileUid is written after FileData, so a reader has to step over the data to reach it. An empty
// description writes no FileDescription element at all, rather than an empty one.
Bytes AttachedFile(const std::string& name, const std::string& type, uint64_t uid, const Bytes& data,
                   const std::string& description = "") {
    std::vector<Bytes> children;
    if (!description.empty()) children.push_back(Utf8Element(kFileDescription, description));
    children.push_back(Utf8Element(kFileName, name));
    children.push_back(StringElement(kFileMediaType, type));
    children.push_back(BinaryElement(kFileData, data));
    children.push_back(UnsignedElement(kFileUid, uid));
    return Master(kAttachedFile, children);
}

const Bytes kFont = Sequence(300);
// At 3 MiB this is 48 times the 64 KiB that a test below allows the whole opening to read.
const Bytes kBig = Sequence(3 * 1024 * 1024);

Bytes TwoAttachments() {
    return Master(kAttachments, {AttachedFile("Font \xC3\xA9.ttf", "font/ttf", 0x1122334455667788ull, kFont, "A font"),
                                 AttachedFile("big.bin", "application/octet-stream", 2, kBig)});
}

// Shared by the tests with the Attachments before and after the Clusters, so both layouts must
// give the same records. The size is asserted first because the checks after it index the list.
void ExpectTwoAttachments(const OpenedFile& file) {
    const std::vector<AttachmentRecord>& attachments = file.Demux.GetAttachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].FileName, "Font \xC3\xA9.ttf");
    EXPECT_EQ(attachments[0].MediaType, "font/ttf");
    EXPECT_EQ(attachments[0].Description, "A font");
    // The value fills all eight bytes, so a UID cut to 32 bits would not match.
    EXPECT_EQ(attachments[0].Uid, 0x1122334455667788ull);
    EXPECT_TRUE(attachments[0].HasData);
    EXPECT_EQ(attachments[0].DataSize, kFont.size());
    EXPECT_EQ(attachments[1].FileName, "big.bin");
    // big.bin was written without a FileDescription, which is reported as an empty string.
    EXPECT_EQ(attachments[1].Description, "");
    EXPECT_EQ(attachments[1].DataSize, kBig.size());
}

TEST(AttachmentsTest, BeforeTheClustersTheyAreListedAndTheirDataReadWhenAsked) {
    MatroskaFileBuilder builder;
    builder.AddEbmlHeader();
    builder.BeginSegment();
    builder.Add(InfoElement({}));
    builder.Add(TracksElement({VideoTrack(1)}));
    builder.Add(TwoAttachments(), "Attachments");
    builder.Add(OneBlockCluster(0), "Cluster");
    // Kept as a named copy because the listed data position is checked against these same bytes.
    const Bytes bytes = builder.Build();
    OpenedFile file(bytes);
    ASSERT_TRUE(file.Opened);
    EXPECT_EQ(file.FirstClusterPosition, static_cast<int64_t>(builder.OffsetOf("Cluster")));
    ExpectTwoAttachments(file);

    // The data, from the position listed, through the same byte source.
    const AttachmentRecord& font = file.Demux.GetAttachments()[0];
    // DataPosition counts from the start of the file, not from the Segment or the Attachments
    // element, so it indexes the file's bytes directly.
    EXPECT_TRUE(std::equal(kFont.begin(), kFont.end(), bytes.begin() + static_cast<std::ptrdiff_t>(font.DataPosition)));
    uint8_t part[10] = {};
    // Ten bytes are asked for at offset 295 of 300; the read is cut at the attachment's end and
    // does not run on into the next element.
    EXPECT_EQ(file.Demux.ReadAttachmentData(&file.Stream, 0, 295, part, sizeof part), 5u);  // the last 5 bytes
    EXPECT_TRUE(std::equal(part, part + 5, kFont.end() - 5));
    // An offset equal to the size is the end of the data and gives 0 bytes. The two calls after it
    // cover an index one past the last attachment and a null stream, which also give 0.
    EXPECT_EQ(file.Demux.ReadAttachmentData(&file.Stream, 0, 300, part, sizeof part), 0u);
    EXPECT_EQ(file.Demux.ReadAttachmentData(&file.Stream, 2, 0, part, sizeof part), 0u);
    EXPECT_EQ(file.Demux.ReadAttachmentData(nullptr, 0, 0, part, sizeof part), 0u);
}

TEST(AttachmentsTest, AfterTheClustersOnlyTheirHeadersAreRead) {
    MatroskaFileBuilder builder;
    builder.AddEbmlHeader();
    builder.BeginSegment();
    // The entry names the label of an element added further down; it is what lets the demuxer find
    // Attachments lying behind the first Cluster.
    builder.AddSeekHead({{kAttachments, "Attachments"}});
    builder.Add(InfoElement({}));
    builder.Add(TracksElement({VideoTrack(1)}));
    builder.Add(OneBlockCluster(0), "Cluster");
    builder.Add(TwoAttachments(), "Attachments");
    OpenedFile file(builder.Build());
    ASSERT_TRUE(file.Opened);
    EXPECT_EQ(file.FirstClusterPosition, static_cast<int64_t>(builder.OffsetOf("Cluster")));
    ExpectTwoAttachments(file);
    // The 3 MiB of data stay in the file: the scan reads a few probes past the first Cluster.
    EXPECT_LT(file.Stream.BytesDelivered(), 64u * 1024u);

    uint8_t first[4] = {};
    // Reading the tail shows that the listed position and size hold for data the opening skipped.
    EXPECT_EQ(file.Demux.ReadAttachmentData(&file.Stream, 1, kBig.size() - 4, first, sizeof first), 4u);
    EXPECT_TRUE(std::equal(first, first + 4, kBig.end() - 4));
}

TEST(AttachmentsTest, ADamagedChildEndsTheListKeepingWhatCameBefore) {
    // The second AttachedFile claims more than its parent holds.
    Bytes attachments = Master(kAttachments, {AttachedFile("a.txt", "text/plain", 1, Bytes{'a'}),
                                              ElementWithDeclaredSize(kAttachedFile, 1000, Bytes{0x46, 0x6E, 0x81, 'b'})});
    // The damaged element stands before the Cluster, so the opening has to get past it to succeed.
    OpenedFile file(SegmentFile({InfoElement({}), TracksElement({VideoTrack(1)}), attachments, OneBlockCluster(0)}));
    ASSERT_TRUE(file.Opened);
    ASSERT_EQ(file.Demux.GetAttachments().size(), 1u);
    EXPECT_EQ(file.Demux.GetAttachments()[0].FileName, "a.txt");
    // Damage among the attachments leaves the track list as it was.
    EXPECT_EQ(file.Tracks.Count, 1);
}

TEST(AttachmentsTest, AnAttachedFileWithoutDataOrNameIsListedAsItIs) {
    // The AttachedFile holds a FileUid and nothing else, so each other field must show its
    // default.
    OpenedFile file(SegmentFile({InfoElement({}), TracksElement({VideoTrack(1)}),
                                 Master(kAttachments, {Master(kAttachedFile, {UnsignedElement(kFileUid, 9)})}),
                                 OneBlockCluster(0)}));
    ASSERT_EQ(file.Demux.GetAttachments().size(), 1u);
    const AttachmentRecord& attachment = file.Demux.GetAttachments()[0];
    EXPECT_EQ(attachment.Uid, 9u);
    EXPECT_FALSE(attachment.HasData);
    EXPECT_EQ(attachment.FileName, "");
    uint8_t byte = 0;
    // Without FileData there is nothing to read, even at offset 0 with room in the buffer.
    EXPECT_EQ(file.Demux.ReadAttachmentData(&file.Stream, 0, 0, &byte, 1), 0u);
}

TEST(AttachmentsTest, AFileWithoutAttachmentsListsNone) {
    OpenedFile file(SegmentFile({InfoElement({}), TracksElement({VideoTrack(1)}), OneBlockCluster(0)}));
    ASSERT_TRUE(file.Opened);
    EXPECT_TRUE(file.Demux.GetAttachments().empty());
}

// A file of `bytes` with `gapSize` bytes of zeros standing at `gapOffset`,
// which are never stored: the source of a file holding an attachment of
// gibibytes. Counts what it delivers.
class GappedStream : public QuorMP::InputStream {
public:
    // gapOffset is both the file position where the zeros begin and the index in the stored bytes
    // where the content after them resumes.
    GappedStream(Bytes bytes, uint64_t gapOffset, uint64_t gapSize)
        : Data(std::move(bytes)), GapOffset(gapOffset), GapSize(gapSize) {}
    // Copies byte by byte from the current position, which moves on with each byte, and returns
    // fewer than `count` bytes at the end of the file. A position past the gap is moved back by
    // the gap's size: with a gap of 1000 bytes at 100, position 1100 reads stored byte 100.
    uint32_t Read(void* destination, uint32_t count) override {
        auto* out = static_cast<uint8_t*>(destination);
        uint32_t done = 0;
        for (; done < count && Position < Length(); ++done, ++Position) {
            if (Position < GapOffset) out[done] = Data[Position];
            else if (Position < GapOffset + GapSize) out[done] = 0;
            else out[done] = Data[Position - GapSize];
        }
        Delivered += done;
        return done;
    }
    // Accepts any position without checking it; one at or beyond the end makes the next Read
    // return 0.
    int64_t Seek(int64_t position) override {
        Position = static_cast<uint64_t>(position);
        return 0;
    }
    int64_t GetLength() override { return static_cast<int64_t>(Length()); }
    void GetSourceName(char16_t* destination) override { destination[0] = 0; }
    // Zeros from the gap count too, so reading through the gap would show up here.
    uint64_t Delivered = 0;

private:
    uint64_t Length() const { return Data.size() + GapSize; }
    Bytes Data;
    uint64_t GapOffset;
    uint64_t GapSize;
    uint64_t Position = 0;
};

TEST(AttachmentsTest, ATwoGibibyteAttachmentCostsOnlyItsHeaders) {
    // 2^31 is one more than a signed 32-bit integer can hold, so a size or position kept in one
    // would fail here.
    constexpr uint64_t kHuge = uint64_t{2} << 30;
    // The huge AttachedFile ends with its FileData's header; its 2 GiB follow in the gap.
    const Bytes hugeChildren = Concat({Utf8Element(kFileName, "huge.mkv"), StringElement(kFileMediaType, "video/x-matroska"),
                                       UnsignedElement(kFileUid, 5), EncodeId(kFileData), EncodeSize(kHuge, 8)});
    // The declared sizes include the gap although the stored bytes do not, here and in the
    // Attachments element around it.
    const Bytes huge = Concat({EncodeId(kAttachedFile), EncodeSize(hugeChildren.size() + kHuge, 8), hugeChildren});
    const Bytes small = AttachedFile("small.txt", "text/plain", 6, Bytes{'s'});
    const Bytes attachments = Concat({EncodeId(kAttachments), EncodeSize(huge.size() + kHuge + small.size(), 8), huge, small});
    MatroskaFileBuilder builder;
    builder.AddEbmlHeader();
    // The Segment really extends over the gap, which the builder knows nothing of, so its size is
    // left unknown.
    builder.BeginSegmentWithUnknownSize();
    builder.AddSeekHead({{kAttachments, "Attachments"}});
    builder.Add(InfoElement({}));
    builder.Add(TracksElement({VideoTrack(1)}));
    builder.Add(OneBlockCluster(0), "Cluster");
    builder.Add(attachments, "Attachments");
    const Bytes bytes = builder.Build();
    // The 12 bytes are the header of Attachments, a 4-byte ID and the 8-byte size. The gap begins
    // right after the huge FileData's header, which ends `huge`.
    const uint64_t gapOffset = builder.OffsetOf("Attachments") + 12 + huge.size();
    GappedStream stream(bytes, gapOffset, kHuge);
    MKVDemux demux;
    TrackList tracks;
    int64_t firstCluster = 0;
    EXPECT_TRUE(demux.Open(&stream, &tracks, &firstCluster));
    tracks.DeleteAll();
    EXPECT_EQ(firstCluster, static_cast<int64_t>(builder.OffsetOf("Cluster")));
    ASSERT_EQ(demux.GetAttachments().size(), 2u);
    EXPECT_EQ(demux.GetAttachments()[0].FileName, "huge.mkv");
    EXPECT_EQ(demux.GetAttachments()[0].DataSize, kHuge);
    EXPECT_EQ(demux.GetAttachments()[0].DataPosition, gapOffset);
    // Finding the small file means that the walk jumped over all 2 GiB to the next sibling.
    EXPECT_EQ(demux.GetAttachments()[1].FileName, "small.txt");
    EXPECT_LT(stream.Delivered, 64u * 1024u);
    // Its data are there to be read in pieces, from anywhere.
    uint8_t piece[3] = {1, 1, 1};
    // The buffer starts as ones, so the zeros checked next must have been written by this read.
    EXPECT_EQ(demux.ReadAttachmentData(&stream, 0, kHuge - 3, piece, sizeof piece), 3u);
    EXPECT_EQ(piece[0] | piece[1] | piece[2], 0);
    uint8_t letter = 0;
    // This byte lies behind the gap, so its listed position must include the full 2 GiB.
    EXPECT_EQ(demux.ReadAttachmentData(&stream, 1, 0, &letter, 1), 1u);
    EXPECT_EQ(letter, 's');
}

}  // namespace
}  // namespace QuorTest
