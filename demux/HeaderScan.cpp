#include "HeaderScan.h"

#include <algorithm>
#include <limits>

#include <ebml/EbmlHead.h>
#include <ebml/EbmlStream.h>
#include <ebml/EbmlSubHead.h>
#include <matroska/KaxAttachments.h>
#include <matroska/KaxChapters.h>
#include <matroska/KaxCluster.h>
#include <matroska/KaxCues.h>
#include <matroska/KaxCuesData.h>
#include <matroska/KaxInfo.h>
#include <matroska/KaxSeekHead.h>
#include <matroska/KaxSegment.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTags.h>
#include <matroska/KaxTracks.h>

#include "AttachmentReader.h"
#include "ContentDecoder.h"
#include "ElementHeader.h"
#include "MKVDemux.h"
#include "MetadataReader.h"
#include "TrackEntryReader.h"

using namespace libebml;
using namespace libmatroska;

namespace {

const char kMatroskaDocType[] = "matroska";
const char kWebMDocType[] = "webm";

// Whether `candidate` is `element` or one of its descendants.
bool Holds(const EbmlElement& element, const EbmlElement* candidate) {
    // Identity is decided by address, not by ID or content, and the search goes down through every
    // nested master, since the element may sit several levels deep.
    if (&element == candidate) return true;
    if (!element.IsMaster()) return false;
    const auto& master = static_cast<const EbmlMaster&>(element);
    for (size_t index = 0; index < master.ListSize(); ++index) {
        const EbmlElement* child = master[static_cast<unsigned int>(index)];
        if (child != nullptr && Holds(*child, candidate)) return true;
    }
    return false;
}

// Reading a master reports an element of a higher level that it met. In
// damaged files libebml sometimes also keeps that element as a child of an
// outer level it read, so it is released only when nothing holds it.
void ReleaseFound(const EbmlElement& read, EbmlElement* found) {
    // A master deletes its children when it is destroyed, so deleting an element that is still in
    // the tree would free it twice.
    if (found != nullptr && !Holds(read, found)) delete found;
}

// The end of an element of known size, in window offsets.
uint64_t EndOf(const EbmlElement& element) {
    // An element at offset 40 with a 5-byte head and 100 data bytes ends at 145. The size must be
    // known; callers check that through IsFiniteSize or LoadWhole first.
    return element.GetElementPosition() + element.HeadSize() + element.GetSize();
}

// Duration (an EBML float) times the time scale, in nanoseconds: rounded to
// single precision first, as the value is commonly stored; truncated toward
// zero; 0 when no integer holds the product.
int64_t DurationNanoseconds(double duration, uint64_t timecodeScale) {
    // A duration of 1500.5 with a scale of 1000000 gives 1500500000.
    const double product = static_cast<double>(static_cast<float>(duration)) * static_cast<double>(timecodeScale);
    // Written as a negated range test so that NaN, which fails both comparisons, also ends in 0.
    // The int64_t maximum becomes 2^63 as a double, so the strict comparison keeps out the first
    // value that would overflow the cast.
    if (!(product > static_cast<double>(std::numeric_limits<int64_t>::min()) &&
          product < static_cast<double>(std::numeric_limits<int64_t>::max())))
        return 0;
    return static_cast<int64_t>(product);
}

}  // namespace

HeaderScan::HeaderScan(MKVDemux& demux, QuorMP::InputStream& stream) : Demux(demux), Stream(stream) {}

HeaderScan::~HeaderScan() {
    Ebml.reset();  // before the window it reads from
}

// Makes up to `count` bytes from the read position available with at most one stream read, and
// does not move that position. True does not promise all of them: a short read that delivered
// something also counts, so that a small element near the end of the file can still be parsed.
// LoadWhole checks the amount itself.
bool HeaderScan::MakeAvailable(uint64_t count) {
    const uint64_t position = Window->getFilePointer();
    const uint64_t loaded = Window->Held();
    // Catches the wrap of a huge element size, which would otherwise look like bytes already
    // loaded.
    if (position + count < position) return false;
    const uint64_t needed = position + count;
    if (needed <= loaded) return true;
    if (needed > kWindowLimit) return false;
    // The window was allocated at its limit, so this read stays inside it.
    const uint64_t missing = needed - loaded;
    // New bytes go behind the held ones. With the position at 100, 110 bytes held and 16 wanted, 6
    // are missing and land at offset 110.
    const uint32_t delivered = Stream.Read(Window->Data() + loaded, static_cast<uint32_t>(missing));
    if (delivered == 0) return false;
    Window->SetHeld(loaded + std::min<uint64_t>(delivered, missing));
    return true;
}

