#include "SplitterGraphSupport.h"

#include <fstream>
#include <iterator>

#include "FileInputStream.h"
#include "../../host/Md5.h"
#include "ParserTestFile.h"
#include "RecordingNotify.h"

namespace QuorTest {

namespace {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

}  // namespace

std::string MediaPath(const std::string& name) { return std::string(QUOR_MEDIA_DIR) + "/" + name; }

std::map<std::string, ReferenceStream> ReferenceStreams(const std::string& path) {
    std::map<std::string, ReferenceStream> streams;
    std::ifstream input(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    RecordingNotify notify;
    CMKVParser parser(&notify, nullptr);
    QuorMP::FileInputStream stream(path);
    if (parser.Init(&stream) != S_OK) {
        return streams;
    }
    const size_t first = static_cast<size_t>(parser.GetFirstClusterPos());
    if (first > bytes.size() ||
        !FeedParser(parser, bytes.data() + first, bytes.size() - first, CMKVParser::kInputBufferSize)) {
        return streams;
    }
    for (const StreamRequest& request : notify.Requests) {
        RecordingStream* recorded = notify.Stream(request.Name);
        if (recorded == nullptr) continue;
        ReferenceStream& reference = streams[Narrow(request.Name)];
        reference.BufferSize = request.BufferSize;
        for (const DeliveredFrame& frame : recorded->Frames) {
            size_t offset = 0;
            REFERENCE_TIME start = frame.Start;
            bool sync = frame.IsKeyframe;
            while (offset < frame.Data.size()) {
                const size_t chunk = std::min(frame.Data.size() - offset, static_cast<size_t>(request.BufferSize));
                ExpectedSample sample;
                sample.HasTime = frame.HasTime;
                if (frame.HasTime) {
                    sample.Start = start;
                    sample.Stop = frame.Duration > 0 ? start + frame.Duration : start + 1;
                    sample.Preroll = start < 0;
                }
                sample.SyncPoint = sync;
                sample.Size = static_cast<LONG>(chunk);
                sample.PayloadMd5 = QuorHost::Md5::HexDigest(frame.Data.data() + offset, chunk);
                reference.Samples.push_back(sample);
                offset += chunk;
                start = -1;
                sync = false;
            }
        }
    }
    return streams;
}

std::vector<SinkEvent> SamplesOf(const std::vector<SinkEvent>& events) {
    std::vector<SinkEvent> samples;
    for (const SinkEvent& event : events) {
        if (event.EventKind == SinkEvent::Kind::Sample) samples.push_back(event);
    }
    return samples;
}

std::string CompareSamples(const std::vector<SinkEvent>& delivered, const std::vector<ExpectedSample>& expected,
                           size_t expectedOffset) {
    if (expectedOffset > expected.size() || delivered.size() != expected.size() - expectedOffset) {
        return "delivered " + std::to_string(delivered.size()) + " samples, expected " +
               std::to_string(expected.size() - std::min(expectedOffset, expected.size()));
    }
    for (size_t index = 0; index < delivered.size(); ++index) {
        const SinkEvent& got = delivered[index];
        const ExpectedSample& want = expected[expectedOffset + index];
        const bool timesAgree = got.HasTime == want.HasTime && (!want.HasTime || (got.Start == want.Start && got.Stop == want.Stop));
        if (!timesAgree || got.SyncPoint != want.SyncPoint || got.Preroll != want.Preroll || got.Size != want.Size ||
            got.PayloadMd5 != want.PayloadMd5) {
            return "sample " + std::to_string(index) + ": got start " + std::to_string(got.Start) + " size " +
                   std::to_string(got.Size) + " sync " + std::to_string(got.SyncPoint) + ", expected start " +
                   std::to_string(want.Start) + " size " + std::to_string(want.Size) + " sync " +
                   std::to_string(want.SyncPoint);
        }
    }
    return std::string();
}

std::vector<std::string> OutputNames(CSplitterGraph& graph) {
    std::vector<std::string> names;
    for (size_t index = 0; index < graph.OutputCount(); ++index) names.push_back(graph.OutputName(index));
    return names;
}

}  // namespace QuorTest
