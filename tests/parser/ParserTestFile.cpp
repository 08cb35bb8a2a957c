/*
 * Builds Matroska files in memory from a spec and plays them through a CMKVParser. BuildFile turns
 * a FileSpec into bytes plus the offsets tests need, and ParsedFile keeps those bytes, opens the
 * parser on them and records the result of Init. Playback bypasses the stream: FeedParser hands
 * the parser a growing and shrinking window copied from the same bytes.
 */
#include "ParserTestFile.h"

#include <algorithm>
#include <string>

namespace QuorTest {

BuiltFile BuildFile(const FileSpec& spec) {
    // Runs once with no cues to learn where the Clusters land, then again with the real ones. The
    // names given here are the keys for the position lookups below.
    auto layout = [&](const std::vector<CuePointFields>& cues) {
        MatroskaFileBuilder file;
        file.AddEbmlHeader();
        file.BeginSegment();
        if (spec.Cues) file.AddSeekHead({{MatroskaId::kCues, "Cues"}});
        InfoFields info;
        info.TimecodeScale = spec.TimecodeScale;
        if (spec.DurationTicks) info.Duration = FloatValue{*spec.DurationTicks, 8};
        info.ExtraChildren = spec.InfoChildren;
        file.Add(InfoElement(info));
        file.Add(TracksElement(spec.Tracks));
        for (const Bytes& element : spec.BeforeClusters) file.Add(element);
        for (size_t index = 0; index < spec.Clusters.size(); ++index) {
            file.Add(spec.Clusters[index], "Cluster" + std::to_string(index));
        }
        for (const Bytes& element : spec.AfterClusters) file.Add(element);
        if (spec.Cues) file.Add(CuesElement(cues), "Cues");
        return file;
    };
    MatroskaFileBuilder first = layout({});
    BuiltFile built;
    built.Data = first.Build();
    // The Cues follow the Clusters, so their content moves nothing the positions point at.
    if (spec.Cues) {
        std::vector<CuePointFields> points;
        for (const CueSpec& cue : *spec.Cues) {
            // cue.Cluster must index spec.Clusters: 2 looks up "Cluster2", a name only the layout
            // gives out.
            points.push_back({cue.Time, {{cue.Track, first.SegmentPosition("Cluster" + std::to_string(cue.Cluster))}}});
        }
        MatroskaFileBuilder second = layout(points);
        built.Data = second.Build();
        // The offsets read below then come from the same layout as built.Data.
        first = second;
    }
    for (size_t index = 0; index < spec.Clusters.size(); ++index) {
        built.ClusterOffsets.push_back(first.OffsetOf("Cluster" + std::to_string(index)));
    }
    built.SegmentDataStart = first.SegmentDataStart();
    return built;
}

Bytes SimpleCluster(uint64_t timecode, const std::vector<BlockSpec>& blocks) {
    ClusterBuilder cluster;
    cluster.SetTimecode(timecode);
    for (const BlockSpec& block : blocks) {
        cluster.AddSimpleBlock(block.Track, block.RelativeTimecode, block.Keyframe ? kKeyframeFlag : 0, block.Payload);
    }
    return cluster.Finish();
}

// Stream reads File.Data, not `built`, which has been moved from. Parser is declared after Notify
// and Filter, so it is destroyed before the objects it points to.
ParsedFile::ParsedFile(BuiltFile built) : File(std::move(built)) {
    Stream = std::make_unique<MemoryInputStream>(File.Data);
    Parser = std::make_unique<CMKVParser>(&Notify, &Filter);
    InitResult = Parser->Init(Stream.get());
}

bool ParsedFile::PlayFromFirstCluster(size_t windowSize) { return PlayFrom(Parser->GetFirstClusterPos(), windowSize); }

bool ParsedFile::PlayFrom(int64_t position, size_t windowSize) {
    // A position equal to the size passes: no Parse call is made, only EndOfData with zero bytes.
    if (position < 0 || static_cast<size_t>(position) > File.Data.size()) return false;
    return FeedParser(*Parser, File.Data.data() + position, File.Data.size() - static_cast<size_t>(position),
                      windowSize);
}

bool FeedParser(CMKVParser& parser, const uint8_t* data, size_t size, size_t windowSize) {
    std::vector<uint8_t> window;
    size_t next = 0;
    while (next < size) {
        // windowSize must be above zero, or `next` never advances. Ten bytes in windows of 4
        // arrive as 4, 4 and 2.
        const size_t take = std::min(windowSize, size - next);
        window.insert(window.end(), data + next, data + next + take);
        next += take;
        int32_t consumed = 0;
        if (FAILED(parser.Parse(window.data(), static_cast<int32_t>(window.size()), &consumed))) return false;
        if (consumed < 0 || static_cast<size_t>(consumed) > window.size()) return false;
        // What stays is presented again: at most the reserve, or a block
        // shorter than the window limit that is not yet whole.
        const size_t left = window.size() - static_cast<size_t>(consumed);
        // With a window limit of 0 the second test always holds, so any rest above the reserve
        // fails.
        if (left > static_cast<size_t>(CMKVParser::kScanReserve) && left >= parser.GetDemux()->GetWindowLimit()) return false;
        window.erase(window.begin(), window.begin() + consumed);
    }
    return SUCCEEDED(parser.EndOfData(window.data(), static_cast<int32_t>(window.size())));
}

}  // namespace QuorTest
