#pragma once
// Undoes the compression steps of one track (zlib, header stripping) on a
// frame or on its CodecPrivate. Every result is bounded by a caller's limit:
// the output grows with what inflating really produces, never by a size
// stored in the data, so a small stream that inflates without end (a zlib
// bomb) costs at most the limit.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TrackEntryDescription.h"

class ContentDecoder {
public:
    ContentDecoder() = default;
    // The steps of `encodings` (already in the order they are undone) whose
    // scope includes `scope` (kEncodingScopeFrames or
    // kEncodingScopeCodecPrivate). The encodings must have passed
    // ContentEncodingReader::Unsupported.
    ContentDecoder(const std::vector<ContentEncodingInfo>& encodings, uint64_t scope);

    // Nothing to undo: the bytes are used as stored.
    bool Empty() const { return Steps.empty(); }

    // Appends the decoded form of the `size` bytes at `data` to `output`.
    // False, with `output` as it was, when the bytes are not valid zlib, when
    // the result (or an intermediate one) would exceed `limit` bytes, or when
    // the memory cannot be had.
    bool Decode(const uint8_t* data, size_t size, uint64_t limit, std::vector<uint8_t>* output);

private:
    struct Step {
        uint64_t Algorithm;
        std::vector<uint8_t> Settings;  // header stripping: the bytes put back
    };

    static bool RunStep(const Step& step, const uint8_t* data, size_t size, uint64_t limit, std::vector<uint8_t>* output);
    static bool Inflate(const uint8_t* data, size_t size, uint64_t limit, std::vector<uint8_t>* output);

    std::vector<Step> Steps;
    // Results between the steps of a chain, kept to reuse their memory.
    std::vector<uint8_t> Intermediate[2];
};
