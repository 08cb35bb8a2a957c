// Real-muxer files with damage, played through the whole graph (file source →
// splitter → a sink per pin): each file cut at 20 places and changed in 200
// single bytes or bits, at places drawn from a seeded generator so that any
// failure can be replayed (the seed and the damage are printed with it).
//
// Whatever the damage, the graph refuses the file at connection (only when
// the damage lies before the first Cluster) or runs to its end within the
// watchdog, and the ASan build sees no leak. What must survive: every frame
// whose block lies wholly before the first damaged byte reaches its pin,
// first, in order and intact (times, flags, sizes, payloads); a break in the
// data flushes nothing. Where each frame's block lies comes from the file
// itself: ffprobe's packet list gives each frame's block position and
// payload digest, and a walk of the intact file's Clusters written here
// gives the end of the block there (of its BlockGroup, which holds its
// flags and duration). The parser, opened on the damaged file (so that what
// the damage does to the index counts as it does for the graph) and fed the
// intact bytes, says only how the pins time and cut those frames; its frames
// must be ffprobe's packets of their track, in order.
//
// Under ThreadSanitizer the sample is smaller, 8 cuts and 50 changes (every
// run is many times slower there); QUOR_DAMAGE_SEED, QUOR_DAMAGE_TRUNCATIONS and
// QUOR_DAMAGE_MUTATIONS override the seed and the counts for a run by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RealMediaFiles.h"
#include "ScratchFile.h"
#include "SplitterGraphSupport.h"
#include "../../host/Md5.h"

namespace QuorTest {
namespace {

#if defined(__SANITIZE_THREAD__)
#define QUOR_DAMAGE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUOR_DAMAGE_UNDER_TSAN 1
#endif
#endif

#ifdef QUOR_DAMAGE_UNDER_TSAN
constexpr int kDefaultTruncations = 8;
constexpr int kDefaultMutations = 50;
#else
constexpr int kDefaultTruncations = 20;
constexpr int kDefaultMutations = 200;
#endif
constexpr uint64_t kDefaultSeed = 0x51A7E5EEDull;

constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kClusterId = 0x1F43B675;

uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == 0) return fallback;
    return std::strtoull(text, nullptr, 0);
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(output);
}

struct ElementHead {
    uint32_t Id = 0;
    uint64_t Size = 0;
    bool UnknownSize = false;
    size_t HeaderLength = 0;
};

// One EBML element header at `offset`; false when it does not fit or is no header.
bool ReadHead(const std::vector<uint8_t>& bytes, size_t offset, ElementHead* head) {
    if (offset >= bytes.size()) return false;
    int idLength = 1;
    while (idLength <= 4 && (bytes[offset] & (0x80 >> (idLength - 1))) == 0) ++idLength;
    if (idLength > 4 || offset + idLength >= bytes.size()) return false;
    head->Id = 0;
    for (int index = 0; index < idLength; ++index) head->Id = head->Id << 8 | bytes[offset + index];
    const size_t sizeStart = offset + idLength;
    int sizeLength = 1;
    while (sizeLength <= 8 && (bytes[sizeStart] & (0x80 >> (sizeLength - 1))) == 0) ++sizeLength;
    if (sizeLength > 8 || sizeStart + sizeLength > bytes.size()) return false;
    uint64_t value = bytes[sizeStart] & (0xFF >> sizeLength);
    for (int index = 1; index < sizeLength; ++index) value = value << 8 | bytes[sizeStart + index];
    head->UnknownSize = value == (1ull << (7 * sizeLength)) - 1;
    head->Size = value;
    head->HeaderLength = static_cast<size_t>(idLength + sizeLength);
    return true;
}

constexpr uint32_t kSimpleBlockId = 0xA3;
constexpr uint32_t kBlockGroupId = 0xA0;
constexpr uint32_t kBlockId = 0xA1;

