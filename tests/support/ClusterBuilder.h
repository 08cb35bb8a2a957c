#pragma once
// Builds one Cluster byte for byte: its timecode, then blocks in the order
// they are added. Finish() closes it with its exact size,
// FinishWithUnknownSize() with the 8-byte unknown-size marker. Laced blocks
// take a list of frame payloads; a LaceDamage writes a lace header that
// disagrees with the payloads, for tests of damaged data.

#include <cstdint>
#include <optional>
#include <vector>

#include "EbmlWriter.h"

namespace QuorTest {

// Block header flag bits.
constexpr uint8_t kKeyframeFlag = 0x80;     // SimpleBlock only
constexpr uint8_t kInvisibleFlag = 0x08;
constexpr uint8_t kDiscardableFlag = 0x01;  // SimpleBlock only

enum class Lacing : uint8_t {
    None = 0x00,
    Xiph = 0x02,
    FixedSize = 0x04,
    Ebml = 0x06,
};
constexpr uint8_t kLacingMask = 0x06;

// What to write in place of the true lace header values; absent fields are
// written truthfully.
struct LaceDamage {
    // The lace count byte (frames minus one).
    std::optional<uint8_t> FrameCountMinusOne;
    // Sizes announced for the frames before the last (Xiph and EBML lacing).
    std::optional<std::vector<uint64_t>> AnnouncedSizes;
    // Cut the block right after this many bytes of lace header.
    std::optional<size_t> TruncateHeaderAt;
};

class ClusterBuilder {
public:
    // Writes the ClusterTimecode child now; a Cluster without one is built by
    // never calling this. Call it before adding blocks to keep the usual order.
    void SetTimecode(uint64_t timecode);

    void AddSimpleBlock(uint64_t trackNumber, int16_t relativeTimecode, uint8_t flags, const Bytes& payload);

    // A BlockGroup with one Block and, when given, BlockDuration and one
    // ReferenceBlock (a relative timecode, so a delta frame).
    void AddBlockGroup(uint64_t trackNumber, int16_t relativeTimecode, const Bytes& payload,
                       std::optional<uint64_t> duration = std::nullopt,
                       std::optional<int64_t> reference = std::nullopt);

    // A laced SimpleBlock: `flags` without lacing bits; the mode adds them.
    void AddLacedSimpleBlock(uint64_t trackNumber, int16_t relativeTimecode, uint8_t flags, Lacing lacing,
                             const std::vector<Bytes>& frames, const LaceDamage& damage = {});
    void AddLacedBlockGroup(uint64_t trackNumber, int16_t relativeTimecode, Lacing lacing,
                            const std::vector<Bytes>& frames, std::optional<uint64_t> duration = std::nullopt,
                            const LaceDamage& damage = {});

    // Any element (or garbage) as the next child.
    void AddRaw(const Bytes& child);

    // The Cluster's bytes. The builder is left empty for the next Cluster.
    Bytes Finish();
    Bytes FinishWithUnknownSize();

    // The payload of a Block or SimpleBlock: track number, relative timecode,
    // flags, the lace header and the frames.
    static Bytes BlockBody(uint64_t trackNumber, int16_t relativeTimecode, uint8_t flags, Lacing lacing,
                           const std::vector<Bytes>& frames, const LaceDamage& damage = {});

    // Only the lace header: count byte and sizes, as `lacing` writes them.
    static Bytes LaceHeader(Lacing lacing, const std::vector<Bytes>& frames, const LaceDamage& damage = {});

private:
    Bytes Children;  // the Cluster's payload so far
};

}  // namespace QuorTest
