/*
 * Turns the raw bytes of a block into a header and a table of frame sizes, copying no frame data.
 * ReadBlockHeader runs first, and SplitLaces starts from the Length and Flags it stored. A single
 * running offset moves past each field read, so where it stops is where frame 0 begins. Both
 * return false as soon as a field runs past the end, and the outputs may by then be partly
 * written, so a caller uses them only after true.
 */
#include "BlockLacing.h"

#include <ebml/EbmlElement.h>

namespace {

constexpr size_t kTimecodeAndFlagsLength = 3;
constexpr uint8_t kXiphContinuation = 255;  // a Xiph lace byte that does not end its size

// One EBML variable-size unsigned value at `offset`; false when it is not
// complete within `size`.
bool ReadUnsignedVint(const uint8_t* data, size_t size, size_t* offset, uint64_t* value) {
    if (*offset >= size) return false;
    uint32_t length = static_cast<uint32_t>(size - *offset);
    uint64_t unknown = 0;
    *value = libebml::ReadCodedSizeValue(data + *offset, length, unknown);
    // The library sets the length to 0 when the value is cut short; the offset then stays where it
    // was.
    if (length == 0) return false;
    *offset += length;
    return true;
}

// The signed form is the unsigned value less a bias that depends on its length: the single byte
// 0xC0 holds 64, less 63 gives +1.
bool ReadSignedVint(const uint8_t* data, size_t size, size_t* offset, int64_t* value) {
    if (*offset >= size) return false;
    uint32_t length = static_cast<uint32_t>(size - *offset);
    uint64_t unknown = 0;
    *value = libebml::ReadCodedSizeSignedValue(data + *offset, length, unknown);
    if (length == 0) return false;
    *offset += length;
    return true;
}

}  // namespace

bool ReadBlockHeader(const uint8_t* data, size_t size, BlockHeader* header) {
    size_t offset = 0;
    uint64_t trackNumber = 0;
    if (!ReadUnsignedVint(data, size, &offset, &trackNumber)) return false;
    if (size - offset < kTimecodeAndFlagsLength) return false;
    header->TrackNumber = static_cast<uint32_t>(trackNumber);
    // The bytes are big-endian and the cast restores the sign: FF FE becomes -2.
    header->RelativeTimecode = static_cast<int16_t>((data[offset] << 8) | data[offset + 1]);
    header->Flags = data[offset + 2];
    header->Length = offset + kTimecodeAndFlagsLength;
    return true;
}

bool SplitLaces(const uint8_t* data, size_t size, const BlockHeader& header, BlockFrames* frames) {
    const auto lacing = static_cast<Lacing>((header.Flags >> 1) & 3);
    size_t offset = header.Length;
    if (offset > size) return false;
    if (lacing == Lacing::None) {
        frames->Count = 1;
        frames->Sizes[0] = static_cast<uint32_t>(size - offset);
        frames->FirstFrameOffset = offset;
        return true;
    }

    if (offset >= size) return false;  // no count byte
    // A byte of 255 gives 256 frames, exactly what Sizes can hold.
    const int count = data[offset++] + 1;
    frames->Count = count;
    // Sum of the sizes of every frame but the last, which takes the rest.
    uint64_t coded = 0;

    switch (lacing) {
    case Lacing::Xiph:
        for (int frame = 0; frame < count - 1; ++frame) {
            uint64_t frameSize = 0;
            uint8_t laceByte = kXiphContinuation;
            // Bytes add up until one is below 255: 255, 255, 10 is 520, and a size of exactly 255
            // needs a closing 0.
            while (laceByte == kXiphContinuation) {
                if (offset >= size) return false;
                laceByte = data[offset++];
                frameSize += laceByte;
            }
            frames->Sizes[frame] = static_cast<uint32_t>(frameSize);
            coded += frameSize;
        }
        break;
    case Lacing::FixedSize: {
        // Division rounds down: 100 bytes in 3 frames gives 33 each, and the last byte belongs to
        // no frame.
        const uint64_t each = (size - offset) / count;
        for (int frame = 0; frame < count; ++frame) frames->Sizes[frame] = static_cast<uint32_t>(each);
        frames->FirstFrameOffset = offset;
        return true;
    }
    case Lacing::Ebml: {
        // A lace of one frame carries no size field: the first size coded is
        // that of a frame which is not the last.
        if (count == 1) break;
        uint64_t first = 0;
        if (!ReadUnsignedVint(data, size, &offset, &first)) return false;
        if (first > size) return false;
        frames->Sizes[0] = static_cast<uint32_t>(first);
        coded = first;
        int64_t previous = static_cast<int64_t>(first);
        for (int frame = 1; frame < count - 1; ++frame) {
            int64_t difference = 0;
            if (!ReadSignedVint(data, size, &offset, &difference)) return false;
            // Each size is coded as a change from the one before: 500 followed by -100 gives 400.
            const int64_t frameSize = previous + difference;
            if (frameSize < 0 || static_cast<uint64_t>(frameSize) > size) return false;
            frames->Sizes[frame] = static_cast<uint32_t>(frameSize);
            coded += static_cast<uint64_t>(frameSize);
            previous = frameSize;
        }
        break;
    }
    case Lacing::None:
        break;
    }

    // Taken after the lace sizes are read, so it counts frame bytes only: with 1000 left and 900
    // coded, the last frame gets 100. It may be empty.
    const uint64_t rest = size - offset;
    if (coded > rest) return false;
    frames->Sizes[count - 1] = static_cast<uint32_t>(rest - coded);
    frames->FirstFrameOffset = offset;
    return true;
}
