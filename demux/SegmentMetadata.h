#pragma once
// What a file says about itself beside its tracks' codecs: the names and
// languages of its tracks, as a player lists them.

#include <cstdint>
#include <string>
#include <vector>

constexpr char kDefaultTrackLanguage[] = "eng";

// The label of one TrackEntry with a TrackNumber, in file order.
struct TrackLabel {
    uint64_t TrackNumber = 0;
    std::u16string Name;   // the TrackEntry's Name; empty when absent
    // The Language (ISO 639-2) as stored; absent, Matroska's default
    // kDefaultTrackLanguage, which muxers leave out for English tracks.
    std::string Language;
};

struct SegmentMetadata {
    std::vector<TrackLabel> TrackLabels;

    // The label of the first entry with that number; null when none has it.
    const TrackLabel* FindTrackLabel(uint64_t trackNumber) const {
        for (const TrackLabel& label : TrackLabels) {
            if (label.TrackNumber == trackNumber) return &label;
        }
        return nullptr;
    }
};
