// Real-muxer files with damage, played through the whole graph (file source →
// splitter → a sink per pin): each file cut at 20 places and changed in 200
// single bytes or bits, at places drawn from a seeded generator so that any
// failure can be replayed (the seed and the damage are printed with it).
//
// Whatever the damage, the graph refuses the file at connection or runs to
// its end within the watchdog, and the ASan build sees no leak. What must
// survive: every frame of every Cluster that ends at or before the first
// damaged byte, first on its pin and intact (times, flags, sizes, payloads).
// The Cluster that holds the damage may be lost whole, frames before the
// damage included: the splitter collects a Cluster whole before any of its
// blocks goes out. And where the damage breaks the data after a Cluster, the
// parser flushes the video and audio pins, as designed, which drops what
// their output queues still held: on a pin that saw a flush, the samples
// before it must be those frames, in order, but may stop short of the last
// (the test counts how many the flush took). The Cluster boundaries come from a walk of the intact
// file's top level written here, not from the demultiplexer; the frames those
// Clusters hold from the parser alone fed exactly those bytes, after opening
// the damaged file (so that what lies after the damage, the cues, counts as
// it does for the graph).
//
// Under ThreadSanitizer the sample is smaller, 8 cuts and 50 changes (every
// run is many times slower there); QUOR_DAMAGE_SEED, QUOR_DAMAGE_TRUNCATIONS and
// QUOR_DAMAGE_MUTATIONS override the seed and the counts for a run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "RealMediaFiles.h"
#include "ScratchFile.h"
#include "SplitterGraphSupport.h"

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

// One past the last byte of each Cluster wholly inside the file, in file
// order: the Segment's children are walked by their sizes from the first
// after the EBML header; the walk ends at an element of unknown size (then
// where it ends is a matter of reading its children) or at the data's end.
std::vector<size_t> ClusterEnds(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> ends;
    ElementHead head;
    if (!ReadHead(bytes, 0, &head) || head.UnknownSize) return ends;
    size_t offset = head.HeaderLength + head.Size;
    if (!ReadHead(bytes, offset, &head) || head.Id != kSegmentId) return ends;
    offset += head.HeaderLength;
    while (ReadHead(bytes, offset, &head) && !head.UnknownSize) {
        if (head.Size > bytes.size() - offset - head.HeaderLength) break;
        const size_t end = offset + head.HeaderLength + static_cast<size_t>(head.Size);
        if (head.Id == kClusterId) ends.push_back(end);
        offset = end;
    }
    return ends;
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
    size_t SamplesChecked = 0;
    size_t SamplesFlushed = 0;  // of intact Clusters, dropped from a queue by a flush at the damage
};

class SplitterDamagedFilesTest : public ::testing::TestWithParam<RealMediaFile> {};

