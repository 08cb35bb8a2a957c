/*
 * Opens a linked segment through its own demultiplexer, works out where its time begins, and pairs
 * its tracks with the open file's.
 */
#include "LinkedSegment.h"

#include <new>

LinkedSegment::~LinkedSegment() {
    // The demultiplexer was handed Tracks in Open, so it is destroyed before the records are.
    Demux.reset();
    if (Tracks != nullptr) {
        Tracks->DeleteAll();
        delete Tracks;
    }
}

bool LinkedSegment::Open(QuorMP::InputStream* stream, bool acceptWebM) {
    if (stream == nullptr) {
        Status = MKV_LINK_UNREADABLE;
        return false;
    }
    Demux.reset(new (std::nothrow) MKVDemux);
    Tracks = new (std::nothrow) TrackList;
    if (!Demux || Tracks == nullptr) {
        Status = MKV_LINK_UNREADABLE;
        return false;
    }
    Demux->SetAcceptWebM(acceptWebM);
    if (!Demux->Open(stream, Tracks, &FirstClusterPos)) {
        Status = MKV_LINK_UNREADABLE;
        return false;
    }
    BaseTimecode = Demux->GetStartTimecode();
    FileLength = stream->GetLength();
    Status = MKV_LINK_FOUND;
    return true;
}

uint64_t LinkedSegment::Origin() const {
    if (!Demux) return 0;
    const uint64_t scale = Demux->GetTimecodeScale();
    // A product beyond 64 bits gives 0 instead of wrapping, and testing scale first avoids
    // dividing by zero. Timecode 500 at scale 1,000,000 gives 500,000,000 ns.
    return scale != 0 && BaseTimecode > UINT64_MAX / scale ? 0 : BaseTimecode * scale;
}

TrackInfo* LinkedSegment::Match(const TrackInfo& ours) const {
    TrackInfo* match = nullptr;
    for (int32_t index = 0; Tracks != nullptr && index < Tracks->Count; ++index) {
        TrackInfo* track = Tracks->ItemAt(index);
        if (track->Kind != ours.Kind || track->Codec != ours.Codec) continue;
        if (track->TrackNumber == ours.TrackNumber) return track;
        // Keeps the first track of the same kind and codec as the fallback while the search for an
        // equal TrackNumber goes on.
        if (match == nullptr) match = track;
    }
    return match;
}
