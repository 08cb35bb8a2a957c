/*
 * Puts the file header and the cue index behind one object and hands cluster data on to a scanner.
 * Open comes first: it runs a HeaderScan, which fills this object's fields, and then reads the
 * track labels out of the stored Tracks. ParseBlock, EndOfData and Reset forward to Scanner, which
 * keeps the state between windows. The cue lookups only read Cues and TimeFactors, converting
 * nanoseconds to the track's ticks before comparing. Exceptions inside Open, the attachment read
 * and the cue lookups are turned into false or 0.
 */
#include "MKVDemux.h"

#include <matroska/KaxCues.h>
#include <matroska/KaxCuesData.h>
#include <matroska/KaxSeekHead.h>
#include <matroska/KaxSemantic.h>
#include <matroska/KaxTracks.h>

#include "AttachmentReader.h"
#include "HeaderScan.h"
#include "MetadataReader.h"

using namespace libebml;
using namespace libmatroska;

MKVDemux::MKVDemux() = default;

// The three element trees are owned through raw pointers, which is why copying is deleted. The
// header only forward-declares their classes, so the deletes belong here, where the library
// headers make the types complete.
MKVDemux::~MKVDemux() {
    delete Tracks;
    delete SeekHead;
    delete Cues;
}

bool MKVDemux::Open(QuorMP::InputStream* stream, TrackList* tracks, int64_t* firstClusterPosition) {
    if (stream == nullptr) return false;
    Scanner.SetSourceLength(stream->GetLength());
    try {
        HeaderScan scan(*this, *stream);
        const bool opened = scan.Run(tracks, firstClusterPosition);
        // Depends on Tracks alone, not on `opened`: labels are read even when Run returned false,
        // provided a Tracks element was stored.
        if (Tracks != nullptr) MetadataReader::ReadTrackLabels(*Tracks, &Metadata);
        return opened;
    } catch (...) {
        // Out of memory or a library fault outside any one element.
        return false;
    }
}

int32_t MKVDemux::ParseBlock(const uint8_t* window, int32_t length, FrameList* frames, bool* discontinuity) {
    // Stands in for a null `discontinuity`, so the scanner is always given a valid pointer.
    bool ignored = false;
    return Scanner.ParseBlock(window, length, frames, discontinuity != nullptr ? discontinuity : &ignored);
}

void MKVDemux::Reset() { Scanner.Reset(); }

int32_t MKVDemux::EndOfData(FrameList* frames, const uint8_t* tail, int32_t length) {
    return Scanner.EndOfData(frames, tail, length);
}

void MKVDemux::SetDecodedFrameLimit(int32_t trackNumber, uint64_t bytes) {
    Scanner.SetDecodedFrameLimit(static_cast<uint32_t>(trackNumber), bytes);
}

uint32_t MKVDemux::ReadAttachmentData(QuorMP::InputStream* stream, size_t index, uint64_t offset, uint8_t* buffer,
                                      uint32_t count) const {
    if (stream == nullptr || index >= Attachments.size()) return 0;
    try {
        return AttachmentReader::ReadData(*stream, Attachments[index], offset, buffer, count);
    } catch (...) {
        // An exception gives the same 0 as a bad index, so callers cannot tell the two apart.
        return 0;
    }
}

bool MKVDemux::HasCues() const { return Cues != nullptr && Cues->ListSize() > 0; }

// The first entry with the number wins. A factor of 1 with the default TimecodeScale gives
// 1000000, one millisecond per tick.
uint64_t MKVDemux::GetTrackTimecodeScale(int32_t trackNumber) const {
    if (Tracks == nullptr) return 0;
    for (const TimeFactor& entry : TimeFactors) {
        if (entry.TrackNumber == static_cast<uint32_t>(trackNumber)) return entry.Factor * TimecodeScale;
    }
    return 0;
}

