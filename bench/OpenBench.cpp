// MKVDemux::Open on a file with 50 tracks and a 10,000-point cue index that
// the SeekHead points to behind the Clusters.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "MKVDemux.h"
#include "MatroskaWriter.h"
#include "MemoryInputStream.h"

using namespace QuorTest;

namespace {

constexpr int kTrackCount = 50;
constexpr int kCuePointCount = 10000;

// The remainder of number by 3 picks the kind: track 3 is video, 1 is audio, 2 is subtitles.
// Numbers 1 to 50 give 16 video, 17 audio and 17 subtitle entries, so Open meets all three shapes
// of entry in turn.
Bytes TrackEntry(int number) {
    using namespace MatroskaId;
    const int kind = number % 3;
    std::vector<Bytes> children{UnsignedElement(kTrackNumber, number), UnsignedElement(kTrackType, kind == 0 ? 1 : kind == 1 ? 2 : 17),
                                StringElement(kLanguage, "eng"), Utf8Element(kName, "Track " + std::to_string(number))};
    if (kind == 0) {
        children.push_back(StringElement(kCodecId, "V_MPEG4/ISO/ASP"));
        children.push_back(Master(kVideo, {UnsignedElement(kPixelWidth, 1920), UnsignedElement(kPixelHeight, 1080)}));
    } else if (kind == 1) {
        children.push_back(StringElement(kCodecId, "A_AAC"));
        children.push_back(BinaryElement(kCodecPrivate, {0x11, 0x90}));
        children.push_back(Master(kAudio, {FloatElement(kSamplingFrequency, 48000.0), UnsignedElement(kChannels, 2)}));
    } else {
        children.push_back(StringElement(kCodecId, "S_TEXT/UTF8"));
    }
    return Master(kTrackEntry, children);
}

// Built in the initializer of a static, so the first call pays for it and later ones return the
// same bytes. OpenLargeHeader calls it ahead of its loop, which keeps the building out of the
// timing.
const Bytes& LargeHeaderFile() {
    static const Bytes file = [] {
        using namespace MatroskaId;
        std::vector<Bytes> entries;
        for (int number = 1; number <= kTrackCount; ++number) entries.push_back(TrackEntry(number));
        std::vector<Bytes> points;
        // Cue times run from 0 to 9,999,000 ticks, the last just inside the Duration of
        // 10,000,000. The cluster positions are made up: point 9,999 gives 50,095,000, while a
        // single small Cluster is written, so the file serves for opening but not for seeking.
        for (int point = 0; point < kCuePointCount; ++point)
            points.push_back(Master(kCuePoint, {UnsignedElement(kCueTime, point * 1000ull),
                                                Master(kCueTrackPositions, {UnsignedElement(kCueTrack, 1),
                                                                            UnsignedElement(kCueClusterPosition, 100000ull + point * 5000ull)})}));
        ClusterBuilder cluster;
        cluster.SetTimecode(0);
        cluster.AddSimpleBlock(1, 0, 0x80, Bytes(1000, 0x55));

        MatroskaFileBuilder builder;
        builder.AddEbmlHeader();
        builder.BeginSegment();
        builder.AddSeekHead({{kCues, "Cues"}});
        InfoFields info;
        info.TimecodeScale = 1000000;
        info.Duration = FloatValue{10000000.0, 8};
        builder.Add(InfoElement(info));
        builder.Add(Master(kTracks, entries));
        builder.Add(cluster.Finish(), "Cluster");
        // Goes in behind the Cluster, under the label the SeekHead entry names; the two labels
        // have to stay the same.
        builder.Add(Master(kCues, points), "Cues");
        builder.EndSegment();
        return builder.Build();
    }();
    return file;
}

void OpenLargeHeader(benchmark::State& state) {
    const Bytes& file = LargeHeaderFile();
    int tracks = 0;
    for (auto _ : state) {
        // A new stream and demultiplexer each round make Open start from nothing; setting them up,
        // and the DeleteAll below, are timed with it.
        MemoryInputStream stream(file);
        MKVDemux demux;
        TrackList list;
        int64_t firstCluster = 0;
        benchmark::DoNotOptimize(demux.Open(&stream, &list, &firstCluster));
        // Taken before DeleteAll, because the counter below still needs it after the loop.
        tracks = list.Count;
        if (tracks != kTrackCount) state.SkipWithError("not every track was read");
        if (!demux.HasCues()) state.SkipWithError("the cue index was not read");
        list.DeleteAll();
    }
    state.counters["tracks"] = tracks;
    state.counters["bytes"] = static_cast<double>(file.size());
}

}  // namespace

BENCHMARK(OpenLargeHeader)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