bool HeaderScan::LoadWhole(const EbmlElement& element) {
    if (!element.IsFiniteSize() || !MakeAvailable(element.GetSize())) return false;
    // A file that ends inside the element: it is not decoded from a part,
    // which libebml would fail on half-way through.
    const uint64_t position = Window->getFilePointer();
    // The first comparison keeps the subtraction from wrapping when the position lies beyond the
    // held bytes.
    return Window->Held() >= position && Window->Held() - position >= element.GetSize();
}

bool HeaderScan::Run(TrackList* tracks, int64_t* firstClusterPosition) {
    Window = std::make_unique<GrowableMemIO>(kWindowLimit);
    if (!Window->IsOk()) return false;
    if (!MakeAvailable(kHeaderProbe)) return false;
    Window->setFilePointer(0);
    Ebml = std::make_unique<EbmlStream>(*Window);

    if (!ReadEbmlHeader()) return false;
    if (!MakeAvailable(kHeaderProbe)) return false;

    std::unique_ptr<EbmlElement> segment(Ebml->FindNextID(EBML_INFO(KaxSegment), UINT64_MAX));
    if (segment && EbmlId(*segment) == EBML_ID(KaxSegment)) {
        // The stream stands right behind the Segment's ID and size field.
        SegmentDataStart = Window->getFilePointer();
        Demux.SegmentDataStart = SegmentDataStart;
        if (segment->IsFiniteSize()) Demux.SegmentSize = segment->GetSize();
        try {
            ScanSegment(*segment, firstClusterPosition);
        } catch (...) {
            // A damaged element ends the scan; what was read so far stands.
        }
    }
    segment.reset();

    if (tracks != nullptr) ReadTracks(tracks);
    if (Demux.Cues == nullptr && Demux.SeekHead != nullptr) {
        try {
            JumpToCues(firstClusterPosition);
        } catch (...) {
        }
    }
    if (Demux.SeekHead != nullptr) {
        try {
            JumpToMetadata();
        } catch (...) {
        }
    }
    ReadAttachments();
    return InfoSeen;
}

bool HeaderScan::ReadEbmlHeader() {
    std::unique_ptr<EbmlElement> head(Ebml->FindNextID(EBML_INFO(EbmlHead), UINT64_MAX));
    if (!head || EbmlId(*head) != EBML_ID(EbmlHead) || !head->IsFiniteSize()) return false;
    if (!LoadWhole(*head)) return false;

    bool accepted = false;
    try {
        int upperLevel = 0;
        EbmlElement* found = nullptr;
        head->Read(*Ebml, EBML_CLASS_CONTEXT(EbmlHead), upperLevel, found, true);
        ReleaseFound(*head, found);
        auto& master = static_cast<EbmlMaster&>(*head);
        for (size_t index = 0; index < master.ListSize() && !accepted; ++index) {
            const auto* docType = dynamic_cast<const EDocType*>(master[static_cast<unsigned int>(index)]);
            if (docType == nullptr) continue;
            const std::string value = docType->GetValue();
            accepted = value == kMatroskaDocType || (Demux.AcceptWebM && value == kWebMDocType);
        }
    } catch (...) {
        return false;
    }
    SkipTo(EndOf(*head));
    return accepted;
}

void HeaderScan::ScanSegment(EbmlElement& segment, int64_t* firstClusterPosition) {
    // A Segment of unknown size runs to the end of the file.
    const uint64_t segmentEnd = segment.IsFiniteSize() ? SegmentDataStart + segment.GetSize() : UINT64_MAX;
    for (;;) {
        if (!MakeAvailable(kHeaderProbe)) return;
        const uint64_t position = Window->getFilePointer();
        // Also keeps segmentEnd - position below from wrapping when a child ends beyond the
        // Segment.
        if (position >= segmentEnd) return;
        int upperLevel = 0;
        std::unique_ptr<EbmlElement> child(
            Ebml->FindNextElement(EBML_CLASS_CONTEXT(KaxSegment), upperLevel, segmentEnd - position, true));
        if (!child) return;
        // Ownership passes to the handler, which either deletes the child or stores it in Demux.
        if (!HandleSegmentChild(child.release(), firstClusterPosition)) return;
    }
}