// IDs that end a Cluster of unknown size: those of the Segment's other children.
bool IsTopLevel(uint32_t id) {
    static const uint32_t kTopLevel[] = {kClusterId, 0x1C53BB6B, 0x1254C367, 0x1549A966, 0x114D9B74,
                                         0x1654AE6B, 0x1941A469, 0x1043A770};
    return std::find(std::begin(kTopLevel), std::end(kTopLevel), id) != std::end(kTopLevel);
}

// For the data start of each block of the intact file (what ffprobe gives
// as a packet's position), one past the last byte of the block, or of its
// BlockGroup. The Segment's children are walked by their sizes; a Cluster of
// unknown size ends at the first top-level ID among its children.
struct FileLayout {
    size_t FirstCluster = 0;
    std::map<size_t, size_t> BlockEnds;
    std::set<size_t> SimpleBlocks;  // the data starts of those that are SimpleBlocks
};

FileLayout WalkLayout(const std::vector<uint8_t>& bytes) {
    FileLayout layout;
    ElementHead head;
    if (!ReadHead(bytes, 0, &head) || head.UnknownSize) return layout;
    size_t offset = head.HeaderLength + head.Size;
    if (!ReadHead(bytes, offset, &head) || head.Id != kSegmentId) return layout;
    offset += head.HeaderLength;
    while (ReadHead(bytes, offset, &head)) {
        const size_t dataStart = offset + head.HeaderLength;
        if (head.Id != kClusterId) {
            if (head.UnknownSize || head.Size > bytes.size() - dataStart) break;
            offset = dataStart + static_cast<size_t>(head.Size);
            continue;
        }
        if (layout.FirstCluster == 0) layout.FirstCluster = offset;
        const size_t clusterEnd = head.UnknownSize ? bytes.size() : std::min(bytes.size(), dataStart + static_cast<size_t>(head.Size));
        size_t child = dataStart;
        ElementHead childHead;
        while (child < clusterEnd && ReadHead(bytes, child, &childHead) && !childHead.UnknownSize &&
               !IsTopLevel(childHead.Id) && childHead.Size <= clusterEnd - child - childHead.HeaderLength) {
            const size_t childData = child + childHead.HeaderLength;
            const size_t childEnd = childData + static_cast<size_t>(childHead.Size);
            if (childHead.Id == kSimpleBlockId) {
                layout.BlockEnds[childData] = childEnd;
                layout.SimpleBlocks.insert(childData);
            }
            if (childHead.Id == kBlockGroupId) {
                ElementHead inner;
                for (size_t at = childData; at < childEnd && ReadHead(bytes, at, &inner) && !inner.UnknownSize &&
                                            inner.Size <= childEnd - at - inner.HeaderLength;
                     at += inner.HeaderLength + static_cast<size_t>(inner.Size)) {
                    if (inner.Id == kBlockId) layout.BlockEnds[at + inner.HeaderLength] = childEnd;
                }
            }
            child = childEnd;
        }
        offset = child;
    }
    return layout;
}

// A frame as ffprobe lists it: where its block ends, and its payload digest.
struct ListedFrame {
    size_t BlockEnd = 0;
    std::string PayloadMd5;
};

// Big-endian PCM goes out with its samples' bytes swapped, where ffprobe's
// digest is of the stored bytes: the digest of the stored payload (an
// unlaced SimpleBlock's last `size` bytes) swapped sample by sample. Empty
// when the block is no SimpleBlock or the sample width does not divide it.
std::string SwappedDigest(const std::vector<uint8_t>& bytes, const FileLayout& layout, size_t position, size_t size,
                          size_t sampleBytes) {
    const size_t end = layout.BlockEnds.at(position);
    if (layout.SimpleBlocks.count(position) == 0 || sampleBytes == 0 || size % sampleBytes != 0 || end - position < size)
        return std::string();
    std::vector<uint8_t> payload(bytes.begin() + static_cast<long>(end - size), bytes.begin() + static_cast<long>(end));
    for (size_t sample = 0; sample < payload.size(); sample += sampleBytes) {
        std::reverse(payload.begin() + static_cast<long>(sample), payload.begin() + static_cast<long>(sample + sampleBytes));
    }
    return QuorHost::Md5::HexDigest(payload.data(), payload.size());
}

