#pragma once
// Reads what a TrackEntry's Video master says of the picture beside its
// size: Colour with its HDR metadata, the crop, interlacing, stereo mode and
// projection. Values are kept as stored; the media-type builders decide
// what DirectShow can say of them.

#include "TrackInfo.h"

namespace libmatroska {
class KaxTrackVideo;
}

class VideoPictureReader {
public:
    // Fills `picture` from the Video master's children; a later occurrence
    // of a child replaces an earlier one. Elements of the wrong type are
    // ignored. `picture` must be zeroed (an untagged picture) beforehand.
    static void Read(const libmatroska::KaxTrackVideo& video, VideoPictureInfo* picture);
};
