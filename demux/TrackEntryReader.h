#pragma once
// Turns one TrackEntry element, already read into memory, into a TrackInfo
// record or nothing, and describes the entry either way: this is where the
// demultiplexer decides which tracks it can play at all, and says why not.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "TrackEntryDescription.h"
#include "TrackInfo.h"

namespace libmatroska {
class KaxTrackEntry;
class KaxTrackNumber;
}  // namespace libmatroska

// Bytes the demultiplexer keeps for its whole life on behalf of the records:
// decoded CodecPrivate data and the HEVC parameter sets. A list, so that
// adding to it never moves what earlier records point to.
using TrackByteStore = std::list<std::vector<uint8_t>>;

class TrackEntryReader {
public:
    // The record of a usable video, audio or subtitle track; nullptr for any
    // other TrackType, a missing required child, a refused CodecID, a
    // ContentEncoding that cannot be undone, or CodecPrivate data that does
    // not fit the record or contradicts its own counts. `description` (may
    // be null) is filled in every case: Usable tells whether a record
    // resulted, Reason why not. Pointers in the record refer into `entry` or
    // into `store`, which must not be null.
    static std::unique_ptr<TrackInfo> ReadTrackEntry(const libmatroska::KaxTrackEntry& entry, TrackByteStore* store,
                                                     TrackEntryDescription* description);

    // The integer time factor of the entry: TrackTimecodeScale rounded to
    // single precision and truncated, or 1 when absent.
    static uint64_t ReadTimeFactor(const libmatroska::KaxTrackEntry& entry);

    // The entry's TrackNumber child, the last one when it repeats, as the
    // record takes it; nullptr when there is none.
    static const libmatroska::KaxTrackNumber* FindTrackNumber(const libmatroska::KaxTrackEntry& entry);

    // The codec code for a CodecID of the given kind and, through `subType`,
    // the MPEG layer, AAC profile or PCM sample form; -1 when the CodecID is
    // refused.
    static int32_t MapCodecId(int32_t kind, const std::string& codecId, int32_t* subType);
};
