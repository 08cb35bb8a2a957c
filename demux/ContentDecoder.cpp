#include "ContentDecoder.h"

#include <algorithm>
#include <limits>
#include <new>

#include <zlib.h>

namespace {

// The first room given to inflate, and the least it grows by: most frames
// are far smaller than their limit, so room doubles from a guess instead.
constexpr size_t kInflateMinimumRoom = 4096;
constexpr size_t kInflateExpansionGuess = 4;

}  // namespace

ContentDecoder::ContentDecoder(const std::vector<ContentEncodingInfo>& encodings, uint64_t scope) {
    for (const ContentEncodingInfo& encoding : encodings) {
        if ((encoding.Scope & scope) == 0) continue;
        Steps.push_back({encoding.CompressionAlgorithm, encoding.CompressionSettings});
    }
}

bool ContentDecoder::Decode(const uint8_t* data, size_t size, uint64_t limit, std::vector<uint8_t>* output) {
    const size_t before = output->size();
    try {
        const uint8_t* input = data;
        size_t inputSize = size;
        for (size_t index = 0; index < Steps.size(); ++index) {
            const bool last = index + 1 == Steps.size();
            std::vector<uint8_t>* destination = last ? output : &Intermediate[index % 2];
            if (!last) destination->clear();
            if (!RunStep(Steps[index], input, inputSize, limit, destination)) {
                output->resize(before);
                return false;
            }
            input = destination->data();
            inputSize = destination->size();
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Shrinking never allocates, so this leaves the output as it was.
        output->resize(before);
        return false;
    }
}

bool ContentDecoder::RunStep(const Step& step, const uint8_t* data, size_t size, uint64_t limit,
                             std::vector<uint8_t>* output) {
    if (step.Algorithm == kCompressionHeaderStripping) {
        if (step.Settings.size() > limit || size > limit - step.Settings.size()) return false;
        output->insert(output->end(), step.Settings.begin(), step.Settings.end());
        output->insert(output->end(), data, data + size);
        return true;
    }
    if (step.Algorithm == kCompressionZlib) return Inflate(data, size, limit, output);
    return false;
}

bool ContentDecoder::Inflate(const uint8_t* data, size_t size, uint64_t limit, std::vector<uint8_t>* output) {
    // zlib counts in unsigned int; larger inputs or limits do not occur for
    // frames (an int32_t size) and are refused rather than cut.
    constexpr uint64_t kZlibCountLimit = std::numeric_limits<uInt>::max() - 1;
    if (size > kZlibCountLimit || data == nullptr) return false;
    const uint64_t roomCeiling = std::min<uint64_t>(limit, kZlibCountLimit) + 1;  // one more byte tells "too large"

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    const size_t start = output->size();
    size_t room = static_cast<size_t>(std::min<uint64_t>(
        roomCeiling, std::max<uint64_t>(kInflateMinimumRoom, static_cast<uint64_t>(size) * kInflateExpansionGuess)));
    size_t produced = 0;
    bool ended = false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    try {
        while (true) {
            output->resize(start + room);
            stream.next_out = output->data() + start + produced;
            stream.avail_out = static_cast<uInt>(room - produced);
            const int result = inflate(&stream, Z_NO_FLUSH);
            produced = room - stream.avail_out;
            if (result == Z_STREAM_END) {
                ended = true;
                break;
            }
            const bool outOfRoom = stream.avail_out == 0;
            if ((result != Z_OK && result != Z_BUF_ERROR) || !outOfRoom) break;  // broken or cut short
            if (room >= roomCeiling) break;                                      // beyond the limit
            room = static_cast<size_t>(std::min<uint64_t>(roomCeiling, static_cast<uint64_t>(room) * 2));
        }
    } catch (...) {
        inflateEnd(&stream);
        output->resize(start);
        throw;
    }
    inflateEnd(&stream);
    if (!ended || produced > limit) {
        output->resize(start);
        return false;
    }
    output->resize(start + produced);
    return true;
}
