#pragma once
// Turns one TrackEntry element, already read into memory, into a TrackInfo
// record or nothing: this is where the demultiplexer decides which tracks it
// can play at all.

#include <cstdint>
#include <memory>

#include "TrackInfo.h"

namespace libmatroska {
class KaxTrackEntry;
class KaxCodecPrivate;
class KaxTrackNumber;
}  // namespace libmatroska

class TrackEntryReader {
public:
    // The record of a usable video, audio or subtitle track; nullptr for any
    // other TrackType, a missing required child, a refused CodecID, or
    // CodecPrivate data that does not fit the record or contradicts its own
    // counts. Pointers in the record refer into `entry`.
    static std::unique_ptr<TrackInfo> ReadTrackEntry(const libmatroska::KaxTrackEntry& entry);

    // The integer time factor of the entry: TrackTimecodeScale rounded to
    // single precision and truncated, or 1 when absent.
    static uint64_t ReadTimeFactor(const libmatroska::KaxTrackEntry& entry);

    // The entry's TrackNumber child, the last one when it repeats, as the
    // record takes it; nullptr when there is none.
    static const libmatroska::KaxTrackNumber* FindTrackNumber(const libmatroska::KaxTrackEntry& entry);

    // The codec code for a CodecID of the given kind and, through `subType`,
    // the MPEG layer or AAC profile; -1 when the CodecID is refused.
    static int32_t MapCodecId(int32_t kind, const std::string& codecId, int32_t* subType);

private:
    static std::unique_ptr<TrackInfo> ReadVideoTrack(const libmatroska::KaxTrackEntry& entry);
    static std::unique_ptr<TrackInfo> ReadAudioTrack(const libmatroska::KaxTrackEntry& entry);
    static std::unique_ptr<TrackInfo> ReadSubtitleTrack(const libmatroska::KaxTrackEntry& entry);
    static bool SplitVorbisHeaders(const libmatroska::KaxCodecPrivate& codecPrivate, AudioTrackInfo* audio);
    static bool ReadAvcConfiguration(const uint8_t* data, size_t size, VideoTrackInfo* video);
};