// ffprobe's packets by Matroska track number, in file order, each with the
// digest of the payload as delivered. Empty when the references cannot be
// read or a packet's position names no block.
std::map<int32_t, std::vector<ListedFrame>> ListedFrames(const std::string& path, const std::vector<uint8_t>& bytes,
                                                         const FileLayout& layout) {
    using nlohmann::json;
    std::map<int32_t, std::vector<ListedFrame>> frames;
    const std::string stem = path.substr(0, path.size() - 4);
    const json mkvmerge = ReadJsonFile(stem + ".mkvmerge.json");
    const json packets = ReadJsonFile(stem + ".packets.json");
    if (!mkvmerge.is_object() || !packets.is_object()) return frames;
    // ffprobe numbers the streams in the order of the TrackEntries, as mkvmerge lists them.
    const json& tracks = mkvmerge["tracks"];
    for (const json& packet : packets["packets"]) {
        const size_t stream = packet["stream_index"].get<size_t>();
        const size_t position = std::stoull(packet["pos"].get<std::string>());
        const auto block = layout.BlockEnds.find(position);
        if (stream >= tracks.size() || block == layout.BlockEnds.end()) return {};
        std::string digest = packet["data_hash"].get<std::string>();
        digest = digest.substr(digest.find(':') + 1);
        const json& properties = tracks[stream]["properties"];
        if (properties.value("codec_id", "") == "A_PCM/INT/BIG") {
            constexpr size_t kBitsPerByte = 8;
            digest = SwappedDigest(bytes, layout, position, std::stoull(packet["size"].get<std::string>()),
                                   properties.value("audio_bits_per_sample", size_t{0}) / kBitsPerByte);
            if (digest.empty()) return {};
        }
        frames[tracks[stream]["properties"]["number"].get<int32_t>()].push_back({block->second, digest});
    }
    return frames;
}

// How many of the reference's frames lie wholly before `damagedAt`: each is
// matched, in order, to the next listed frame of its track with its payload
// (the parser leaves some out, such as frames before the first keyframe).
// An empty string, else where the reference and the listing part ways.
std::string FramesBefore(const ReferenceStream& reference, const std::map<int32_t, std::vector<ListedFrame>>& listed,
                         size_t damagedAt, size_t* count) {
    *count = 0;
    std::map<int32_t, size_t> next;
    bool past = false;
    for (size_t index = 0; index < reference.Frames.size(); ++index) {
        const ReferenceFrame& frame = reference.Frames[index];
        const auto track = listed.find(frame.TrackNumber);
        if (track == listed.end()) return "frame " + std::to_string(index) + ": ffprobe lists no frame of its track";
        size_t& at = next[frame.TrackNumber];
        while (at < track->second.size() && track->second[at].PayloadMd5 != frame.PayloadMd5) ++at;
        if (at == track->second.size()) return "frame " + std::to_string(index) + ": not among ffprobe's frames";
        const bool before = track->second[at].BlockEnd <= damagedAt;
        if (before && past) return "frame " + std::to_string(index) + " lies before the damage, one before it after";
        past = past || !before;
        if (before) ++*count;
        ++at;
    }
    return std::string();
}

struct Damage {
    enum class Kind { Truncate, ReplaceByte, FlipBit };
    Kind DamageKind = Kind::Truncate;
    size_t Position = 0;  // the first damaged byte; for a cut, the first byte missing
    uint8_t Value = 0;    // what the byte is XORed with (never 0), or the bit flipped (0-7)

    std::vector<uint8_t> Apply(const std::vector<uint8_t>& intact) const {
        std::vector<uint8_t> damaged = intact;
        switch (DamageKind) {
            case Kind::Truncate: damaged.resize(Position); break;
            case Kind::ReplaceByte: damaged[Position] ^= Value; break;
            case Kind::FlipBit: damaged[Position] ^= static_cast<uint8_t>(1u << Value); break;
        }
        return damaged;
    }