bool HeaderScan::HandleSegmentChild(EbmlElement* rawChild, int64_t* firstClusterPosition) {
    std::unique_ptr<EbmlElement> child(rawChild);
    const EbmlId id(*child);
    const uint64_t start = child->GetElementPosition();

    if (id == EBML_ID(KaxCluster)) {
        // Only the position and ClusterTimecode are wanted, so a Cluster of
        // unknown size, or one larger than the window, is taken as well.
        ClusterSeen = true;
        if (firstClusterPosition != nullptr) *firstClusterPosition = static_cast<int64_t>(start);
        ReadFirstClusterTimecode(start);
        return false;
    }
    // Only the position: the AttachedFiles are read header by header after
    // the scan, so that their data never enter the window for that.
    if (id == EBML_ID(KaxAttachments) && !AttachmentsFound) {
        AttachmentsFound = true;
        AttachmentsPosition = start;
    }
    if (!LoadWhole(*child)) return false;
    const uint64_t end = EndOf(*child);

    if (id == EBML_ID(KaxInfo)) {
        ReadElementFully(*child);
        auto& info = static_cast<KaxInfo&>(*child);
        if (const auto* scale = dynamic_cast<const KaxTimecodeScale*>(info.FindFirstElt(EBML_INFO(KaxTimecodeScale))))
            Demux.TimecodeScale = scale->GetValue();
        if (const auto* duration = dynamic_cast<const KaxDuration*>(info.FindFirstElt(EBML_INFO(KaxDuration))))
            Demux.Duration = DurationNanoseconds(duration->GetValue(), Demux.TimecodeScale);
        MetadataReader::ReadTitle(info, &Demux.Metadata);
        MetadataReader::ReadSegmentUuids(info, &Demux.Metadata);
        InfoSeen = true;
    } else if (id == EBML_ID(KaxSeekHead) && Demux.SeekHead == nullptr) {
        ReadElementFully(*child);
        Demux.SeekHead = static_cast<KaxSeekHead*>(child.release());
    } else if (id == EBML_ID(KaxTracks) && Demux.Tracks == nullptr) {
        ReadElementFully(*child);
        Demux.Tracks = static_cast<KaxTracks*>(child.release());
    } else if (id == EBML_ID(KaxCues) && Demux.Cues == nullptr) {
        ReadElementFully(*child);
        Demux.Cues = static_cast<KaxCues*>(child.release());
    } else if ((id == EBML_ID(KaxChapters) && !Demux.Metadata.HasChapters) || (id == EBML_ID(KaxTags) && !Demux.Metadata.HasTags)) {
        ReadMetadata(*child);
    }
    SkipTo(end);
    return true;
}

void HeaderScan::ReadElementFully(EbmlElement& element) {
    int upperLevel = 0;
    EbmlElement* found = nullptr;
    // Expects the position at the start of the element's data, where finding it left the stream,
    // and the data loaded by LoadWhole. The context is the element's own, so one call serves every
    // master type.
    element.Read(*Ebml, EBML_CONTEXT(&element), upperLevel, found, true);
    ReleaseFound(element, found);
}

void HeaderScan::ReadFirstClusterTimecode(uint64_t clusterStart) {
    // A first part of the Cluster, since the ClusterTimecode is normally its
    // first child; where it is not in that part, the whole Cluster as far as
    // the window allows (of one of unknown size only the first part).
    Window->setFilePointer(static_cast<int64_t>(clusterStart));
    uint64_t wanted = kUnknownClusterProbe;
    ElementHeader probe{};
    const uint64_t loadedFromStart = Window->Held() > clusterStart ? Window->Held() - clusterStart : 0;
    if (ReadElementHeader(Window->Data() + clusterStart, loadedFromStart, &probe) == HeaderRead::Complete &&
        !probe.UnknownSize)
        wanted = probe.HeaderLength + probe.DataSize;
    for (const uint64_t part : {std::min(wanted, kUnknownClusterProbe), wanted}) {
        MakeAvailable(std::min(part, kWindowLimit - std::min(clusterStart, kWindowLimit)));
        if (FindClusterTimecode(clusterStart) || part == wanted) return;
    }
}

