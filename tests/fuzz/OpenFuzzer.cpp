// MKVDemux::Open over the input as a whole file in memory, then the queries
// a parser makes of what Open read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MKVDemux.h"
#include "MemoryInputStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuorTest::MemoryInputStream stream(std::vector<uint8_t>(data, data + size));
    MKVDemux demux;
    TrackList tracks;
    int64_t firstCluster = -1;
    demux.Open(&stream, &tracks, &firstCluster);
    for (int32_t index = 0; index < tracks.Count; ++index) {
        const TrackInfo* track = tracks.ItemAt(index);
        // Every track record carries a known kind. (Its scale may be 0: a factor below 1 truncates to 0.)
        if (track->Kind != MKV_TRACK_VIDEO && track->Kind != MKV_TRACK_AUDIO && track->Kind != MKV_TRACK_SUBTITLE)
            __builtin_trap();
        demux.GetTrackTimecodeScale(track->TrackNumber);
        uint64_t beforePosition = 0, beforeTime = 0, afterPosition = 0, afterTime = 0;
        bool afterFound = false;
        for (uint64_t timeNs : {uint64_t{0}, uint64_t{1000000000}, UINT64_MAX / 2}) {
            demux.FindCuePoints(track->TrackNumber, timeNs, &beforePosition, &beforeTime, &afterPosition, &afterTime,
                                &afterFound);
        }
    }
    tracks.DeleteAll();
    return 0;
}