    std::string Describe(const std::vector<uint8_t>& intact) const {
        std::ostringstream text;
        switch (DamageKind) {
            case Kind::Truncate: text << "cut at " << Position << " of " << intact.size(); break;
            case Kind::ReplaceByte:
                text << "byte " << Position << " 0x" << std::hex << int(intact[Position]) << " -> 0x"
                     << int(intact[Position] ^ Value);
                break;
            case Kind::FlipBit: text << "bit " << int(Value) << " of byte " << Position << " flipped"; break;
        }
        return text.str();
    }
};

uint64_t NameHash(const std::string& name) {
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (unsigned char character : name) hash = (hash ^ character) * 0x100000001B3ull;
    return hash;
}

// The cuts spread over the file (one in each of `truncations` equal strata),
// a bit of the last byte, then single byte or bit changes anywhere. mt19937_64 is the same
// everywhere, and no library distribution is used, so a seed replays alike.
std::vector<Damage> DrawDamages(uint64_t seed, size_t size, int truncations, int mutations) {
    std::mt19937_64 generator(seed);
    std::vector<Damage> damages;
    for (int stratum = 0; stratum < truncations; ++stratum) {
        const size_t begin = size * stratum / truncations;
        const size_t end = size * (stratum + 1) / truncations;
        Damage damage;
        damage.Position = begin + (end > begin ? generator() % (end - begin) : 0);
        damages.push_back(damage);
    }
    // The last byte: in a file that ends with its index, every Cluster is intact.
    Damage last;
    last.DamageKind = Damage::Kind::FlipBit;
    last.Position = size - 1;
    damages.push_back(last);
    for (int index = 0; index < mutations; ++index) {
        Damage damage;
        damage.Position = generator() % size;
        if (generator() % 2 == 0) {
            damage.DamageKind = Damage::Kind::FlipBit;
            damage.Value = static_cast<uint8_t>(generator() % 8);
        } else {
            damage.DamageKind = Damage::Kind::ReplaceByte;
            // Any of the 255 other values: each case damages something.
            damage.Value = static_cast<uint8_t>(1 + generator() % 255);
        }
        damages.push_back(damage);
    }
    return damages;
}

std::vector<std::string> PinNamesOf(const std::map<std::string, ReferenceStream>& streams) {
    std::vector<std::string> names;
    for (const char* name : {"Video", "Audio", "~Subtitle"}) {
        if (streams.count(name) != 0) names.push_back(name);
    }
    return names;
}

struct Outcomes {
    int Refused = 0;
    int Completed = 0;
    int Aborted = 0;
    size_t FramesChecked = 0;  // lying before the damage, each delivered intact
};

class SplitterDamagedFilesTest : public ::testing::TestWithParam<RealMediaFile> {};

