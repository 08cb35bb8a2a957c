#pragma once
// A file built in memory, opened by a CMKVParser over recording streams, and
// fed to Parse as the input side does: in windows, the unconsumed rest
// presented again before the next window, the last bytes to EndOfData.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CFilterState.h"
#include "CMKVParser.h"
#include "MatroskaWriter.h"
#include "MemoryInputStream.h"
#include "RecordingNotify.h"

namespace QuorTest {

// A filter whose state query answers as told, counting the calls.
struct FakeFilterState : CFilterState {
    HRESULT Result = S_OK;
    FilterRunState State = FilterRunState::Stopped;
    DWORD LastTimeout = 0;
    int Calls = 0;
    HRESULT GetFilterState(DWORD timeoutMilliseconds, FilterRunState* state) override {
        ++Calls;
        LastTimeout = timeoutMilliseconds;
        *state = State;
        return Result;
    }
    // A restart of delivery: counted; with RestartResult S_OK it runs what
    // it was given, as the filter does while its pins are flushed.
    HRESULT RestartResult = E_NOTIMPL;
    int Restarts = 0;
    HRESULT RestartDelivery(const std::function<void()>& whileFlushed) override {
        ++Restarts;
        if (RestartResult == S_OK) whileFlushed();
        return RestartResult;
    }
};

// A cue point: its time in ticks, its track, and the Cluster (by index) it points at.
struct CueSpec {
    uint64_t Time;
    uint64_t Track;
    size_t Cluster;
};

struct FileSpec {
    std::vector<TrackEntryFields> Tracks;
    std::vector<Bytes> Clusters;
    std::optional<std::vector<CueSpec>> Cues;  // after the Clusters, found through a SeekHead
    std::optional<double> DurationTicks;
    std::optional<uint64_t> TimecodeScale;
    std::vector<Bytes> InfoChildren;           // more children of the Info (SegmentUUID, PrevUUID, NextUUID)
    std::vector<Bytes> BeforeClusters;         // top-level elements after the Tracks (Chapters, Tags)
    std::vector<Bytes> AfterClusters;          // top-level elements (or garbage) between Clusters and Cues
};

struct BuiltFile {
    Bytes Data;
    std::vector<uint64_t> ClusterOffsets;  // file offsets
    uint64_t SegmentDataStart = 0;
};

BuiltFile BuildFile(const FileSpec& spec);

// A Cluster at `timecode` holding one SimpleBlock per (track, relative time,
// keyframe, payload) entry.
struct BlockSpec {
    uint64_t Track;
    int16_t RelativeTimecode;
    bool Keyframe;
    Bytes Payload;
};
Bytes SimpleCluster(uint64_t timecode, const std::vector<BlockSpec>& blocks);

struct ParsedFile {
    explicit ParsedFile(const FileSpec& spec) : ParsedFile(BuildFile(spec)) {}
    explicit ParsedFile(BuiltFile built);

    // Feeds the file from the first Cluster to its end through Parse and
    // EndOfData; false when a call failed or consumed nothing.
    bool PlayFromFirstCluster(size_t windowSize = CMKVParser::kInputBufferSize);
    // Feeds from a file position, as after a seek.
    bool PlayFrom(int64_t position, size_t windowSize = CMKVParser::kInputBufferSize);

    RecordingStream* Video() const { return Notify.Stream(u"Video"); }
    RecordingStream* Audio() const { return Notify.Stream(u"Audio"); }
    RecordingStream* Subtitle() const { return Notify.Stream(u"~Subtitle"); }

    BuiltFile File;
    RecordingNotify Notify;
    FakeFilterState Filter;
    // The parser reads the file through it after Init too (seeks without cues).
    std::unique_ptr<MemoryInputStream> Stream;
    std::unique_ptr<CMKVParser> Parser;
    HRESULT InitResult = E_UNEXPECTED;
};

// Feeds `size` bytes through Parse in windows of `windowSize` new bytes, the
// rest of each presented again at the start of the next, the last bytes to
// EndOfData. False when a call failed or left more than it may.
bool FeedParser(CMKVParser& parser, const uint8_t* data, size_t size, size_t windowSize);

}  // namespace QuorTest
