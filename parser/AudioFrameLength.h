#pragma once
// How long one audio frame lasts, read from the frame itself, for the codecs
// whose later lace frames must be timed to find the first one that does not
// start before the segment start.

#include <cstdint>

#include "DirectShowSdk.h"
#include "TrackInfo.h"

// In 100 ns units: an MPEG audio frame (layer and rate from its header), an
// AC-3 or E-AC-3 frame (its sync frame's blocks and rate), a PCM frame (its
// size in sample frames); 0 when the frame does not say (another codec, a
// header that is not one).
REFERENCE_TIME AudioFrameLength(int32_t codec, const AudioTrackInfo& audio, const uint8_t* frame, int32_t size);