TEST_P(SplitterDamagedFilesTest, EveryFrameBeforeTheDamageArrives) {
    const std::string path = MediaPath(GetParam().Name);
    const std::vector<uint8_t> intact = ReadBytes(path);
    ASSERT_FALSE(intact.empty()) << path;
    const FileLayout layout = WalkLayout(intact);
    ASSERT_GT(layout.FirstCluster, 0u) << "no Cluster found in " << path;
    const auto listed = ListedFrames(path, intact, layout);
    ASSERT_FALSE(listed.empty()) << "ffprobe's packets of " << path << " do not name its blocks";

    // The references hold together: on the intact file, every frame the
    // parser delivers is one of ffprobe's, and all lie before the end.
    const auto whole = ReferenceStreams(intact, intact);
    ASSERT_FALSE(whole.empty());
    for (const auto& [name, stream] : whole) {
        size_t before = 0;
        ASSERT_EQ(FramesBefore(stream, listed, intact.size(), &before), "") << name;
        ASSERT_EQ(before, stream.Frames.size()) << name;
    }

    const uint64_t baseSeed = EnvironmentNumber("QUOR_DAMAGE_SEED", kDefaultSeed);
    const uint64_t seed = baseSeed ^ NameHash(GetParam().Name);
    const auto damages = DrawDamages(seed, intact.size(),
                                     static_cast<int>(EnvironmentNumber("QUOR_DAMAGE_TRUNCATIONS", kDefaultTruncations)),
                                     static_cast<int>(EnvironmentNumber("QUOR_DAMAGE_MUTATIONS", kDefaultMutations)));
    const std::string scratch = ScratchFilePath(std::string("damaged-") + GetParam().Name);
    Outcomes outcomes;
    for (size_t index = 0; index < damages.size(); ++index) {
        const Damage& damage = damages[index];
        SCOPED_TRACE("QUOR_DAMAGE_SEED=" + std::to_string(baseSeed) + ", case " + std::to_string(index) + ": " +
                     damage.Describe(intact));
        const std::vector<uint8_t> damaged = damage.Apply(intact);
        ASSERT_TRUE(WriteBytes(scratch, damaged)) << scratch;

        CSplitterGraph graph;
        std::string reason;
        if (graph.Open(scratch, {}, &reason) != S_OK) {
            ++outcomes.Refused;
            ASSERT_LT(damage.Position, layout.FirstCluster) << "refused although the header is intact: " << reason;
            EXPECT_EQ(reason, "the splitter refused the file");
            EXPECT_EQ(graph.OutputCount(), 0u);
            continue;
        }
        const HRESULT run = graph.RunToCompletion(kGraphWatchdogMilliseconds);
        ASSERT_NE(run, E_ABORT) << "no end within the watchdog";
        ++(run == S_OK ? outcomes.Completed : outcomes.Aborted);
        if (damage.Position < layout.FirstCluster) continue;  // no frame lies before the damage

        const auto required = ReferenceStreams(damaged, intact);
        ASSERT_FALSE(required.empty()) << "the parser alone refuses a file whose header is intact";
        ASSERT_EQ(OutputNames(graph), PinNamesOf(required));
        for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
            SCOPED_TRACE(graph.OutputName(pin));
            const ReferenceStream& reference = required.at(graph.OutputName(pin));
            size_t frames = 0;
            ASSERT_EQ(FramesBefore(reference, listed, damage.Position, &frames), "");
            const auto firstAfter = std::find_if(reference.Samples.begin(), reference.Samples.end(),
                                                 [&](const ExpectedSample& sample) { return sample.Frame >= frames; });
            const std::vector<ExpectedSample> expected(reference.Samples.begin(), firstAfter);
            const std::vector<SinkEvent> events = graph.Sink(pin)->Events();
            EXPECT_EQ(CountEvents(events, SinkEvent::Kind::BeginFlush), 0u) << "a break in the data flushed the pin";
            std::vector<SinkEvent> samples = SamplesOf(events);
            ASSERT_GE(samples.size(), expected.size()) << "frames before the damage were lost";
            samples.resize(expected.size());
            ASSERT_EQ(CompareSamples(samples, expected), "");
            outcomes.FramesChecked += frames;
        }
    }
    std::remove(scratch.c_str());
    RecordProperty("refused", outcomes.Refused);
    RecordProperty("completed", outcomes.Completed);
    RecordProperty("aborted", outcomes.Aborted);
    RecordProperty("frames_checked", static_cast<int>(outcomes.FramesChecked));
    std::printf("%s: %zu damages: %d refused, %d completed, %d aborted; %zu frames before the damage, all delivered "
                "intact\n",
                GetParam().Name, damages.size(), outcomes.Refused, outcomes.Completed, outcomes.Aborted,
                outcomes.FramesChecked);
}

std::string FileCaseName(const ::testing::TestParamInfo<RealMediaFile>& info) { return TestNameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Muxed, SplitterDamagedFilesTest, ::testing::ValuesIn(kRealMediaFiles), FileCaseName);

}  // namespace
}  // namespace QuorTest