TEST_P(SplitterDamagedFilesTest, IntactClustersSurviveEveryDamage) {
    const std::string path = MediaPath(GetParam().Name);
    const std::vector<uint8_t> intact = ReadBytes(path);
    ASSERT_FALSE(intact.empty()) << path;
    const std::vector<size_t> clusterEnds = ClusterEnds(intact);
    ASSERT_FALSE(clusterEnds.empty()) << "no whole Cluster found in " << path;

    // The references hold together: the walk found every Cluster the parser
    // reads (an intact file's frames all come from them; a cut file's last,
    // partial Cluster adds some after them).
    const auto whole = ReferenceStreams(path);
    const auto walked = ReferenceStreams(intact, clusterEnds.back());
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(PinNamesOf(walked), PinNamesOf(whole));
    for (const auto& [name, stream] : walked) {
        SCOPED_TRACE(name);
        const std::vector<ExpectedSample>& all = whole.at(name).Samples;
        if (!GetParam().Truncated) {
            ASSERT_EQ(stream.Samples.size(), all.size());
        }
        ASSERT_LE(stream.Samples.size(), all.size());
        for (size_t index = 0; index < stream.Samples.size(); ++index) {
            ASSERT_EQ(stream.Samples[index].PayloadMd5, all[index].PayloadMd5) << "sample " << index;
            ASSERT_EQ(stream.Samples[index].Start, all[index].Start) << "sample " << index;
        }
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

        // The end of the last Cluster before the damage: what lies before it is intact.
        size_t intactEnd = 0;
        for (size_t end : clusterEnds) {
            if (end <= damage.Position) intactEnd = end;
        }
        std::map<std::string, ReferenceStream> required;
        if (intactEnd > 0) {
            required = ReferenceStreams(damaged, intactEnd);
            ASSERT_FALSE(required.empty()) << "the parser alone refuses a file whose header is intact";
        }

        CSplitterGraph graph;
        std::string reason;
        if (graph.Open(scratch, {}, &reason) != S_OK) {
            ++outcomes.Refused;
            ASSERT_EQ(intactEnd, 0u) << "refused although the header and Clusters up to " << intactEnd
                                     << " are intact: " << reason;
            EXPECT_EQ(reason, "the splitter refused the file");
            EXPECT_EQ(graph.OutputCount(), 0u);
            continue;
        }
        const HRESULT run = graph.RunToCompletion(kGraphWatchdogMilliseconds);
        ASSERT_NE(run, E_ABORT) << "no end within the watchdog";
        ++(run == S_OK ? outcomes.Completed : outcomes.Aborted);
        if (intactEnd == 0) continue;

        ASSERT_EQ(OutputNames(graph), PinNamesOf(required));
        for (size_t pin = 0; pin < graph.OutputCount(); ++pin) {
            SCOPED_TRACE(graph.OutputName(pin));
            const std::vector<ExpectedSample>& expected = required.at(graph.OutputName(pin)).Samples;
            const std::vector<SinkEvent> events = graph.Sink(pin)->Events();
            // A break in the data flushes the pin, which drops what its queue
            // still held: the samples up to the end of the first flush (one
            // being handed on as it began may arrive during it) are the ones to check.
            const auto flush = std::find_if(events.begin(), events.end(), [](const SinkEvent& event) {
                return event.EventKind == SinkEvent::Kind::EndFlush;
            });
            std::vector<SinkEvent> samples = SamplesOf(std::vector<SinkEvent>(events.begin(), flush));
            if (flush == events.end()) {
                ASSERT_GE(samples.size(), expected.size()) << "frames of intact Clusters were lost";
            } else if (samples.size() < expected.size()) {
                outcomes.SamplesFlushed += expected.size() - samples.size();
            }
            const size_t checked = std::min(samples.size(), expected.size());
            samples.resize(checked);
            ASSERT_EQ(CompareSamples(samples, std::vector<ExpectedSample>(expected.begin(), expected.begin() + checked)),
                      "");
            outcomes.SamplesChecked += checked;
        }
    }
    std::remove(scratch.c_str());
    RecordProperty("refused", outcomes.Refused);
    RecordProperty("completed", outcomes.Completed);
    RecordProperty("aborted", outcomes.Aborted);
    RecordProperty("samples_checked", static_cast<int>(outcomes.SamplesChecked));
    RecordProperty("samples_flushed", static_cast<int>(outcomes.SamplesFlushed));
    std::printf("%s: %zu damages: %d refused, %d completed, %d aborted; samples of intact Clusters: %zu delivered "
                "intact, %zu dropped by the flush at the damage\n",
                GetParam().Name, damages.size(), outcomes.Refused, outcomes.Completed, outcomes.Aborted,
                outcomes.SamplesChecked, outcomes.SamplesFlushed);
}

std::string FileCaseName(const ::testing::TestParamInfo<RealMediaFile>& info) { return TestNameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Muxed, SplitterDamagedFilesTest, ::testing::ValuesIn(kRealMediaFiles), FileCaseName);

}  // namespace
}  // namespace QuorTest