namespace {

// Both pointers are borrowed from the Cues tree and must not outlive it. Either may be null, so
// check them before use.
struct CueEntry {
    const KaxCueTrackPositions* Positions = nullptr;
    const KaxCueTime* Time = nullptr;
};

// An element that is not a KaxCuePoint yields two nulls instead of an error. The first
// CueTrackPositions stands for the whole cue point.
CueEntry ReadCueEntry(const EbmlElement* element) {
    CueEntry entry;
    const auto* point = dynamic_cast<const KaxCuePoint*>(element);
    if (point == nullptr) return entry;
    entry.Positions = dynamic_cast<const KaxCueTrackPositions*>(point->FindFirstElt(EBML_INFO(KaxCueTrackPositions)));
    entry.Time = dynamic_cast<const KaxCueTime*>(point->FindFirstElt(EBML_INFO(KaxCueTime)));
    return entry;
}

}  // namespace

bool MKVDemux::FindClusterAfter(int32_t trackNumber, uint64_t timeNs, uint64_t* position, bool* found) const {
    if (Cues == nullptr || position == nullptr || found == nullptr || Cues->ListSize() == 0) return false;
    try {
        const uint64_t scale = GetTrackTimecodeScale(trackNumber);
        // Covers an unknown track and also keeps the division below from dividing by zero.
        if (scale == 0) return false;
        const uint64_t target = timeNs / scale;
        const size_t count = Cues->ListSize();
        bool holding = false;
        uint64_t holdingCluster = 0;
        *found = false;
        // File order, as FindCuePoints walks it.
        for (size_t index = 0; index < count; ++index) {
            const CueEntry entry = ReadCueEntry((*Cues)[static_cast<unsigned int>(index)]);
            if (entry.Positions == nullptr || entry.Time == nullptr) continue;
            if (entry.Positions->TrackNumber() != static_cast<uint32_t>(trackNumber)) continue;
            const uint64_t cluster = entry.Positions->ClusterPosition();
            // Each earlier cue point replaces the last, so the Cluster kept is that of the nearest
            // one before the stop in file order.
            if (entry.Time->GetValue() < target) {
                holding = true;
                holdingCluster = cluster;
                continue;
            }
            // With target 5500 and cues 5000 in Cluster 900, 5600 in 900 and 6200 in 1800, the
            // second is passed over and 1800 is returned.
            if (holding && cluster <= holdingCluster) continue;
            *position = cluster;
            *found = true;
            break;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool MKVDemux::FindCuePoints(int32_t trackNumber, uint64_t timeNs, uint64_t* beforePosition, uint64_t* beforeTime,
                             uint64_t* afterPosition, uint64_t* afterTime, bool* afterFound) const {
    if (Cues == nullptr || beforePosition == nullptr || beforeTime == nullptr || afterPosition == nullptr ||
        afterTime == nullptr || Cues->ListSize() == 0)
        return false;
    try {
        const size_t count = Cues->ListSize();
        // The index's outermost entries are the fallbacks, whatever their track: `before` keeps
        // the first when no earlier cue point of this track is met, `after` the last when none
        // reaches the target.
        CueEntry before = ReadCueEntry((*Cues)[0]);
        CueEntry after = ReadCueEntry((*Cues)[static_cast<unsigned int>(count - 1)]);
        const uint64_t scale = GetTrackTimecodeScale(trackNumber);
        if (scale == 0) return false;
        const uint64_t target = timeNs / scale;
        bool found = false;

        // File order, unsorted: the first cue point of the track that reaches
        // the target ends the walk.
        for (size_t index = 0; index < count; ++index) {
            const CueEntry entry = ReadCueEntry((*Cues)[static_cast<unsigned int>(index)]);
            if (entry.Positions == nullptr || entry.Time == nullptr) continue;
            if (entry.Positions->TrackNumber() != static_cast<uint32_t>(trackNumber)) continue;
            if (entry.Time->GetValue() >= target) {
                after = entry;
                found = true;
                break;
            }
            before = entry;
        }
        // The walk skips incomplete entries, but the two fallbacks were taken unchecked, so they
        // are tested before being dereferenced. No output is written until this passes.
        if (before.Positions == nullptr || before.Time == nullptr || after.Positions == nullptr || after.Time == nullptr)
            return false;
        *beforePosition = before.Positions->ClusterPosition();
        *beforeTime = before.Time->GetValue();
        *afterPosition = after.Positions->ClusterPosition();
        *afterTime = after.Time->GetValue();
        if (afterFound != nullptr) *afterFound = found;
        return true;
    } catch (...) {
        return false;
    }
}