bool HeaderScan::FindClusterTimecode(uint64_t clusterStart) {
    const uint8_t* data = Window->Data() + clusterStart;
    const uint64_t available = Window->Held() > clusterStart ? Window->Held() - clusterStart : 0;

    ElementHeader cluster{};
    if (ReadElementHeader(data, available, &cluster) != HeaderRead::Complete) return false;
    uint64_t end = available;
    if (!cluster.UnknownSize) end = std::min(end, cluster.HeaderLength + cluster.DataSize);
    const uint32_t timecodeId = EBML_ID(KaxClusterTimecode).GetValue();
    for (uint64_t position = cluster.HeaderLength; position < end;) {
        ElementHeader child{};
        if (ReadElementHeader(data + position, end - position, &child) != HeaderRead::Complete) return false;
        if (child.UnknownSize || child.DataSize > end - position - child.HeaderLength) return false;
        if (child.Id == timecodeId) {
            Demux.StartTimecode = ReadUnsignedValue(data + position + child.HeaderLength, static_cast<size_t>(child.DataSize));
            return true;
        }
        position += child.HeaderLength + child.DataSize;
    }
    return false;
}

void HeaderScan::ReadTracks(TrackList* tracks) {
    if (Demux.Tracks == nullptr) return;
    for (size_t index = 0; index < Demux.Tracks->ListSize(); ++index) {
        const auto* entry = dynamic_cast<const KaxTrackEntry*>((*Demux.Tracks)[static_cast<unsigned int>(index)]);
        if (entry == nullptr) continue;
        // The number the record carries, so that its frames find their factor.
        if (const KaxTrackNumber* number = TrackEntryReader::FindTrackNumber(*entry))
            Demux.TimeFactors.push_back({static_cast<uint32_t>(number->GetValue()), TrackEntryReader::ReadTimeFactor(*entry)});
        // The description stays in the list even if no record results. The reference is good only
        // until the next emplace_back, hence only within this turn.
        TrackEntryDescription& description = Demux.TrackEntries.emplace_back();
        std::unique_ptr<TrackInfo> record = TrackEntryReader::ReadTrackEntry(*entry, &Demux.TrackBytes, &description);
        if (record) {
            // Frames of the tracks that can be played leave the scanner decoded.
            Demux.Scanner.AddTrackDecoder(static_cast<uint32_t>(record->TrackNumber),
                                          ContentDecoder(description.Encodings, kEncodingScopeFrames));
            // The list takes ownership only once Push has returned. If its node cannot be
            // allocated, the record still belongs to the unique_ptr and is freed.
            tracks->Push(record.get());
            record.release();
        }
    }
}

