// The probe a linked segment's search runs on each candidate file: the
// Segment's UUIDs from the first bytes alone, the Info found through the
// SeekHead when it lies beyond them, and what it reads of the file.

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "DemuxTestFile.h"
#include "MemoryInputStream.h"
#include "SegmentProbe.h"

namespace QuorTest {
namespace {

using MatroskaId::kSegmentUuid;
using MatroskaId::kPrevUuid;
using MatroskaId::kNextUuid;


Bytes InfoWithUuids(const Bytes& segment, const Bytes& previous, const Bytes& next,
                    std::optional<FloatValue> duration = std::nullopt, uint64_t scale = 1000000) {
    InfoFields info;
    info.TimecodeScale = scale;
    info.Duration = duration;
    if (!segment.empty()) info.ExtraChildren.push_back(Element(kSegmentUuid, segment));
    if (!previous.empty()) info.ExtraChildren.push_back(Element(kPrevUuid, previous));
    if (!next.empty()) info.ExtraChildren.push_back(Element(kNextUuid, next));
    return InfoElement(info);
}

// A file whose Info follows a SeekHead and `voidBytes` of Void, then the Tracks and a Cluster.
Bytes LinkedFile(const std::string& docType, size_t voidBytes, const Bytes& info) {
    MatroskaFileBuilder file;
    EbmlHeaderFields header;
    header.DocType = docType;
    file.AddEbmlHeader(header);
    file.BeginSegment();
    file.AddSeekHead({{MatroskaId::kInfo, "Info"}});
    if (voidBytes > 0) file.Add(Element(MatroskaId::kVoid, Bytes(voidBytes, 0)));
    file.Add(info, "Info");
    file.Add(TracksElement({VideoTrack(1)}));
    file.Add(OneBlockCluster(0));
    return file.Build();
}

TEST(SegmentProbeTest, ReadsTheUuidsFromTheFirstBytesOrTheInfoTheSeekHeadNames) {
    const Bytes uuid(16, 0x11), previous(16, 0x22), next(16, 0x33);
    const struct {
        const char* Name;
        Bytes File;
        bool Matroska;
        std::string Segment, Previous, Next;
        uint64_t MostBytes;
        int64_t DurationNs = 0;
    } cases[] = {
        {"Info in the first block", LinkedFile("matroska", 0, InfoWithUuids(uuid, previous, next, FloatValue{12500.0, 8})), true,
         std::string(16, '\x11'), std::string(16, '\x22'), std::string(16, '\x33'), SegmentProbe::kProbeBytes, 12500000000},
        {"WebM", LinkedFile("webm", 0, InfoWithUuids(uuid, {}, {})), true, std::string(16, '\x11'), "", "", SegmentProbe::kProbeBytes},
        {"Info beyond the block, through the SeekHead, a 4-byte Duration of 100 us ticks",
         LinkedFile("matroska", 40000, InfoWithUuids(uuid, {}, next, FloatValue{250.0, 4}, 100000)), true,
         std::string(16, '\x11'), "", std::string(16, '\x33'), SegmentProbe::kProbeBytes + 200, 25000000},
        {"UUIDs of another size are none", LinkedFile("matroska", 0, InfoWithUuids(Bytes(15, 1), Bytes(17, 2), {})), true, "", "", "",
         SegmentProbe::kProbeBytes},
        {"another DocType", LinkedFile("mka-not", 0, InfoWithUuids(uuid, {}, {})), false, "", "", "", SegmentProbe::kProbeBytes},
        {"not EBML", Bytes(50000, 0x5A), false, "", "", "", SegmentProbe::kProbeBytes},
        {"empty", Bytes(), false, "", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        MemoryInputStream stream(c.File);
        const SegmentProbe::Result result = SegmentProbe::Read(&stream);
        EXPECT_EQ(result.Matroska, c.Matroska);
        EXPECT_EQ(result.SegmentUuid, c.Segment);
        EXPECT_EQ(result.PrevUuid, c.Previous);
        EXPECT_EQ(result.NextUuid, c.Next);
        EXPECT_EQ(result.DurationNs, c.DurationNs);
        // The first block, and the Info where it lies beyond: no track or Cluster of a file that is not played.
        EXPECT_EQ(result.BytesRead, stream.BytesDelivered());
        EXPECT_LE(result.BytesRead, c.MostBytes);
        EXPECT_EQ(result.InfoFound, c.Matroska);
    }
}

TEST(SegmentProbeTest, ACutFileGivesWhatItHolds) {
    Bytes file = LinkedFile("matroska", 40000, InfoWithUuids(Bytes(16, 0x11), {}, {}));
    file.resize(30000);  // the Info the SeekHead names is gone
    MemoryInputStream stream(file);
    const SegmentProbe::Result result = SegmentProbe::Read(&stream);
    EXPECT_TRUE(result.Matroska);
    EXPECT_FALSE(result.InfoFound);
    EXPECT_TRUE(result.SegmentUuid.empty());
}

}  // namespace
}  // namespace QuorTest