void HeaderScan::JumpToCues(int64_t* firstClusterPosition) {
    KaxSeekHead& seekHead = *Demux.SeekHead;
    for (size_t index = 0; index < seekHead.ListSize(); ++index) {
        const auto* seek = dynamic_cast<const KaxSeek*>(seekHead[static_cast<unsigned int>(index)]);
        if (seek == nullptr || !seek->IsEbmlId(EBML_ID(KaxCues))) continue;

        const int64_t location = seek->Location();
        // Seek positions count from the Segment's data: with a data start of 52 and a location of
        // 4000000, the stream goes to 4000052.
        Stream.Seek(static_cast<int64_t>(SegmentDataStart) + location);
        // The held bytes belong to the old place, so they are dropped and the window's offsets
        // start again at 0.
        Window->Clear();
        if (!MakeAvailable(kHeaderProbe)) return;

        std::unique_ptr<EbmlElement> cues(Ebml->FindNextID(EBML_INFO(KaxCues), UINT64_MAX));
        if (!cues || EbmlId(*cues) != EBML_ID(KaxCues)) continue;
        if (!LoadWhole(*cues)) continue;
        ReadElementFully(*cues);
        // The loop goes on after a success, so with several usable Cues entries the last one read
        // replaces those before it.
        delete Demux.Cues;
        Demux.Cues = static_cast<KaxCues*>(cues.release());

        // A Cluster met by the scan has precedence; the first cue point serves only in its
        // absence.
        if (!ClusterSeen && Demux.Cues->ListSize() > 0) {
            const auto* point = dynamic_cast<const KaxCuePoint*>((*Demux.Cues)[0]);
            if (point == nullptr) continue;
            const auto* positions =
                dynamic_cast<const KaxCueTrackPositions*>(point->FindFirstElt(EBML_INFO(KaxCueTrackPositions)));
            if (firstClusterPosition != nullptr && positions != nullptr)
                *firstClusterPosition = static_cast<int64_t>(positions->ClusterPosition());
            if (const auto* time = dynamic_cast<const KaxCueTime*>(point->FindFirstElt(EBML_INFO(KaxCueTime))))
                Demux.StartTimecode = time->GetValue();
        }
    }
}

void HeaderScan::ReadMetadata(const EbmlElement& element) {
    // LoadWhole made the element's data available in the window.
    const uint64_t dataStart = element.GetElementPosition() + element.HeadSize();
    if (EbmlId(element) == EBML_ID(KaxChapters)) {
        MetadataReader::ReadChapters(Window->Data() + dataStart, element.GetSize(), &Demux.Metadata);
    } else {
        MetadataReader::ReadTags(Window->Data() + dataStart, element.GetSize(), &Demux.Metadata);
    }
}

void HeaderScan::JumpToMetadata() {
    KaxSeekHead& seekHead = *Demux.SeekHead;
    for (size_t index = 0; index < seekHead.ListSize(); ++index) {
        const auto* seek = dynamic_cast<const KaxSeek*>(seekHead[static_cast<unsigned int>(index)]);
        if (seek == nullptr) continue;
        // The flags are tested afresh for each entry, so metadata already present is not sought
        // again.
        const bool chapters = seek->IsEbmlId(EBML_ID(KaxChapters)) && !Demux.Metadata.HasChapters;
        const bool tags = seek->IsEbmlId(EBML_ID(KaxTags)) && !Demux.Metadata.HasTags;
        if (!chapters && !tags) continue;

        Stream.Seek(static_cast<int64_t>(SegmentDataStart) + seek->Location());
        Window->Clear();
        // One unreachable target does not end the loop; the remaining entries are still tried.
        if (!MakeAvailable(kHeaderProbe)) continue;
        std::unique_ptr<EbmlElement> element(
            Ebml->FindNextID(chapters ? EBML_INFO(KaxChapters) : EBML_INFO(KaxTags), UINT64_MAX));
        if (!element || EbmlId(*element) != (chapters ? EBML_ID(KaxChapters) : EBML_ID(KaxTags))) continue;
        if (!LoadWhole(*element)) continue;
        ReadMetadata(*element);
    }
}

void HeaderScan::ReadAttachments() {
    if (!AttachmentsFound && Demux.SeekHead != nullptr) {
        // Muxers that write the Attachments after the Clusters point at them.
        KaxSeekHead& seekHead = *Demux.SeekHead;
        for (size_t index = 0; index < seekHead.ListSize() && !AttachmentsFound; ++index) {
            const auto* seek = dynamic_cast<const KaxSeek*>(seekHead[static_cast<unsigned int>(index)]);
            if (seek == nullptr || !seek->IsEbmlId(EBML_ID(KaxAttachments))) continue;
            const int64_t location = seek->Location();
            if (location < 0) continue;
            AttachmentsFound = true;
            AttachmentsPosition = SegmentDataStart + static_cast<uint64_t>(location);
        }
    }
    if (!AttachmentsFound) return;
    try {
        AttachmentReader::Read(Stream, AttachmentsPosition, &Demux.Attachments);
    } catch (...) {
        // What was read before a library fault stands.
    }
}

void HeaderScan::SkipTo(uint64_t windowOffset) {
    Window->setFilePointer(static_cast<int64_t>(windowOffset));
}
